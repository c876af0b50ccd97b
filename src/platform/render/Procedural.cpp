#include "platform/render/Procedural.h"

#include <stb_perlin.h>

#include <algorithm>
#include <array>
#include <cmath>

#include "platform/core/EngineList.h"
#include "platform/core/Entity.h"
#include "platform/core/Log.h"
#include "platform/render/Camera.h"
#include "platform/render/Codecs.h"
#include "platform/render/Components.h"

namespace vel {

// ---------------------------------------------------------------- height fields

float Heightfield::At(int x, int z) const {
    if (resolution <= 0) return 0.f;
    x = std::clamp(x, 0, resolution - 1);
    z = std::clamp(z, 0, resolution - 1);
    return heights[static_cast<size_t>(z) * resolution + x];
}

float Heightfield::Sample(float x, float z) const {
    if (resolution < 2) return resolution == 1 ? heights[0] : 0.f;
    float fx = (x + size * 0.5f) / cellSize(), fz = (z + size * 0.5f) / cellSize();
    fx = std::clamp(fx, 0.f, static_cast<float>(resolution - 1));
    fz = std::clamp(fz, 0.f, static_cast<float>(resolution - 1));
    int ix = std::min(static_cast<int>(fx), resolution - 2), iz = std::min(static_cast<int>(fz), resolution - 2);
    float tx = fx - ix, tz = fz - iz;
    float a = Mathf::LerpUnclamped(At(ix, iz), At(ix + 1, iz), tx);
    float b = Mathf::LerpUnclamped(At(ix, iz + 1), At(ix + 1, iz + 1), tx);
    return Mathf::LerpUnclamped(a, b, tz);
}

Vec3 Heightfield::NormalAt(float x, float z) const {
    float e = std::max(cellSize(), 0.01f);
    float dx = Sample(x + e, z) - Sample(x - e, z);
    float dz = Sample(x, z + e) - Sample(x, z - e);
    return glm::normalize(Vec3(-dx, 2.f * e, -dz));
}

Heightfield GenerateHeightfield(const TerrainSettings& s) {
    Heightfield f;
    f.resolution = std::max(2, s.resolution);
    f.size = std::max(1.f, s.size);
    f.heights.resize(static_cast<size_t>(f.resolution) * f.resolution);
    // The seed moves the sample window through the noise and picks its permutation.
    uint32_t h = static_cast<uint32_t>(s.seed) * 2654435761u + 0x9e3779b9u;
    float ox = static_cast<float>(h % 10007) * 0.37f, oz = static_cast<float>((h / 10007) % 10007) * 0.53f;
    int nseed = static_cast<int>((h >> 24) & 255);
    float inv = 1.f / std::max(1.f, s.featureSize);
    f.minHeight = 1e30f;
    f.maxHeight = -1e30f;
    for (int z = 0; z < f.resolution; ++z)
        for (int x = 0; x < f.resolution; ++x) {
            float lx = (static_cast<float>(x) / (f.resolution - 1) - 0.5f) * f.size;
            float lz = (static_cast<float>(z) / (f.resolution - 1) - 0.5f) * f.size;
            float sum = 0, amp = 1, freq = 1, norm = 0;
            for (int o = 0; o < std::max(1, s.octaves); ++o) {
                sum += amp * stb_perlin_noise3_seed(lx * inv * freq + ox, lz * inv * freq + oz, o * 1.7f, 0, 0, 0, nseed);
                norm += amp;
                amp *= 0.5f;
                freq *= 2.f;
            }
            float n = Mathf::Clamp01(sum / norm * 0.9f + 0.5f);
            float d = std::sqrt(lx * lx + lz * lz) / (f.size * 0.5f);
            float island = s.islandFalloff > 0 ? 1.f - glm::smoothstep(1.f - s.islandFalloff, 1.f, d) : 1.f;
            // Lift the middle a little so every seed has some land.
            n = Mathf::Clamp01(n * 0.8f + 0.25f * (1.f - d)) * island;
            float height = Mathf::LerpUnclamped(s.minHeight, s.maxHeight, std::pow(n, 1.6f));
            f.heights[static_cast<size_t>(z) * f.resolution + x] = height;
            f.minHeight = std::min(f.minHeight, height);
            f.maxHeight = std::max(f.maxHeight, height);
        }
    return f;
}

Color TerrainColorAt(float h, float sea, float maxH, const TerrainColors& c) {
    float above = h - sea;
    float range = std::max(1.f, maxH - sea);
    float t = above / range;
    if (above < 0.f) return c.seabed;
    if (t < 0.04f) return c.sand;
    if (t < 0.3f) return glm::mix(c.grass, c.forest, (t - 0.04f) / 0.26f);
    if (t < 0.62f) return glm::mix(c.forest, c.rock, Mathf::Clamp01((t - 0.3f) / 0.2f));
    if (t < 0.8f) return c.rock;
    return c.snow;
}

std::shared_ptr<Mesh> BuildTerrainMesh(const Heightfield& f, float seaLevel, const TerrainColors& colors,
                                       const TerrainMeshOptions& options) {
    auto m = std::make_shared<Mesh>();
    m->name = "Terrain";
    const int cells = f.resolution - 1;
    if (cells < 1) return m;
    const float cs = f.cellSize(), half = f.size * 0.5f;
    const int tile = std::max(1, options.tileCells);
    const int levels = std::max(1, options.levels);
    const int coarsest = 1 << (levels - 1);
    m->vertices.reserve(static_cast<size_t>(cells) * cells * 2 * 4 / 3);
    auto P = [&](int x, int z) { return Vec3(x * cs - half, f.At(x, z), z * cs - half); };
    m->facetsOnLastVertex = true;
    std::vector<int64_t> latest; // per grid point of a tile's level: the vertex last put there, or -1
    // The lowest height any level can show between two samples of an edge: every level's edge
    // runs between samples of the coarsest level's span around them.
    auto lowest = [&](int fixed, int from, int to, bool alongX) {
        int a = from / coarsest * coarsest, b = std::min(cells, (to + coarsest - 1) / coarsest * coarsest);
        float low = Mathf::Infinity;
        for (int i = a; i <= b; ++i) low = std::min(low, alongX ? f.At(i, fixed) : f.At(fixed, i));
        return low;
    };
    for (int z0 = 0; z0 < cells; z0 += tile)
        for (int x0 = 0; x0 < cells; x0 += tile) {
            const int x1 = std::min(x0 + tile, cells), z1 = std::min(z0 + tile, cells);
            MeshPart part;
            const uint32_t firstVertex = static_cast<uint32_t>(m->vertices.size());
            for (int level = 0, step = 1; level < levels; ++level, step *= 2) {
                if ((x1 - x0) % step || (z1 - z0) % step) break;
                const uint32_t first = static_cast<uint32_t>(m->triangles.size());
                // Facets share their corners' vertices: a facet is shaded from its last vertex
                // alone, so each adds the one vertex that carries its normal and colour and takes
                // the latest vertex at each other corner (a third of the vertices to shade).
                const int across = (x1 - x0) / step + 1;
                latest.assign(static_cast<size_t>(across) * ((z1 - z0) / step + 1), -1);
                auto facet = [&](const std::array<std::pair<int, int>, 3>& corners, Color col) {
                    int64_t* slot[3];
                    Vec3 p[3];
                    for (int k = 0; k < 3; ++k) {
                        auto [gx, gz] = corners[k];
                        slot[k] = &latest[static_cast<size_t>((gz - z0) / step) * across + (gx - x0) / step];
                        p[k] = P(gx, gz);
                    }
                    Vec3 n = glm::cross(p[1] - p[0], p[2] - p[0]);
                    const float l = glm::length(n);
                    n = l > 1e-12f ? n / l : Vec3(0, 1, 0);
                    // The facet's own vertex goes where no vertex is yet, if there is such a corner.
                    int last = 2;
                    for (int k = 0; k < 3; ++k)
                        if (*slot[k] < 0) last = k;
                    const Vec2 uvs[3] = {{0, 0}, {0, 1}, {1, 1}};
                    uint32_t index[3];
                    for (int k = 0; k < 3; ++k) {
                        if (k == last || *slot[k] < 0) *slot[k] = m->AddVertex(p[k], n, col, uvs[k]);
                        index[k] = static_cast<uint32_t>(*slot[k]);
                    }
                    // Turning the corners round keeps the winding.
                    m->AddTriangle(index[(last + 1) % 3], index[(last + 2) % 3], index[last]);
                };
                for (int z = z0; z < z1; z += step)
                    for (int x = x0; x < x1; x += step) {
                        // Alternate the diagonal so the flat facets do not all lean the same way.
                        bool flip = ((x / step + z / step) & 1) != 0;
                        // A coarse facet takes the mean colour of the fine facets it stands for, so
                        // snow caps and beaches keep their share of the picture from afar.
                        Color first(0.f), second(0.f);
                        float nFirst = 0.f, nSecond = 0.f, top = Mathf::NegativeInfinity;
                        for (int j = 0; j < step; ++j)
                            for (int i = 0; i < step; ++i) {
                                const int fx = x + i, fz = z + j;
                                const float h00 = f.At(fx, fz), h01 = f.At(fx, fz + 1), h11 = f.At(fx + 1, fz + 1),
                                            h10 = f.At(fx + 1, fz);
                                const bool fineFlip = ((fx + fz) & 1) != 0;
                                top = std::max({top, h00, h01, h11, h10});
                                // The fine cell's two facets: average height and centre (cell units).
                                float hA = !fineFlip ? (h00 + h01 + h11) / 3.f : (h00 + h01 + h10) / 3.f;
                                float hB = !fineFlip ? (h00 + h11 + h10) / 3.f : (h01 + h11 + h10) / 3.f;
                                Vec2 cA = !fineFlip ? Vec2(1.f / 3, 2.f / 3) : Vec2(1.f / 3, 1.f / 3);
                                Vec2 cB = !fineFlip ? Vec2(2.f / 3, 1.f / 3) : Vec2(2.f / 3, 2.f / 3);
                                for (auto [h, cc] : {std::pair{hA, cA}, std::pair{hB, cB}}) {
                                    float u = (i + cc.x) / step, v = (j + cc.y) / step;
                                    bool inFirst = !flip ? v >= u : u + v <= 1.f;
                                    Color col = TerrainColorAt(h, seaLevel, f.maxHeight, colors);
                                    if (inFirst) first += col, nFirst += 1.f;
                                    else second += col, nSecond += 1.f;
                                }
                            }
                        first /= std::max(nFirst, 1.f);
                        second /= std::max(nSecond, 1.f);
                        if (top < options.omitBelow) continue; // deep under the water: its bed shows instead
                        const std::pair<int, int> ga{x, z}, gb{x, z + step}, gc{x + step, z + step}, gd{x + step, z};
                        if (!flip) {
                            facet({ga, gb, gc}, first);
                            facet({ga, gc, gd}, second);
                        } else {
                            facet({ga, gb, gd}, first);
                            facet({gb, gc, gd}, second);
                        }
                    }
                // Neighbouring tiles may draw at other levels, whose edges run higher or lower than
                // this one's: a skirt hangs from each inner edge down to the lowest of them, so no
                // gap shows between tiles. It faces out, where such a gap would be seen from.
                auto skirt = [&](Vec3 p0, Vec3 p1, float bottom, Vec3 out) {
                    if (p0.y - bottom < 1e-3f && p1.y - bottom < 1e-3f) return;
                    if (p0.y < options.omitBelow && p1.y < options.omitBelow) return;
                    Vec3 q0(p0.x, bottom, p0.z), q1(p1.x, bottom, p1.z);
                    Vec3 corners[4] = {p0, p1, q1, q0};
                    if (glm::dot(glm::cross(corners[1] - corners[0], corners[2] - corners[0]), out) < 0.f)
                        std::swap(corners[1], corners[3]);
                    Vec3 mid = (p0 + p1) * 0.5f;
                    Vec3 n = f.NormalAt(mid.x, mid.z);
                    Color col = TerrainColorAt((p0.y + p1.y) * 0.5f, seaLevel, f.maxHeight, colors);
                    uint32_t i = m->AddVertex(corners[0], n, col);
                    m->AddVertex(corners[1], n, col);
                    m->AddVertex(corners[2], n, col);
                    m->AddVertex(corners[3], n, col);
                    m->AddQuad(i, i + 1, i + 2, i + 3);
                };
                for (int x = x0; x < x1; x += step) {
                    if (z0 > 0) skirt(P(x, z0), P(x + step, z0), lowest(z0, x, x + step, true), Vec3(0, 0, -1));
                    if (z1 < cells) skirt(P(x, z1), P(x + step, z1), lowest(z1, x, x + step, true), Vec3(0, 0, 1));
                }
                for (int z = z0; z < z1; z += step) {
                    if (x0 > 0) skirt(P(x0, z), P(x0, z + step), lowest(x0, z, z + step, false), Vec3(-1, 0, 0));
                    if (x1 < cells) skirt(P(x1, z), P(x1, z + step), lowest(x1, z, z + step, false), Vec3(1, 0, 0));
                }
                // How far the coarse surface strays from the samples it passes over.
                float error = 0.f;
                if (step > 1)
                    for (int z = z0; z < z1; z += step)
                        for (int x = x0; x < x1; x += step) {
                            const bool flip = ((x / step + z / step) & 1) != 0;
                            const float h00 = f.At(x, z), h01 = f.At(x, z + step), h11 = f.At(x + step, z + step),
                                        h10 = f.At(x + step, z);
                            for (int j = 0; j <= step; ++j)
                                for (int i = 0; i <= step; ++i) {
                                    float u = static_cast<float>(i) / step, v = static_cast<float>(j) / step;
                                    // The two triangles of the cell, split along the diagonal it uses.
                                    float h = !flip ? (v >= u ? h00 + (h11 - h01) * u + (h01 - h00) * v
                                                               : h00 + (h10 - h00) * u + (h11 - h10) * v)
                                                     : (u + v <= 1.f ? h00 + (h10 - h00) * u + (h01 - h00) * v
                                                                     : h11 + (h01 - h11) * (1.f - u) + (h10 - h11) * (1.f - v));
                                    error = std::max(error, std::fabs(h - f.At(x + i, z + j)));
                                }
                        }
                part.levels.push_back(
                    {first, static_cast<uint32_t>(m->triangles.size()) - first, error, step * cs * 1.4142136f});
            }
            part.bounds.min = part.bounds.max = P(x0, z0);
            for (int z = z0; z <= z1; ++z)
                for (int x = x0; x <= x1; ++x) part.bounds.Encapsulate(P(x, z));
            for (size_t i = firstVertex; i < m->vertices.size(); ++i) part.bounds.Encapsulate(m->vertices[i]);
            // The tile in a grid of pieces, each triangle in the piece its middle falls in: the water
            // over a coast is drawn only over the pieces that reach under it.
            if (!part.levels.empty()) {
                constexpr int kGrid = 4;
                std::vector<MeshBounds> grid(kGrid * kGrid);
                std::vector<bool> used(grid.size(), false);
                const float x0w = x0 * cs - half, z0w = z0 * cs - half;
                const float wx = std::max((x1 - x0) * cs, 1e-3f), wz = std::max((z1 - z0) * cs, 1e-3f);
                const uint32_t from = part.levels.front().firstIndex;
                const uint32_t to = part.levels.back().firstIndex + part.levels.back().indexCount;
                for (uint32_t t = from; t + 3 <= to; t += 3) {
                    const Vec3 a = m->vertices[m->triangles[t]], b = m->vertices[m->triangles[t + 1]],
                               c = m->vertices[m->triangles[t + 2]];
                    const Vec3 mid = (a + b + c) / 3.f;
                    const int gx = std::clamp(static_cast<int>((mid.x - x0w) / wx * kGrid), 0, kGrid - 1);
                    const int gz = std::clamp(static_cast<int>((mid.z - z0w) / wz * kGrid), 0, kGrid - 1);
                    const size_t k = static_cast<size_t>(gz * kGrid + gx);
                    if (!used[k]) grid[k].min = grid[k].max = a, used[k] = true;
                    grid[k].Encapsulate(a), grid[k].Encapsulate(b), grid[k].Encapsulate(c);
                }
                for (size_t k = 0; k < grid.size(); ++k)
                    if (used[k]) part.pieces.push_back(grid[k]);
            }
            m->parts.push_back(std::move(part));
        }
    m->Finish();
    return m;
}

std::shared_ptr<Mesh> BuildSeaMesh(float size, int cells, const Color& color) {
    // A few large quads: the water is flat and of one colour, and its fog is worked out per pixel.
    auto m = Meshes::MakePlane(size, std::min(cells, 2));
    m->name = "Sea";
    m->SetColor(color);
    m->Finish();
    return m;
}

std::shared_ptr<Mesh> BuildSkyDome(float radius, const Color& top, const Color& horizon, const Color& bottom,
                                   int segments, int rings) {
    auto m = Meshes::MakeSphere(radius, segments, rings);
    m->name = "SkyDome";
    for (size_t i = 0; i < m->vertices.size(); ++i) {
        float y = m->vertices[i].y / radius;
        m->colors[i] = y >= 0 ? glm::mix(horizon, top, std::pow(y, 0.6f)) : glm::mix(horizon, bottom, Mathf::Clamp01(-y * 5.f));
        m->normals[i] = -m->normals[i];
    }
    m->MarkChanged();
    return m;
}

float SeaFillsBelow(float height, float farDistance, float seaReach) {
    if (!(height > 0.f) || !(farDistance > height) || !(seaReach > 0.f)) return 0.f;
    // A ray dipping by `a` meets the sea h / sin(a) away (inside the far plane when that is at most
    // the far distance) and h / tan(a) out (on the sea when that is at most its reach).
    return std::max(std::asin(height / farDistance), std::atan(height / seaReach));
}

uint32_t SkyDomeIndexCount(int segments, int rings, float height, float farDistance, float seaReach, float slack) {
    segments = std::max(3, segments);
    rings = std::max(2, rings);
    const uint32_t all = static_cast<uint32_t>(segments * rings * 6);
    const float dip = SeaFillsBelow(height, farDistance, seaReach);
    if (!(dip > 0.f)) return all;
    const float margin = Mathf::PI / 90.f + std::max(slack, 0.f); // two degrees and what the caller adds
    // A band between two rings (flat quads inside the sphere) rises no higher than its top ring.
    int bands = rings;
    while (bands > 1) {
        const float top = Mathf::PI * 0.5f - Mathf::PI * static_cast<float>(bands - 1) / static_cast<float>(rings);
        if (top >= -(dip + margin)) break;
        --bands;
    }
    return static_cast<uint32_t>(segments * bands * 6);
}

// ---------------------------------------------------------------- shapes

namespace {

// A flat-shaded quad or triangle, turned to face away from `inside`.
void FaceOut(Mesh& m, Vec3 a, Vec3 b, Vec3 c, Vec3 d, Vec3 inside, const Color& col) {
    Vec3 n(0.f);
    Vec3 p[4] = {a, b, c, d};
    for (int i = 0; i < 4; ++i) {
        const Vec3& u = p[i];
        const Vec3& v = p[(i + 1) % 4];
        n += Vec3((u.y - v.y) * (u.z + v.z), (u.z - v.z) * (u.x + v.x), (u.x - v.x) * (u.y + v.y));
    }
    // Newell's normal points the way cross(b - a, c - a) does: out of a front face.
    Vec3 center = (a + b + c + d) * 0.25f;
    if (glm::dot(n, center - inside) < 0) {
        std::swap(p[1], p[3]);
        n = -n;
    }
    float l = glm::length(n);
    if (l < 1e-12f) return;
    n /= l;
    uint32_t i = m.AddVertex(p[0], n, col);
    m.AddVertex(p[1], n, col);
    m.AddVertex(p[2], n, col);
    m.AddVertex(p[3], n, col);
    m.AddQuad(i, i + 1, i + 2, i + 3);
}

// Joins rings of points (each a closed loop) with quads and closes both ends.
void Loft(Mesh& m, const std::vector<std::vector<Vec3>>& rings, const Color& col, bool capStart = true,
          bool capEnd = true) {
    std::vector<Vec3> centers;
    for (auto& r : rings) {
        Vec3 c(0.f);
        for (auto& p : r) c += p;
        centers.push_back(c / static_cast<float>(r.size()));
    }
    for (size_t k = 0; k + 1 < rings.size(); ++k) {
        const auto& r0 = rings[k];
        const auto& r1 = rings[k + 1];
        Vec3 inside = (centers[k] + centers[k + 1]) * 0.5f;
        for (size_t j = 0; j < r0.size(); ++j) {
            size_t jn = (j + 1) % r0.size();
            FaceOut(m, r0[j], r1[j], r1[jn], r0[jn], inside, col);
        }
    }
    auto cap = [&](size_t k, size_t neighbour) {
        const auto& r = rings[k];
        Vec3 inside = centers[neighbour];
        if (glm::length(centers[k] - inside) < 1e-6f) return;
        for (size_t j = 0; j < r.size(); ++j) {
            size_t jn = (j + 1) % r.size();
            FaceOut(m, centers[k], r[j], r[jn], r[jn], inside, col);
        }
    };
    if (rings.size() >= 2) {
        if (capStart) cap(0, 1);
        if (capEnd) cap(rings.size() - 1, rings.size() - 2);
    }
}

std::vector<Vec3> Ring(float z, float rx, float ry, int segments, float yOffset = 0.f) {
    std::vector<Vec3> r;
    for (int i = 0; i < segments; ++i) {
        float a = 2 * Mathf::PI * i / segments;
        r.emplace_back(std::cos(a) * rx, std::sin(a) * ry + yOffset, z);
    }
    return r;
}

// An airfoil-like section in the plane of `spanAxis`: points along the chord (z) and the
// thickness axis.
std::vector<Vec3> Airfoil(Vec3 origin, float chord, float thickness, Vec3 thickAxis) {
    const float zs[] = {0.5f, 0.3f, -0.1f, -0.5f, -0.1f, 0.3f};
    const float ts[] = {0.f, 0.5f, 0.4f, 0.f, -0.4f, -0.5f};
    std::vector<Vec3> r;
    for (int i = 0; i < 6; ++i) r.push_back(origin + Vec3(0, 0, zs[i] * chord) + thickAxis * (ts[i] * thickness));
    return r;
}

void BuildWing(Mesh& m, const ShapeParams& p) {
    float half = p.span * 0.5f;
    float back = std::tan(glm::radians(p.sweep)) * half;
    float rise = std::tan(glm::radians(p.dihedral)) * half;
    float tipChord = p.chord * std::max(0.05f, p.taper);
    for (int side : {-1, 1}) {
        // The leading edges line up at the root; the tip sits back by the sweep.
        Vec3 root(0, 0, 0);
        Vec3 tip(side * half, rise, -back + (tipChord - p.chord) * 0.5f);
        auto r0 = Airfoil(root, p.chord, p.thickness, Vec3(0, 1, 0));
        auto r1 = Airfoil(tip, tipChord, p.thickness * std::max(0.3f, p.taper), Vec3(0, 1, 0));
        Loft(m, {r0, r1}, p.color);
    }
}

void BuildTail(Mesh& m, const ShapeParams& p) {
    float back = std::tan(glm::radians(p.sweep)) * p.height;
    float tipChord = p.chord * std::max(0.05f, p.taper);
    auto r0 = Airfoil(Vec3(0.f), p.chord, p.thickness, Vec3(1, 0, 0));
    auto r1 = Airfoil(Vec3(0, p.height, -back + (tipChord - p.chord) * 0.5f), tipChord, p.thickness * 0.6f, Vec3(1, 0, 0));
    Loft(m, {r0, r1}, p.color);
}

void BuildFuselage(Mesh& m, const ShapeParams& p) {
    float L = p.length, r = p.radius;
    int s = std::max(4, p.segments);
    float tailZ = -L * 0.5f, noseZ = L * 0.5f;
    float tailEnd = tailZ + L * Mathf::Clamp01(p.tailLength);
    float noseStart = noseZ - L * Mathf::Clamp01(p.noseLength);
    std::vector<std::vector<Vec3>> rings = {
        Ring(tailZ, r * 0.25f, r * 0.35f, s, r * 0.3f),
        Ring(tailEnd, r * 0.9f, r, s),
        Ring(noseStart, r * 0.9f, r, s),
        Ring(noseStart + (noseZ - noseStart) * 0.55f, r * 0.62f, r * 0.66f, s, -r * 0.08f),
        Ring(noseZ, r * 0.08f, r * 0.08f, s, -r * 0.15f),
    };
    Loft(m, rings, p.color);
}

void BuildMissile(Mesh& m, const ShapeParams& p) {
    float L = p.length, r = p.radius;
    int s = std::max(4, p.segments);
    float noseStart = L * 0.5f - L * Mathf::Clamp01(p.noseLength > 0 ? p.noseLength * 0.6f : 0.15f);
    Loft(m, {Ring(-L * 0.5f, r, r, s), Ring(noseStart, r, r, s), Ring(L * 0.5f, r * 0.05f, r * 0.05f, s)}, p.color);
    int fins = std::max(0, p.fins);
    float finChord = L * 0.22f, finSpan = r * 2.2f, t = std::max(r * 0.12f, 0.005f);
    for (int i = 0; i < fins; ++i) {
        float a = 2 * Mathf::PI * i / fins + Mathf::PI * 0.25f;
        Vec3 out(std::cos(a), std::sin(a), 0);
        Vec3 thick(-out.y, out.x, 0);
        Vec3 rootC = out * r * 0.9f + Vec3(0, 0, -L * 0.5f + finChord * 0.5f);
        Vec3 tipC = out * (r + finSpan) + Vec3(0, 0, -L * 0.5f + finChord * 0.2f);
        auto r0 = Airfoil(rootC, finChord, t, thick);
        auto r1 = Airfoil(tipC, finChord * 0.4f, t * 0.6f, thick);
        Loft(m, {r0, r1}, p.color);
    }
}

void BuildCylinder(Mesh& m, const ShapeParams& p, bool cone) {
    int s = std::max(3, p.segments);
    float tip = cone ? 1e-3f : p.radius;
    Loft(m, {Ring(-p.length * 0.5f, p.radius, p.radius, s), Ring(p.length * 0.5f, tip, tip, s)}, p.color);
}

// An oval plate for a picture such as a face: width x height, facing -z, domed `thickness`
// towards -z at its middle (half an ellipsoid, so its rim can sit inside a larger shape). Its texture coordinates cover the oval inscribed in the picture, (0, 0)
// being the picture's lower left corner.
void BuildFacePlate(Mesh& m, const ShapeParams& p) {
    const int rings = std::max(1, p.segments), sectors = 4 * std::max(1, p.segments);
    auto vertex = [&](float rho, float theta) {
        float c = std::cos(theta), s = std::sin(theta);
        float z = -p.thickness * std::sqrt(std::max(0.f, 1 - rho * rho));
        return m.AddVertex({rho * c * p.width * 0.5f, rho * s * p.height * 0.5f, z}, {0, 0, -1}, p.color,
                           {0.5f + 0.5f * rho * c, 0.5f + 0.5f * rho * s});
    };
    const uint32_t centre = vertex(0, 0);
    std::vector<std::vector<uint32_t>> ring(rings + 1);
    for (int r = 1; r <= rings; ++r)
        for (int i = 0; i <= sectors; ++i) ring[r].push_back(vertex(static_cast<float>(r) / rings, 2 * Mathf::PI * i / sectors));
    for (int i = 0; i < sectors; ++i) m.AddTriangle(centre, ring[1][i + 1], ring[1][i]);
    for (int r = 1; r < rings; ++r)
        for (int i = 0; i < sectors; ++i) m.AddQuad(ring[r][i], ring[r][i + 1], ring[r + 1][i + 1], ring[r + 1][i]);
    m.RecalculateNormals();
}

} // namespace

const std::vector<std::string>& ShapeNames() {
    static const std::vector<std::string> names = {"box", "cylinder", "sphere", "cone", "fuselage", "wing", "tail", "missile",
                                                  "faceplate"};
    return names;
}

std::shared_ptr<Mesh> BuildShape(const std::string& shape, const ShapeParams& p, std::string* error) {
    auto m = std::make_shared<Mesh>();
    m->name = shape;
    if (shape == "box") m->Append(*Meshes::MakeCube(Vec3(p.width, p.height, p.length), p.color));
    else if (shape == "cylinder") BuildCylinder(*m, p, false);
    else if (shape == "cone") BuildCylinder(*m, p, true);
    else if (shape == "sphere") {
        auto s = Meshes::MakeSphere(p.radius, std::max(4, p.segments), std::max(3, p.segments / 2));
        s->SetColor(p.color);
        m->Append(*s);
    } else if (shape == "fuselage") BuildFuselage(*m, p);
    else if (shape == "wing") BuildWing(*m, p);
    else if (shape == "tail") BuildTail(*m, p);
    else if (shape == "missile") BuildMissile(*m, p);
    else if (shape == "faceplate") BuildFacePlate(*m, p);
    else {
        if (error) *error = "unknown shape '" + shape + "'";
        return nullptr;
    }
    m->Finish();
    return m;
}

// ---------------------------------------------------------------- components

namespace {
MeshFilter& FilterOn(Component& c) {
    auto* f = c.GetComponent<MeshFilter>();
    if (!f) f = c.entity().AddComponent<MeshFilter>();
    if (!c.GetComponent<RendererComponent>()) c.entity().AddComponent<MeshRenderer>();
    return *f;
}
} // namespace

float Terrain::SampleHeight(Vec3 world) const {
    Vec3 local = transform().InverseTransformPoint(world);
    float h = field_.Sample(local.x, local.z);
    return transform().TransformPoint(Vec3(local.x, h, local.z)).y;
}

void Terrain::Rebuild() {
    TerrainSettings s;
    s.seed = seed;
    s.size = size;
    s.resolution = resolution;
    s.maxHeight = maxHeight;
    s.minHeight = minHeight;
    s.featureSize = featureSize;
    s.octaves = octaves;
    s.islandFalloff = islandFalloff;
    field_ = GenerateHeightfield(s);
    TerrainColors c{seabedColor, sandColor, grassColor, forestColor, rockColor, snowColor};
    TerrainMeshOptions o;
    if (hiddenDepth > 0.f) o.omitBelow = seaLevel - hiddenDepth;
    auto mesh = BuildTerrainMesh(field_, seaLevel, c, o);
    // The heights are kept in `field_`; the mesh's lists (several MiB) are only drawn.
    mesh->keepOnCpu = false;
    FilterOn(*this).mesh = std::move(mesh);
}

void Terrain::Awake() { Rebuild(); }

void Sea::Rebuild() {
    FilterOn(*this).mesh = BuildSeaMesh(size, cells, Color(1.f));
    if (auto* r = GetComponent<RendererComponent>()) {
        r->material.color = color;
        r->material.backdrop = bedColor;
        if (color.a < 1.f && r->material.blend == BlendMode::Opaque) {
            r->material.blend = BlendMode::Transparent;
            r->material.depthWrite = false;
        }
        // Water lies under the land and whatever flies over it: drawn after them, the part of it
        // they cover fails the depth test before it is shaded.
        if (r->material.blend == BlendMode::Opaque && r->material.renderQueue == 0) r->material.renderQueue = 100;
    }
}
void Sea::Awake() { Rebuild(); }
void Sea::LateUpdate() {
    if (!followCamera) return;
    Camera* c = Camera::main();
    if (!c || cells <= 0) return;
    // Whole cells at a time, so the water's grid never slides under the camera.
    const float cell = size / static_cast<float>(cells);
    Vec3 eye = c->transform().position();
    Vec3 p = transform().position();
    p.x = std::round(eye.x / cell) * cell;
    p.z = std::round(eye.z / cell) * cell;
    transform().SetPosition(p);
}

void Sea::OnEnable() { EngineList<Sea>::Add(this); }
void Sea::OnDisable() { EngineList<Sea>::Remove(this); }
const std::vector<Sea*>& Sea::All() { return EngineList<Sea>::Current(); }

void SkyDome::OnEnable() { EngineList<SkyDome>::Add(this); }
void SkyDome::OnDisable() { EngineList<SkyDome>::Remove(this); }
const std::vector<SkyDome*>& SkyDome::All() { return EngineList<SkyDome>::Current(); }

namespace {
// Whether a world matrix only moves (no turn, no scale), so its shape keeps its own up and size.
bool OnlyMoves(const Mat4& m) {
    for (int c = 0; c < 3; ++c)
        for (int r = 0; r < 3; ++r)
            if (std::abs(m[c][r] - (c == r ? 1.f : 0.f)) > 1e-4f) return false;
    return true;
}
} // namespace

namespace {
// The eye's height over the enabled sea below the camera that reaches furthest around it, and that
// reach; false when there is none to count on.
bool SeaUnderEye(const Camera& camera, bool backdropsShown, float& height, float& reach) {
    const Vec3 eye = camera.transform().position();
    // The eye must be far enough above the water for the near plane's corners to stay above it.
    const float t = std::tan(camera.fieldOfView * Mathf::Deg2Rad * 0.5f);
    const float a = camera.aspect();
    const float nearCorner = camera.nearClipPlane * std::sqrt(1.f + t * t + t * t * a * a);
    float best = 0.f, bestHeight = 0.f;
    for (const Sea* sea : Sea::All()) {
        if (!sea->IsActiveAndEnabled()) continue;
        const auto* r = sea->GetComponent<RendererComponent>();
        const auto* f = sea->GetComponent<MeshFilter>();
        if (!r || !r->IsActiveAndEnabled() || !f || !f->mesh || !camera.SeesLayer(sea->entity().layer())) continue;
        const Material& m = r->material;
        const bool solid = m.blend == BlendMode::Opaque && m.depthWrite && m.color.a >= 1.f;
        if (!solid && !(backdropsShown && m.backdrop.a > 0.f)) continue;
        const Mat4 w = sea->transform().localToWorldMatrix();
        if (!OnlyMoves(w)) continue;
        const Vec3 c(w[3]);
        const float h = eye.y - c.y;
        if (!(h > 2.f * nearCorner)) continue;
        const float rch = sea->size * 0.5f - std::max(std::abs(eye.x - c.x), std::abs(eye.z - c.z));
        if (rch > best) best = rch, bestHeight = h;
    }
    height = bestHeight, reach = best;
    return best > 0.f;
}
} // namespace

uint32_t SkyDome::IndicesToDraw(const Camera& camera, bool backdropsShown) const {
    if (&camera != Camera::main() || camera.orthographic) return 0;
    const Vec3 eye = camera.transform().position();
    const Mat4 dome = transform().localToWorldMatrix();
    // A dome a little off the eye (it follows a frame late) shows its rings tilted by at most
    // asin(offset / radius): that goes on the margin.
    const float offset = glm::length(Vec3(dome[3]) - eye);
    if (!OnlyMoves(dome) || !(radius > 0.f) || offset > radius * 0.02f) return 0;
    const float slack = std::asin(offset / radius);
    float height = 0.f, reach = 0.f;
    if (!SeaUnderEye(camera, backdropsShown, height, reach)) return 0;
    const uint32_t n = SkyDomeIndexCount(kSegments, kRings, height, camera.farClipPlane, reach, slack);
    return n >= static_cast<uint32_t>(kSegments * kRings * 6) ? 0 : n;
}

float SkyDome::SeaDip(const Camera& camera, bool backdropsShown) {
    if (&camera != Camera::main() || camera.orthographic) return 0.f;
    float height = 0.f, reach = 0.f;
    if (!SeaUnderEye(camera, backdropsShown, height, reach)) return 0.f;
    return SeaFillsBelow(height, camera.farClipPlane, reach);
}

void SkyDome::Rebuild() {
    FilterOn(*this).mesh = BuildSkyDome(radius, topColor, horizonColor, bottomColor, kSegments, kRings);
    if (auto* r = GetComponent<RendererComponent>()) {
        r->material.shader = "Unlit";
        r->material.fog = false;
        r->material.doubleSided = true;
        r->material.depthWrite = false;
        r->material.renderQueue = -1000;
    }
}
void SkyDome::Awake() { Rebuild(); }
void SkyDome::LateUpdate() {
    if (!followCamera) return;
    if (Camera* c = Camera::main()) transform().SetPosition(c->transform().position());
}

ShapeParams ProceduralMesh::params() const {
    ShapeParams p;
    p.length = length, p.width = width, p.height = height, p.radius = radius, p.span = span, p.chord = chord;
    p.thickness = thickness, p.sweep = sweep, p.taper = taper, p.dihedral = dihedral, p.noseLength = noseLength;
    p.tailLength = tailLength, p.segments = segments, p.fins = fins, p.color = color;
    return p;
}

bool ProceduralMesh::Rebuild() {
    std::string err;
    auto m = BuildShape(shape, params(), &err);
    if (!m) {
        Log::Error("ProceduralMesh: " + err, &entity());
        return false;
    }
    if (mirrorX) {
        Mesh copy = *m;
        m->Append(copy, glm::scale(Mat4(1.f), Vec3(-1, 1, 1)));
    }
    mesh_ = m;
    FilterOn(*this).mesh = m;
    return true;
}

void ProceduralMesh::Awake() { Rebuild(); }

VEL_REGISTER(Terrain) {
    VEL_FIELD(seed);
    VEL_FIELD(size);
    VEL_FIELD(resolution);
    VEL_FIELD(maxHeight);
    VEL_FIELD(minHeight);
    VEL_FIELD(featureSize);
    VEL_FIELD(octaves);
    VEL_FIELD(islandFalloff);
    VEL_FIELD(seaLevel);
    VEL_FIELD(hiddenDepth);
    t.FieldAs<ColorCodec>("seabedColor", &Terrain::seabedColor);
    t.FieldAs<ColorCodec>("sandColor", &Terrain::sandColor);
    t.FieldAs<ColorCodec>("grassColor", &Terrain::grassColor);
    t.FieldAs<ColorCodec>("forestColor", &Terrain::forestColor);
    t.FieldAs<ColorCodec>("rockColor", &Terrain::rockColor);
    t.FieldAs<ColorCodec>("snowColor", &Terrain::snowColor);
    t.Operation("Rebuild", &Terrain::Rebuild);
    t.Operation("SampleHeight", &Terrain::SampleHeight);
}
VEL_REGISTER(Sea) {
    VEL_FIELD(size);
    VEL_FIELD(cells);
    t.FieldAs<ColorCodec>("color", &Sea::color);
    t.FieldAs<ColorCodec>("bedColor", &Sea::bedColor);
    VEL_FIELD(followCamera);
}
VEL_REGISTER(SkyDome) {
    VEL_FIELD(radius);
    t.FieldAs<ColorCodec>("topColor", &SkyDome::topColor);
    t.FieldAs<ColorCodec>("horizonColor", &SkyDome::horizonColor);
    t.FieldAs<ColorCodec>("bottomColor", &SkyDome::bottomColor);
    VEL_FIELD(followCamera);
}
VEL_REGISTER(ProceduralMesh) {
    VEL_FIELD(shape);
    VEL_FIELD(length);
    VEL_FIELD(width);
    VEL_FIELD(height);
    VEL_FIELD(radius);
    VEL_FIELD(span);
    VEL_FIELD(chord);
    VEL_FIELD(thickness);
    VEL_FIELD(sweep);
    VEL_FIELD(taper);
    VEL_FIELD(dihedral);
    VEL_FIELD(noseLength);
    VEL_FIELD(tailLength);
    VEL_FIELD(segments);
    VEL_FIELD(fins);
    t.FieldAs<ColorCodec>("color", &ProceduralMesh::color);
    VEL_FIELD(mirrorX);
    t.Operation("Rebuild", &ProceduralMesh::Rebuild);
}

} // namespace vel
