/*
 * Builds and edits triangle meshes on the CPU as parallel per-vertex arrays plus an index list,
 * and shares named ones through a locked library. The shape makers add vertices and triangles,
 * then call Finish, which fills missing attributes, refits the bounds and marks the mesh changed.
 * The Add calls do none of that, so code using them directly must end with Finish.
 */
#include "platform/render/Mesh.h"

#include <map>
#include <mutex>

#include "platform/core/Log.h"

namespace vel {

bool MeshBounds::Contains(Vec3 p) const {
    return p.x >= min.x && p.y >= min.y && p.z >= min.z && p.x <= max.x && p.y <= max.y && p.z <= max.z;
}
void MeshBounds::Encapsulate(Vec3 p) {
    min = glm::min(min, p);
    max = glm::max(max, p);
}

void Mesh::Clear() {
    vertices.clear();
    normals.clear();
    colors.clear();
    uv.clear();
    triangles.clear();
    bounds_ = {};
    MarkChanged();
}

// Sums the unnormalised cross product of each triangle into its three corners. That product's
// length is twice the triangle's area, so large triangles weigh more, and corners sharing a vertex
// are smoothed together. Every index must be below vertices.size().
void Mesh::RecalculateNormals() {
    normals.assign(vertices.size(), Vec3(0.f));
    for (size_t i = 0; i + 2 < triangles.size(); i += 3) {
        uint32_t a = triangles[i], b = triangles[i + 1], c = triangles[i + 2];
        Vec3 n = glm::cross(vertices[b] - vertices[a], vertices[c] - vertices[a]);
        normals[a] += n;
        normals[b] += n;
        normals[c] += n;
    }
    for (auto& n : normals) {
        float l = glm::length(n);
        // Vertices in no triangle, or only in zero-area ones, have no direction to normalise and
        // point up instead of becoming NaN.
        n = l > 1e-12f ? n / l : Vec3(0, 1, 0);
    }
    MarkChanged();
}

void Mesh::ReleaseCpuCopy() {
    // Swapping with an empty temporary gives the memory back, whereas clear() would keep the
    // capacity. The bounds stay valid for use after the arrays are gone.
    std::vector<Vec3>().swap(vertices);
    std::vector<Vec3>().swap(normals);
    std::vector<Color>().swap(colors);
    std::vector<Vec2>().swap(uv);
    std::vector<uint32_t>().swap(triangles);
    onGpuOnly_ = true;
}

void Mesh::RecalculateBounds() {
    if (vertices.empty()) {
        bounds_ = {};
        return;
    }
    // Starting from a real vertex keeps the origin out of the box when the mesh lies away from it.
    bounds_.min = bounds_.max = vertices[0];
    for (auto& v : vertices) bounds_.Encapsulate(v);
}

void Mesh::Finish() {
    // A count mismatch rebuilds every normal, discarding those supplied; colours and uvs keep what
    // they have and are only padded or cut. With matching counts, normals stay as they are even if
    // vertices have moved.
    if (normals.size() != vertices.size()) RecalculateNormals();
    if (colors.size() != vertices.size()) colors.resize(vertices.size(), Color(1.f));
    if (uv.size() != vertices.size()) uv.resize(vertices.size(), Vec2(0.f));
    RecalculateBounds();
    MarkChanged();
}

void Mesh::Append(const Mesh& o, const Mat4& m) {
    // Appended indices shift by the vertices already here: with 4 present, index 2 of the other
    // mesh becomes 6. This mesh's own arrays must already match in length, or the pushed
    // attributes land on the wrong vertices.
    uint32_t base = static_cast<uint32_t>(vertices.size());
    // The inverse transpose keeps normals perpendicular under uneven scale: scaling x by 2 turns
    // (1,1,0) into (0.5,1,0) before normalising. The matrix must be invertible.
    glm::mat3 nm = glm::transpose(glm::inverse(glm::mat3(m)));
    for (size_t i = 0; i < o.vertices.size(); ++i) {
        vertices.push_back(Vec3(m * Vec4(o.vertices[i], 1.f)));
        Vec3 n = i < o.normals.size() ? o.normals[i] : Vec3(0, 1, 0);
        normals.push_back(glm::normalize(nm * n));
        colors.push_back(i < o.colors.size() ? o.colors[i] : Color(1.f));
        uv.push_back(i < o.uv.size() ? o.uv[i] : Vec2(0.f));
    }
    // A mirroring transform flips the winding, so swap to keep faces outward.
    bool flip = glm::determinant(glm::mat3(m)) < 0;
    for (size_t i = 0; i + 2 < o.triangles.size(); i += 3) {
        triangles.push_back(base + o.triangles[i]);
        triangles.push_back(base + o.triangles[i + (flip ? 2 : 1)]);
        triangles.push_back(base + o.triangles[i + (flip ? 1 : 2)]);
    }
    RecalculateBounds();
    MarkChanged();
}

void Mesh::SetColor(const Color& c) {
    colors.assign(vertices.size(), c);
    MarkChanged();
}

// Pushes to all four arrays together so that one index addresses the same vertex in each.
uint32_t Mesh::AddVertex(Vec3 p, Vec3 n, Color c, Vec2 t) {
    vertices.push_back(p);
    normals.push_back(n);
    colors.push_back(c);
    uv.push_back(t);
    return static_cast<uint32_t>(vertices.size() - 1);
}
void Mesh::AddTriangle(uint32_t a, uint32_t b, uint32_t c) {
    triangles.insert(triangles.end(), {a, b, c});
}
// Corners go around the outline; the split runs along a-c.
void Mesh::AddQuad(uint32_t a, uint32_t b, uint32_t c, uint32_t d) {
    AddTriangle(a, b, c);
    AddTriangle(a, c, d);
}
// Gives the triangle its own three vertices, so its normal is never shared and edges stay hard.
void Mesh::AddFlatTriangle(Vec3 a, Vec3 b, Vec3 c, Color col) {
    Vec3 n = glm::cross(b - a, c - a);
    float l = glm::length(n);
    n = l > 1e-12f ? n / l : Vec3(0, 1, 0);
    uint32_t i = AddVertex(a, n, col, {0, 0});
    AddVertex(b, n, col, {0, 1});
    AddVertex(c, n, col, {1, 1});
    AddTriangle(i, i + 1, i + 2);
}
void Mesh::AddFlatQuad(Vec3 a, Vec3 b, Vec3 c, Vec3 d, Color col) {
    // The normal comes from a, b and c alone, so d should lie in their plane.
    Vec3 n = glm::cross(b - a, c - a);
    float l = glm::length(n);
    n = l > 1e-12f ? n / l : Vec3(0, 1, 0);
    uint32_t i = AddVertex(a, n, col, {0, 0});
    AddVertex(b, n, col, {0, 1});
    AddVertex(c, n, col, {1, 1});
    AddVertex(d, n, col, {1, 0});
    AddQuad(i, i + 1, i + 2, i + 3);
}

namespace Meshes {
namespace {
// Guards the map only; the meshes handed out are shared and not locked.
std::mutex gMutex;
std::map<std::string, std::shared_ptr<Mesh>>& Library() {
    static std::map<std::string, std::shared_ptr<Mesh>> lib;
    return lib;
}
} // namespace

std::shared_ptr<Mesh> MakeCube(Vec3 size, Color color) {
    auto m = std::make_shared<Mesh>();
    m->name = "Cube";
    Vec3 h = size * 0.5f;
    Vec3 p[8] = {{-h.x, -h.y, -h.z}, {h.x, -h.y, -h.z}, {h.x, h.y, -h.z}, {-h.x, h.y, -h.z},
                 {-h.x, -h.y, h.z},  {h.x, -h.y, h.z},  {h.x, h.y, h.z},  {-h.x, h.y, h.z}};
    // Corners are ordered so that the cross product in AddFlatQuad points out of the cube.
    m->AddFlatQuad(p[0], p[3], p[2], p[1], color); // -z
    m->AddFlatQuad(p[5], p[6], p[7], p[4], color); // +z
    m->AddFlatQuad(p[4], p[7], p[3], p[0], color); // -x
    m->AddFlatQuad(p[1], p[2], p[6], p[5], color); // +x
    m->AddFlatQuad(p[3], p[7], p[6], p[2], color); // +y
    m->AddFlatQuad(p[4], p[0], p[1], p[5], color); // -y
    m->Finish();
    return m;
}

std::shared_ptr<Mesh> MakeQuad(Vec2 size) {
    auto m = std::make_shared<Mesh>();
    m->name = "Quad";
    Vec2 h = size * 0.5f;
    Vec3 n(0, 0, -1);
    uint32_t a = m->AddVertex({-h.x, -h.y, 0}, n, Color(1.f), {0, 0});
    m->AddVertex({-h.x, h.y, 0}, n, Color(1.f), {0, 1});
    m->AddVertex({h.x, h.y, 0}, n, Color(1.f), {1, 1});
    m->AddVertex({h.x, -h.y, 0}, n, Color(1.f), {1, 0});
    m->AddQuad(a, a + 1, a + 2, a + 3);
    m->Finish();
    return m;
}

std::shared_ptr<Mesh> MakePlane(float size, int cells) {
    auto m = std::make_shared<Mesh>();
    m->name = "Plane";
    // At least one cell, which also keeps the divisions below from dividing by zero.
    cells = std::max(1, cells);
    for (int z = 0; z <= cells; ++z)
        for (int x = 0; x <= cells; ++x) {
            float u = static_cast<float>(x) / cells, v = static_cast<float>(z) / cells;
            m->AddVertex({(u - 0.5f) * size, 0, (v - 0.5f) * size}, {0, 1, 0}, Color(1.f), {u, v});
        }
    for (int z = 0; z < cells; ++z)
        for (int x = 0; x < cells; ++x) {
            // Rows hold cells + 1 vertices. With cells = 2, the cell at x = 1, z = 1 starts at 4
            // and uses 4, 7, 8, 5, which faces up.
            uint32_t i = static_cast<uint32_t>(z * (cells + 1) + x);
            uint32_t w = static_cast<uint32_t>(cells + 1);
            m->AddQuad(i, i + w, i + w + 1, i + 1);
        }
    m->Finish();
    return m;
}

std::shared_ptr<Mesh> MakeSphere(float radius, int segments, int rings) {
    auto m = std::make_shared<Mesh>();
    m->name = "Sphere";
    segments = std::max(3, segments);
    rings = std::max(2, rings);
    for (int r = 0; r <= rings; ++r) {
        float phi = Mathf::PI * r / rings; // 0 at the top
        // The last column repeats the first one's positions with u = 1 instead of 0, so the
        // texture doesn't run backwards across the seam.
        for (int s = 0; s <= segments; ++s) {
            float th = 2 * Mathf::PI * s / segments;
            Vec3 n(std::sin(phi) * std::cos(th), std::cos(phi), std::sin(phi) * std::sin(th));
            m->AddVertex(n * radius, n, Color(1.f), {static_cast<float>(s) / segments, 1.f - static_cast<float>(r) / rings});
        }
    }
    uint32_t w = static_cast<uint32_t>(segments + 1);
    for (int r = 0; r < rings; ++r)
        for (int s = 0; s < segments; ++s) {
            uint32_t i = static_cast<uint32_t>(r) * w + static_cast<uint32_t>(s);
            m->AddQuad(i, i + 1, i + w + 1, i + w);
        }
    m->Finish();
    return m;
}

// Built-in shapes are made on first request and kept, so all callers share one mesh and see each
// other's edits. An unknown name returns null and isn't stored.
std::shared_ptr<Mesh> Get(const std::string& name) {
    std::lock_guard lock(gMutex);
    auto& lib = Library();
    if (auto it = lib.find(name); it != lib.end()) return it->second;
    std::shared_ptr<Mesh> m;
    if (name == "Cube") m = MakeCube();
    else if (name == "Quad") m = MakeQuad();
    else if (name == "Plane") m = MakePlane();
    else if (name == "Sphere") m = MakeSphere();
    if (m) lib[name] = m;
    return m;
}

// Replaces any entry of that name, built-ins included; earlier holders keep the old mesh. A stored
// null is found by Get and returned, so registering null as "Cube" stops the built-in being made.
void Register(const std::string& name, std::shared_ptr<Mesh> mesh) {
    std::lock_guard lock(gMutex);
    if (mesh) mesh->name = name;
    Library()[name] = std::move(mesh);
}
} // namespace Meshes

} // namespace vel
