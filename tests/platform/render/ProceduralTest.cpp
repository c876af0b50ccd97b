// Terrain from a seed, its height grid, and the parametric shapes.
#include <gtest/gtest.h>

#include "platform/core/Engine.h"
#include "platform/core/Scene.h"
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
    EXPECT_EQ(mf->mesh->triangleCount(), 20 * 20 * 2);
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
