// Terrain from a seed, its height grid, and the parametric shapes.
#include <gtest/gtest.h>

#include <set>

#include "platform/core/Engine.h"
#include "platform/core/Scene.h"
#include "platform/render/Camera.h"
#include "platform/render/Font.h"
#include "platform/render/Components.h"
#include "platform/render/Procedural.h"

namespace vel {
namespace {

// Signed volume of a closed mesh; positive when the faces point outward.
double Volume(const Mesh& m) {
    double v = 0;
    for (size_t i = 0; i + 2 < m.triangles.size(); i += 3) {
        Vec3 a = m.vertices[m.triangles[i]], b = m.vertices[m.triangles[i + 1]], c = m.vertices[m.triangles[i + 2]];
        v += glm::dot(a, glm::cross(b, c)) / 6.0;
    }
    return v;
}

// Triangles of the given level of every part that face up (the skirts stand upright).
int SurfaceTriangles(const Mesh& m, size_t level, double* area = nullptr) {
    int n = 0;
    for (const MeshPart& part : m.parts) {
        if (level >= part.levels.size()) continue;
        const MeshPart::Range& r = part.levels[level];
        for (uint32_t i = r.firstIndex; i < r.firstIndex + r.indexCount; i += 3) {
            Vec3 a = m.vertices[m.triangles[i]], b = m.vertices[m.triangles[i + 1]], c = m.vertices[m.triangles[i + 2]];
            Vec3 cross = glm::cross(b - a, c - a);
            if (cross.y <= 1e-6f) continue;
            ++n;
            if (area) *area += 0.5 * cross.y; // the area it covers seen from above
        }
    }
    return n;
}

// Whether a ray hits one of the triangles of a range (either side), within `reach` when given.
bool Hits(const Mesh& m, const MeshPart::Range& r, Vec3 origin, Vec3 dir, float reach = 1e9f) {
    for (uint32_t i = r.firstIndex; i < r.firstIndex + r.indexCount; i += 3) {
        Vec3 a = m.vertices[m.triangles[i]], b = m.vertices[m.triangles[i + 1]], c = m.vertices[m.triangles[i + 2]];
        Vec3 e1 = b - a, e2 = c - a, p = glm::cross(dir, e2);
        float det = glm::dot(e1, p);
        if (std::fabs(det) < 1e-9f) continue;
        Vec3 t = origin - a;
        float u = glm::dot(t, p) / det;
        Vec3 q = glm::cross(t, e1);
        float v = glm::dot(dir, q) / det;
        float along = glm::dot(e2, q) / det;
        if (u >= -1e-4f && v >= -1e-4f && u + v <= 1.0001f && along > 0.f && along <= reach) return true;
    }
    return false;
}

// 32 cells a side, 640 m: 2 x 2 tiles of 16 cells.
TerrainSettings SmallTerrain() {
    TerrainSettings s;
    s.resolution = 33;
    s.size = 640.f;
    return s;
}

TEST(TerrainMesh, EveryLevelCoversItsTileWithFewerFacetsAndSaysHowFarItStrays) {
    TerrainSettings s = SmallTerrain();
    s.maxHeight = 120.f;
    Heightfield f = GenerateHeightfield(s);
    auto m = BuildTerrainMesh(f, 0.f, TerrainColors{});
    // 32 cells a side: 2 x 2 tiles of 16 cells, each at steps of 1, 2 and 4 cells.
    ASSERT_EQ(m->parts.size(), 4u);
    const int facets[3] = {32 * 32 * 2, 16 * 16 * 2, 8 * 8 * 2};
    for (size_t level = 0; level < 3; ++level) {
        SCOPED_TRACE(level);
        double area = 0;
        EXPECT_EQ(SurfaceTriangles(*m, level, &area), facets[level]);
        EXPECT_NEAR(area, 640.0 * 640.0, 1.0) << "the level covers the whole terrain once";
    }
    for (const MeshPart& part : m->parts) {
        ASSERT_EQ(part.levels.size(), 3u);
        EXPECT_EQ(part.levels[0].error, 0.f);
        EXPECT_GT(part.levels[1].error, 0.f) << "hills do not lie flat between samples";
        EXPECT_GE(part.levels[2].error, part.levels[1].error);
        EXPECT_LT(part.levels[2].indexCount, part.levels[1].indexCount);
        EXPECT_LT(part.levels[1].indexCount, part.levels[0].indexCount);
    }
    // The finest level is the grid itself: two flat facets per cell through the samples.
    EXPECT_NEAR(m->bounds().max.y, f.maxHeight, 1e-3f);
}

TEST(TerrainMesh, FacetsShareTheirCornersAndKeepTheirOwnShadeOnTheLastVertex) {
    TerrainSettings s = SmallTerrain();
    s.maxHeight = 120.f;
    Heightfield f = GenerateHeightfield(s);
    const TerrainColors colors{};
    auto m = BuildTerrainMesh(f, 0.f, colors);
    ASSERT_TRUE(m->facetsOnLastVertex);
    std::set<uint32_t> lastOfSomeFacet;
    for (const MeshPart& part : m->parts)
        for (const MeshPart::Range& r : part.levels)
            for (uint32_t i = r.firstIndex; i < r.firstIndex + r.indexCount; i += 3) {
                const uint32_t ia = m->triangles[i], ib = m->triangles[i + 1], ic = m->triangles[i + 2];
                Vec3 a = m->vertices[ia], b = m->vertices[ib], c = m->vertices[ic];
                Vec3 cross = glm::cross(b - a, c - a);
                // The facet is drawn in what its last vertex carries: a facet of the surface (the
                // skirts stand upright, in the ground's shade) its own normal. That vertex is no
                // other facet's last.
                if (cross.y > 1e-6f)
                    EXPECT_GT(glm::dot(m->normals[ic], glm::normalize(cross)), 0.9999f) << "triangle at index " << i;
                EXPECT_TRUE(lastOfSomeFacet.insert(ic).second) << "vertex " << ic << " is the last of two facets";
            }
    // Two facets a cell, each with one vertex of its own: about one vertex a triangle, where
    // facets with three vertices each would need three.
    EXPECT_LT(m->vertexCount(), m->triangleCount() * 3 / 2);
}

TEST(TerrainMesh, TilesAtDifferentLevelsLeaveNoGapBetweenThem) {
    TerrainSettings s = SmallTerrain();
    s.maxHeight = 160.f;
    s.featureSize = 120.f; // steep, so coarse edges stray far from the fine ones
    Heightfield f = GenerateHeightfield(s);
    auto m = BuildTerrainMesh(f, 0.f, TerrainColors{});
    ASSERT_EQ(m->parts.size(), 4u);
    // Parts 0 and 1 share the edge x = 0 (local), from z = -320 to 0. Across it, at every pair of
    // levels, each point between the two tiles' edge lines is covered by one of their skirts.
    const MeshPart& west = m->parts[0];
    const MeshPart& east = m->parts[1];
    int checked = 0;
    for (size_t a = 0; a < 3; ++a)
        for (size_t b = 0; b < 3; ++b) {
            if (a == b) continue;
            for (float z = -318.f; z < 0.f; z += 7.f)
                for (float y = f.minHeight; y <= f.maxHeight; y += 3.f) {
                    // A point on the shared edge is in a gap when it lies under the surface on
                    // one side and over it on the other.
                    bool underWest = !Hits(*m, west.levels[a], Vec3(-0.01f, y, z), Vec3(0, -1, 0));
                    bool underEast = !Hits(*m, east.levels[b], Vec3(0.01f, y, z), Vec3(0, -1, 0));
                    if (underWest == underEast) continue;
                    ++checked;
                    // A skirt in the plane of the edge, reached by a short level ray.
                    bool covered = Hits(*m, west.levels[a], Vec3(-0.05f, y, z), Vec3(1, 0, 0), 0.1f) ||
                                   Hits(*m, east.levels[b], Vec3(0.05f, y, z), Vec3(-1, 0, 0), 0.1f);
                    ASSERT_TRUE(covered) << "gap at z=" << z << " y=" << y << " between levels " << a << " and " << b;
                }
        }
    EXPECT_GT(checked, 20) << "the levels should differ along the edge";
}

TEST(TerrainMesh, LeavesOutOnlyTheFacetsWhollyBelowTheCut) {
    TerrainSettings s = SmallTerrain();
    s.minHeight = -60.f;
    Heightfield f = GenerateHeightfield(s);
    auto whole = BuildTerrainMesh(f, 0.f, TerrainColors{});
    TerrainMeshOptions o;
    o.omitBelow = -20.f;
    auto cut = BuildTerrainMesh(f, 0.f, TerrainColors{}, o);
    ASSERT_EQ(cut->parts.size(), whole->parts.size());
    int left = SurfaceTriangles(*cut, 0), all = SurfaceTriangles(*whole, 0);
    EXPECT_LT(left, all) << "the deep floor at the edges goes";
    EXPECT_GT(left, 0);
    // What stays reaches above the cut; every cell with a corner above it stays whole.
    int cellsAbove = 0;
    for (int z = 0; z < 32; ++z)
        for (int x = 0; x < 32; ++x)
            cellsAbove += std::max({f.At(x, z), f.At(x + 1, z), f.At(x, z + 1), f.At(x + 1, z + 1)}) >= -20.f;
    EXPECT_EQ(left, cellsAbove * 2);
}

// The water over a coast is drawn only within the screen boxes of the tiles' pieces that reach
// under it: every triangle of every level must lie wholly within one piece of its tile.
TEST(TerrainMesh, EachTilesPiecesHoldEveryTriangleOfEveryLevelAndSplitItsCoast) {
    TerrainSettings s;
    s.resolution = 65;
    s.size = 1280.f;
    s.minHeight = -60.f;
    Heightfield f = GenerateHeightfield(s);
    TerrainMeshOptions o;
    o.omitBelow = -20.f;
    auto m = BuildTerrainMesh(f, 0.f, TerrainColors{}, o);
    ASSERT_FALSE(m->parts.empty());
    auto inside = [](const MeshBounds& b, Vec3 p) {
        const float e = 1e-3f;
        return p.x >= b.min.x - e && p.y >= b.min.y - e && p.z >= b.min.z - e && p.x <= b.max.x + e &&
               p.y <= b.max.y + e && p.z <= b.max.z + e;
    };
    int coasts = 0, splitCoasts = 0;
    for (const MeshPart& part : m->parts) {
        for (const MeshPart::Range& r : part.levels)
            for (uint32_t i = r.firstIndex; i < r.firstIndex + r.indexCount; i += 3) {
                const Vec3 a = m->vertices[m->triangles[i]], b = m->vertices[m->triangles[i + 1]],
                           c = m->vertices[m->triangles[i + 2]];
                bool held = false;
                for (const MeshBounds& piece : part.pieces) held |= inside(piece, a) && inside(piece, b) && inside(piece, c);
                ASSERT_TRUE(held) << "a triangle outside every piece of its tile";
            }
        // A coast (a tile both above and below the water) has pieces wholly above it.
        if (part.bounds.min.y < 0.f && part.bounds.max.y > 0.f) {
            ++coasts;
            int dry = 0;
            for (const MeshBounds& piece : part.pieces) dry += piece.min.y > 0.f;
            splitCoasts += dry > 0;
        }
    }
    EXPECT_GT(coasts, 0);
    EXPECT_GT(splitCoasts, 0) << "some coast tile has dry pieces the water need not cover";
}

TEST(Terrain, SameSeedSameGroundOtherSeedOtherGround) {
    TerrainSettings s;
    s.resolution = 65;
    s.seed = 11;
    Heightfield a = GenerateHeightfield(s), b = GenerateHeightfield(s);
    s.seed = 12;
    Heightfield c = GenerateHeightfield(s);
    ASSERT_EQ(a.heights.size(), 65u * 65u);
    EXPECT_EQ(a.heights, b.heights);
    EXPECT_NE(a.heights, c.heights);
    for (const Heightfield* f : {&a, &c}) {
        // Land above the sea and sea floor below it, within the asked range.
        EXPECT_GT(f->maxHeight, 20.f);
        EXPECT_LT(f->minHeight, 0.f);
        EXPECT_GE(f->minHeight, s.minHeight - 1e-3f);
        EXPECT_LE(f->maxHeight, s.maxHeight + 1e-3f);
    }
}

TEST(Terrain, SamplingMatchesTheGridAndInterpolatesBetween) {
    TerrainSettings s;
    s.resolution = 17;
    s.size = 160.f;
    Heightfield f = GenerateHeightfield(s);
    EXPECT_FLOAT_EQ(f.cellSize(), 10.f);
    EXPECT_FLOAT_EQ(f.Sample(-80.f, -80.f), f.At(0, 0));
    EXPECT_FLOAT_EQ(f.Sample(-70.f, -80.f), f.At(1, 0));
    EXPECT_FLOAT_EQ(f.Sample(-80.f, -70.f), f.At(0, 1)); // rows run along +z
    EXPECT_NEAR(f.Sample(-75.f, -80.f), (f.At(0, 0) + f.At(1, 0)) / 2, 1e-4);
    EXPECT_FLOAT_EQ(f.Sample(-500.f, 0.f), f.Sample(-80.f, 0.f)) << "the edge value outside";
    EXPECT_GT(f.NormalAt(0, 0).y, 0.f);
}

TEST(Terrain, ComponentBuildsTheMeshAndSamplesInWorldSpace) {
    Engine engine;
    const char* scene = R"({"entities": [{"name": "T", "position": [100, 5, 50], "components": [
        {"type": "Terrain", "seed": 4, "size": 400, "resolution": 21, "seaLevel": 0}]}]})";
    ASSERT_NE(engine.scenes().LoadSceneText("S", scene, LoadSceneMode::Single), nullptr);
    auto* t = FindEntity("T")->GetComponent<Terrain>();
    ASSERT_NE(t, nullptr);
    auto* mf = t->GetComponent<MeshFilter>();
    ASSERT_TRUE(mf && mf->mesh);
    EXPECT_NE(t->GetComponent<MeshRenderer>(), nullptr);
    // 20 cells a side in tiles of 16: 2 x 2 tiles, whose finest levels hold two facets a cell.
    ASSERT_EQ(mf->mesh->parts.size(), 4u);
    EXPECT_EQ(SurfaceTriangles(*mf->mesh, 0), 20 * 20 * 2);
    const Heightfield& f = t->heightfield();
    EXPECT_EQ(f.resolution, 21);
    EXPECT_NEAR(t->SampleHeight(Vec3(100 - 200, 0, 50 - 200)), f.At(0, 0) + 5, 1e-3);
    EXPECT_NEAR(t->SampleHeight(Vec3(100, 999, 50)), f.At(10, 10) + 5, 1e-3);
    // Colours follow the height: the highest facets are not the colour of the shore.
    TerrainColors c;
    EXPECT_EQ(TerrainColorAt(-5, 0, 100, c), c.seabed);
    EXPECT_EQ(TerrainColorAt(1, 0, 100, c), c.sand);
    EXPECT_EQ(TerrainColorAt(95, 0, 100, c), c.snow);
}

