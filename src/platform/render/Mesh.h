#pragma once
// Triangle meshes on the CPU side: positions, normals, vertex colours, UVs and
// indices. Front faces wind clockwise as seen from outside.
#include <memory>
#include <string>
#include <vector>

#include "platform/render/Gpu.h"
#include "platform/math/Math.h"

namespace vel {

struct MeshBounds {
    Vec3 min{0}, max{0};
    Vec3 center() const { return (min + max) * 0.5f; }
    Vec3 extents() const { return (max - min) * 0.5f; }
    Vec3 size() const { return max - min; }
    bool Contains(Vec3 p) const;
    void Encapsulate(Vec3 p);
};

// A part of a mesh drawn on its own, such as a terrain tile: its bounds and, for each level of
// detail (the finest first), the range of the index list that draws it and how far (metres) its
// surface strays from the finest one's. Renderers draw the coarsest level whose error would
// look smaller than a pixel from where the camera is.
struct MeshPart {
    MeshBounds bounds;
    // The part in smaller boxes, each holding whole triangles of every level, for tests on screen
    // that the bounds alone answer too coarsely; empty: none.
    std::vector<MeshBounds> pieces;
    struct Range {
        uint32_t firstIndex = 0, indexCount = 0;
        float error = 0.f;
        float span = 0.f; // the longest edge of its surface's triangles (metres)
    };
    std::vector<Range> levels;
};

class Mesh {
public:
    std::string name;
    std::vector<Vec3> vertices;
    std::vector<Vec3> normals;
    std::vector<Color> colors;
    std::vector<Vec2> uv;
    std::vector<uint32_t> triangles;
    // Parts drawn one by one, each left out when out of view and given a level of detail by its
    // distance; empty: the mesh draws whole. The triangles of every level are in `triangles`.
    std::vector<MeshPart> parts;
    // False: once the process's sole renderer has the lists on the GPU they are let go of here
    // (a large mesh built once and never read again, such as the terrain); bounds, parts and the
    // GPU copy stay.
    bool keepOnCpu = true;
    // Each triangle's normal and colour are those of its last vertex, the others being shared
    // with neighbouring triangles: drawn with those values held across the triangle (flat).
    bool facetsOnLastVertex = false;

    int vertexCount() const { return static_cast<int>(vertices.size()); }
    int triangleCount() const { return static_cast<int>(triangles.size() / 3); }
    const MeshBounds& bounds() const { return bounds_; }
    // Something to draw: triangles here, or on the GPU after the lists were let go.
    bool drawable() const { return !triangles.empty() || onGpuOnly_; }
    bool onGpuOnly() const { return onGpuOnly_; }
    // Called by the renderer once the lists are uploaded, when `keepOnCpu` is false.
    void ReleaseCpuCopy();

    void Clear();
    // Face normals averaged at shared vertices.
    void RecalculateNormals();
    void RecalculateBounds();
    // Fills missing normals, colours (white) and UVs (zero), recomputes bounds and marks the mesh changed.
    void Finish();
    // Appends another mesh transformed by m (normals by its rotation part).
    void Append(const Mesh& other, const Mat4& m = Mat4(1.f));
    void SetColor(const Color& c);
    // Marks the data changed; the renderer uploads it again.
    void MarkChanged() { ++version_; }
    uint32_t version() const { return version_; }

    mutable GpuHandle gpu;

    // Helpers for builders: a vertex, a triangle, a quad (a, b, c, d clockwise from outside).
    uint32_t AddVertex(Vec3 p, Vec3 n, Color c, Vec2 t = Vec2(0.f));
    void AddTriangle(uint32_t a, uint32_t b, uint32_t c);
    void AddQuad(uint32_t a, uint32_t b, uint32_t c, uint32_t d);
    // A flat-shaded face with its own vertices.
    void AddFlatQuad(Vec3 a, Vec3 b, Vec3 c, Vec3 d, Color col);
    void AddFlatTriangle(Vec3 a, Vec3 b, Vec3 c, Color col);

private:
    MeshBounds bounds_;
    uint32_t version_ = 1;
    bool onGpuOnly_ = false;
};

namespace Meshes {
// Built-ins: "Cube" (1 m), "Quad" (1 m, facing -z), "Plane" (10 m, facing up), "Sphere" (1 m across).
std::shared_ptr<Mesh> Get(const std::string& name);
void Register(const std::string& name, std::shared_ptr<Mesh> mesh);
std::shared_ptr<Mesh> MakeCube(Vec3 size = Vec3(1.f), Color color = Color(1.f));
std::shared_ptr<Mesh> MakeQuad(Vec2 size = Vec2(1.f));
std::shared_ptr<Mesh> MakePlane(float size = 10.f, int cells = 10);
std::shared_ptr<Mesh> MakeSphere(float radius = 0.5f, int segments = 16, int rings = 12);
} // namespace Meshes

} // namespace vel