// The dome's rings left out are wholly below the dip where the sea fills the view, for a table of
// heights; where the sea cannot be counted on the whole dome stays.
TEST(SkyDome, LeavesOutOnlyTheRingsWhollyBelowWhereTheSeaFillsTheView) {
    const int seg = SkyDome::kSegments, rings = SkyDome::kRings;
    auto dome = BuildSkyDome(100.f, Color(1.f), Color(1.f), Color(1.f), seg, rings);
    const uint32_t all = static_cast<uint32_t>(dome->triangles.size());
    ASSERT_EQ(all, static_cast<uint32_t>(seg * rings * 6));
    const uint32_t band = static_cast<uint32_t>(seg * 6);
    struct Case {
        float height, far, reach;
        uint32_t bands; // drawn, from the top
    };
    const Case cases[] = {
        {10.f, 5000.f, 3000.f, 7},    // low: the rings down to the horizon and the one under it
        {1000.f, 5000.f, 3000.f, 8},  // the sea's edge 3000 m out is 18.4 degrees down
        {1000.f, 2000.f, 8000.f, 9},  // the far plane 2000 m away: 30 degrees down
        {2000.f, 5000.f, 3000.f, 9},  // 33.7 degrees down
        {3000.f, 5000.f, 1000.f, 11}, // a small sea: 71.6 degrees down
        {0.f, 5000.f, 3000.f, 12},    // at the water: all
        {-5.f, 5000.f, 3000.f, 12},   // under it: all
        {6000.f, 5000.f, 3000.f, 12}, // the sea beyond the far plane: all
        {10.f, 5000.f, 0.f, 12},      // no sea around: all
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "height " << c.height << " far " << c.far << " reach " << c.reach);
        const uint32_t n = SkyDomeIndexCount(seg, rings, c.height, c.far, c.reach);
        EXPECT_EQ(n, c.bands * band);
        if (n == all) continue;
        // Every point of what is left out lies below the dip; the rays there meet the sea within
        // the far plane and its reach.
        const float dip = std::max(std::asin(c.height / c.far), std::atan(c.height / c.reach));
        for (uint32_t i = n; i < all; ++i) {
            Vec3 v = dome->vertices[dome->triangles[i]] / 100.f;
            EXPECT_LT(std::asin(v.y), -dip) << "vertex " << i;
        }
    }
    // A slack (the dome off the eye) keeps more.
    EXPECT_GT(SkyDomeIndexCount(seg, rings, 1000.f, 5000.f, 3000.f, 0.3f), 8 * band);
}

// Which cameras and seas the dome trusts: the main camera above an enabled sea that hides what
// lies behind it; anything else draws the whole dome.
TEST(SkyDome, DrawsAllOfItselfUnlessTheMainCameraIsSurelyAboveAnOpaqueSea) {
    Engine engine;
    const char* scene = R"({"entities": [
      {"name": "Cam", "tag": "MainCamera", "position": [0, 300, 0], "components": [
        {"type": "Camera", "farClipPlane": 5000}]},
      {"name": "Other", "position": [0, 300, 0], "components": [{"type": "Camera", "farClipPlane": 5000}]},
      {"name": "Sky", "components": [{"type": "SkyDome", "radius": 4000}, {"type": "MeshRenderer"}]},
      {"name": "Sea", "components": [
        {"type": "Sea", "size": 6000, "cells": 16, "color": "#20508080", "bedColor": "#103040", "followCamera": true},
        {"type": "MeshRenderer", "material": {"shader": "Unlit"}}]}
    ]})";
    ASSERT_NE(engine.scenes().LoadSceneText("S", scene, LoadSceneMode::Single), nullptr);
    engine.RunFrames(1, 1.f / 30.f);
    auto* cam = FindEntity("Cam")->GetComponent<Camera>();
    auto* other = FindEntity("Other")->GetComponent<Camera>();
    auto* sky = FindEntity("Sky")->GetComponent<SkyDome>();
    auto* sea = FindEntity("Sea")->GetComponent<Sea>();
    ASSERT_TRUE(cam && other && sky && sea);
    ASSERT_EQ(Camera::main(), cam);
    // 300 m up, the sea 3000 m out: sure below 5.7 degrees down, so the rings down to the one
    // just under the horizon.
    const uint32_t band = SkyDome::kSegments * 6;
    EXPECT_EQ(sky->IndicesToDraw(*cam, true), 7 * band);
    EXPECT_EQ(sky->IndicesToDraw(*other, true), 0u) << "another camera";
    EXPECT_EQ(sky->IndicesToDraw(*cam, false), 0u) << "see-through water not drawn opaque over its bed";
    // The camera under the water, or the water gone.
    cam->transform().SetPosition(Vec3(0, -20, 0));
    engine.RunFrames(1, 1.f / 30.f);
    EXPECT_EQ(sky->IndicesToDraw(*cam, true), 0u) << "under the sea";
    cam->transform().SetPosition(Vec3(0, 300, 0));
    engine.RunFrames(1, 1.f / 30.f);
    EXPECT_EQ(sky->IndicesToDraw(*cam, true), 7 * band);
    sea->SetEnabled(false);
    EXPECT_EQ(sky->IndicesToDraw(*cam, true), 0u) << "no sea";
    sea->SetEnabled(true);
    // Out past the sea's edge (it follows no camera now): nothing is sure.
    sea->followCamera = false;
    cam->transform().SetPosition(Vec3(3100, 300, 0));
    engine.RunFrames(1, 1.f / 30.f);
    EXPECT_EQ(sky->IndicesToDraw(*cam, true), 0u) << "at the sea's edge";
}

TEST(Shapes, EveryShapeIsClosedFacesOutwardAndTakesItsSize) {
    ShapeParams p;
    for (const std::string& name : ShapeNames()) {
        auto m = BuildShape(name, p);
        ASSERT_NE(m, nullptr) << name;
        EXPECT_GT(m->triangleCount(), 4) << name;
        EXPECT_EQ(m->normals.size(), m->vertices.size());
        for (auto& n : m->normals) EXPECT_NEAR(glm::length(n), 1.f, 1e-3f) << name;
        EXPECT_GT(Volume(*m), 0.0) << name << " faces inward";
    }
    p.width = 2, p.height = 3, p.length = 4;
    EXPECT_NEAR(Volume(*BuildShape("box", p)), 24.0, 1e-3);
    p.radius = 1, p.length = 2, p.segments = 64;
    EXPECT_NEAR(Volume(*BuildShape("cylinder", p)), Mathf::PI * 2, 0.05);
    p.span = 12;
    EXPECT_NEAR(BuildShape("wing", p)->bounds().size().x, 12.f, 1e-3);
    p.length = 7;
    EXPECT_NEAR(BuildShape("fuselage", p)->bounds().size().z, 7.f, 1e-3);
    std::string err;
    EXPECT_EQ(BuildShape("saucer", p, &err), nullptr);
    EXPECT_NE(err.find("saucer"), std::string::npos);
}

TEST(Shapes, AFaceplateShowsThePictureOvalFacingMinusZ) {
    ShapeParams p;
    p.width = 0.3f, p.height = 0.4f, p.thickness = 0.1f, p.segments = 8;
    auto m = BuildShape("faceplate", p);
    ASSERT_NE(m, nullptr);
    EXPECT_NEAR(m->bounds().size().x, 0.3f, 1e-4);
    EXPECT_NEAR(m->bounds().size().y, 0.4f, 1e-4);
    EXPECT_NEAR(m->bounds().min.z, -0.1f, 1e-4) << "domed towards -z by its thickness";
    for (size_t i = 0; i < m->vertices.size(); ++i) {
        // The picture's (u, v) follows the position: (0.5, 0.5) in the middle, 0 and 1 at the rim.
        EXPECT_NEAR(m->uv[i].x, 0.5f + m->vertices[i].x / 0.3f, 1e-4);
        EXPECT_NEAR(m->uv[i].y, 0.5f + m->vertices[i].y / 0.4f, 1e-4);
    }
    EXPECT_LT(m->normals[0].z, -0.99f) << "the middle faces the viewer at -z";
}

TEST(Shapes, ProceduralMeshFromDataWithMirroring) {
    Engine engine;
    const char* scene = R"({"entities": [
      {"name": "Fin", "components": [{"type": "ProceduralMesh", "shape": "tail", "height": 2, "color": "#FF0000"}]},
      {"name": "Pair", "position": [0, 0, 0], "components": [
        {"type": "ProceduralMesh", "shape": "box", "width": 1, "height": 1, "length": 1, "mirrorX": true}]}]})";
    Scene* s = engine.scenes().LoadSceneText("S", scene, LoadSceneMode::Single);
    ASSERT_NE(s, nullptr);
    EXPECT_TRUE(s->issues().empty());
    auto* fin = FindEntity("Fin")->GetComponent<MeshFilter>();
    ASSERT_TRUE(fin && fin->mesh);
    EXPECT_NEAR(fin->mesh->bounds().max.y, 2.f, 1e-3);
    EXPECT_EQ(fin->mesh->colors[0], Color(1, 0, 0, 1));
    auto* pair = FindEntity("Pair")->GetComponent<ProceduralMesh>();
    EXPECT_EQ(pair->mesh()->triangleCount(), 24);
    EXPECT_GT(Volume(*pair->mesh()), 0.0) << "the mirrored half keeps its faces outward";
}

} // namespace
} // namespace vel

TEST(FontAtlas, EveryGlyphOfSmallTextIsPacked) {
    // Small sizes bake with oversampling; the atlas must still hold every glyph.
    for (const char* name : {"DejaVuSans", "DejaVuSans-Bold"}) {
        auto font = vel::Font::Get(name);
        ASSERT_NE(font, nullptr) << name;
        for (int px : {12, 20, 24}) {
            vel::TextSettings s;
            s.fontSize = px;
            vel::TextLayout layout = font->Layout("FIRE regular 0123", s);
            int visible = 0;
            for (auto& g : layout.glyphs)
                if (g.codepoint != ' ') {
                    EXPECT_GT(g.max.x - g.min.x, 0.f) << name << " " << px << " px: '" << char(g.codepoint) << "'";
                    EXPECT_GT(g.uvMax.x - g.uvMin.x, 0.f);
                    ++visible;
                }
            EXPECT_EQ(visible, 15) << name << " " << px << " px";
        }
    }
}

TEST(FontAtlas, HoldsTheGlyphsDrawnInOneChannelAndKeepsThemWhereTheyAreWhenItGrows) {
    auto font = vel::Font::Get("DejaVuSans-Bold");
    ASSERT_NE(font, nullptr);
    const int px = 150; // a size nothing else in this test program draws
    vel::TextSettings s;
    s.fontSize = px;
    vel::TextLayout title = font->Layout("VELTRANE", s);
    const vel::Texture* atlas = font->Atlas(px);
    ASSERT_NE(atlas, nullptr);
    EXPECT_EQ(atlas->channels(), 1);
    const int before = atlas->width();
    EXPECT_LE(before, 1024) << "eight glyphs need no room for every glyph of the font";
    const uint64_t generation = font->generation();

    std::string every;
    for (char c = '!'; c <= '~'; ++c) every += c;
    (void)font->Layout(every, s);
    EXPECT_GT(atlas->width(), before) << "the atlas grew for the rest";
    EXPECT_GT(font->generation(), generation) << "and says so to layouts made before";

    // Made again, the title's glyphs sit at the same pixels of the grown atlas, drawn.
    vel::TextLayout again = font->Layout("VELTRANE", s);
    ASSERT_EQ(again.glyphs.size(), title.glyphs.size());
    for (size_t i = 0; i < title.glyphs.size(); ++i) {
        SCOPED_TRACE(static_cast<char>(title.glyphs[i].codepoint));
        EXPECT_NEAR(again.glyphs[i].uvMin.x * atlas->width(), title.glyphs[i].uvMin.x * before, 1e-2);
        EXPECT_NEAR((1.f - again.glyphs[i].uvMax.y) * atlas->height(), (1.f - title.glyphs[i].uvMax.y) * before, 1e-2);
        // Somewhere inside the glyph's box the atlas is covered.
        const auto& g = again.glyphs[i];
        float most = 0.f;
        for (int k = 1; k < 8; ++k) {
            float u = g.uvMin.x + (g.uvMax.x - g.uvMin.x) * k / 8.f, v = g.uvMin.y + (g.uvMax.y - g.uvMin.y) * 0.5f;
            most = std::max(most, atlas->GetPixel(static_cast<int>(u * atlas->width()), static_cast<int>(v * atlas->height())).a);
        }
        EXPECT_GT(most, 0.5f);
    }
}
