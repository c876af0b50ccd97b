// Particles, trails, lines, 3D text and quality presets.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "platform/core/Engine.h"
#include "platform/core/Scene.h"
#include "platform/render/Camera.h"
#include "platform/render/DrawList.h"
#include "platform/render/Effects.h"
#include "platform/render/Quality.h"

namespace vel {
namespace {

// Each test builds its own Engine and scene, sets fields on freshly added components and reads
// their state back. Checks that depend on time step the engine in frames of 0.02 s, so the
// expected counts follow from rate times time. Drawing is checked without a renderer: Collect
// takes a camera and fills a DrawSink, whose mesh is then inspected. The scene has to be created
// or loaded before entities go into it. Quality levels belong to the whole process rather than to
// an engine, so the test that changes them puts the old level back.
constexpr float kDt = 0.02f;

// An emitter standing still at 50 particles a second, which is one a frame at kDt. With a lifetime
// of 1 s nothing dies during the first 50 frames, so early counts are simply the number emitted.
// The fixed seed keeps runs repeatable.
struct ParticleFixture : ::testing::Test {
    Engine engine;
    ParticleSystem* ps = nullptr;
    void SetUp() override {
        engine.scenes().CreateScene("T");
        Entity* e = Entity::Create("Emitter");
        ps = e->AddComponent<ParticleSystem>();
        ps->emissionRate = 50;
        ps->startLifetime = 1;
        ps->startSpeed = 0;
        ps->randomSeed = 7;
    }
};

TEST_F(ParticleFixture, EmitsAtItsRateAndStopLetsTheLiveOnesFinish) {
    // 25 frames of 0.02 s at 50 a second give 25 particles, none old enough to die; the tolerance
    // of 1 allows for how the first frame is counted.
    engine.RunFrames(25, kDt); // half a second
    EXPECT_NEAR(ps->particleCount(), 25, 1);
    EXPECT_TRUE(ps->isPlaying());
    EXPECT_TRUE(ps->isEmitting());
    ps->Stop();
    int atStop = ps->particleCount();
    // 0.7 s more brings the clock to 1.2 s, so those born in the first 0.2 s are gone: about 10 of
    // 25 have died and 15 remain.
    engine.RunFrames(35, kDt);
    EXPECT_LT(ps->particleCount(), atStop) << "no new ones, the old ones age out";
    EXPECT_GT(ps->particleCount(), 0) << "the live ones finish their lifetime";
    EXPECT_FALSE(ps->isEmitting());
    // Stopped means neither emitting nor holding live particles, so it stays false while the last
    // ones age.
    EXPECT_FALSE(ps->isStopped());
    // The youngest particle was born near 0.5 s and dies near 1.5 s; the clock now reaches 2.2 s.
    engine.RunFrames(50, kDt);
    EXPECT_EQ(ps->particleCount(), 0);
    EXPECT_TRUE(ps->isStopped());
    EXPECT_FALSE(ps->IsAlive());
    ps->Play();
    engine.RunFrames(5, kDt);
    EXPECT_GT(ps->particleCount(), 0);
}

TEST_F(ParticleFixture, PauseFreezesAndClearEmpties) {
    engine.RunFrames(10, kDt);
    ps->Pause();
    int n = ps->particleCount();
    // The count alone would not show that ageing stopped, so the age of one particle is kept too.
    // Ten frames have emitted by now, so front() has something to return.
    float age = ps->particles().front().age;
    engine.RunFrames(20, kDt);
    EXPECT_TRUE(ps->isPaused());
    EXPECT_EQ(ps->particleCount(), n);
    EXPECT_FLOAT_EQ(ps->particles().front().age, age);
    ps->Play();
    // The oldest particle is only about 0.2 s into its 1 s life, so front() is still the same
    // particle and its age can be compared.
    engine.RunFrames(1, kDt);
    EXPECT_GT(ps->particles().front().age, age);
    ps->Clear();
    EXPECT_EQ(ps->particleCount(), 0);
    EXPECT_TRUE(ps->isPlaying()) << "clearing does not stop emission";
}

TEST(Particles, PrewarmStartsFullAndChildrenFollowPlayAndStop) {
    Engine engine;
    const char* scene = R"({"entities": [{"name": "Fire", "components": [
        {"type": "ParticleSystem", "emissionRate": 40, "startLifetime": 2, "duration": 3, "prewarm": true,
         "randomSeed": 3}],
      "children": [{"name": "Smoke", "components": [
        {"type": "ParticleSystem", "emissionRate": 10, "startLifetime": 5, "playOnAwake": false, "randomSeed": 4}]}]}]})";
    Scene* s = engine.scenes().LoadSceneText("S", scene, LoadSceneMode::Single);
    ASSERT_TRUE(s && s->issues().empty());
    // A single frame at 40 a second would emit less than one particle, so the 80 expected below
    // (40 a second times 2 s of lifetime) can only come from prewarming.
    engine.Frame(kDt);
    auto* fire = FindEntity("Fire")->GetComponent<ParticleSystem>();
    auto* smoke = FindEntity("Fire/Smoke")->GetComponent<ParticleSystem>();
    EXPECT_NEAR(fire->particleCount(), 80, 4) << "a full lifetime's worth at once";
    EXPECT_FALSE(smoke->isPlaying());
    fire->Play(); // already playing; starts the child
    // 0.2 s at 10 a second gives the child about two particles. They live 5 s, so the empty count
    // at the end comes from the parent's Clear and not from age.
    engine.RunFrames(10, kDt);
    EXPECT_TRUE(smoke->isEmitting());
    fire->Stop();
    EXPECT_FALSE(fire->isEmitting());
    EXPECT_FALSE(smoke->isEmitting());
    fire->Clear();
    EXPECT_EQ(smoke->particleCount(), 0);
}

TEST(Particles, WorldSpaceParticlesStayBehindLocalOnesMoveAlong) {
    Engine engine;
    engine.scenes().CreateScene("T");
    ParticleSystem* sys[2];
    // Index 0 is the local system and index 1 the world one. Each bursts a single particle with no
    // speed of its own, so any movement comes from the emitter.
    for (int i = 0; i < 2; ++i) {
        Entity* e = Entity::Create(i ? "World" : "Local");
        sys[i] = e->AddComponent<ParticleSystem>();
        sys[i]->simulationSpace = i ? SimulationSpace::World : SimulationSpace::Local;
        sys[i]->startSpeed = 0;
        sys[i]->emissionRate = 0;
        sys[i]->burstCount = 1;
        sys[i]->startLifetime = 10;
    }
    engine.Frame(kDt);
    for (auto* s : sys) {
        ASSERT_EQ(s->particleCount(), 1);
        s->transform().SetPosition(Vec3(10, 0, 0));
    }
    engine.Frame(kDt);
    // A local particle's position is relative to its emitter and needs the transform to become a
    // world position; a world-space particle's position is one already.
    Vec3 local = sys[0]->transform().TransformPoint(sys[0]->particles()[0].position);
    Vec3 world = sys[1]->particles()[0].position;
    EXPECT_NEAR(local.x, 10.f, 1e-4);
    EXPECT_NEAR(world.x, 0.f, 1e-4);
}

TEST(Particles, AFastWorldSpaceEmitterSpreadsEachStepsParticlesAlongItsPathButNotAcrossAJump) {
    // The move is made between two steps, and gapAtMost bounds the widest space between
    // neighbouring particles along x. Ten particles spread over 10 m lie 1 m apart, hence 1.01;
    // after the 200 m jump the old and new groups stay 200 m apart, hence 201.
    struct Case { const char* name; float move; float gapAtMost; };
    const Case cases[] = {{"10 m a step: a line", 10, 1.01f}, {"a 200 m jump: a reused emitter's new place", 200, 201}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Engine engine;
        engine.scenes().CreateScene("T");
        auto* ps = Entity::Create("Missile")->AddComponent<ParticleSystem>();
        ps->simulationSpace = SimulationSpace::World;
        ps->startSpeed = 0;
        ps->startLifetime = 10;
        // 10 / 0.02 is 500 a second, and 500 times 0.02 s is 10 in each step.
        ps->emissionRate = 10 / kDt; // ten a step
        engine.Frame(kDt);
        ASSERT_EQ(ps->particleCount(), 10);
        for (const Particle& p : ps->particles()) EXPECT_NEAR(p.position.x, 0, 1e-4) << "nowhere to come from yet";
        ps->transform().SetPosition(Vec3(c.move, 0, 0));
        engine.Frame(kDt);
        ASSERT_EQ(ps->particleCount(), 20);
        std::vector<float> xs;
        for (const Particle& p : ps->particles()) xs.push_back(p.position.x);
        // Sorting makes the widest gap independent of the order in which the system stores its
        // particles.
        std::sort(xs.begin(), xs.end());
        float gap = 0;
        for (size_t i = 1; i < xs.size(); ++i) gap = std::max(gap, xs[i] - xs[i - 1]);
        EXPECT_NEAR(xs.back(), c.move, 1e-3) << "the newest at the emitter";
        EXPECT_LE(gap, c.gapAtMost);
        // The lower bound shows that the particles really are spread, or really are not: at least
        // 0.99 m for the line, and nearly the whole distance for the jump. The 50 merely tells the
        // two cases apart.
        EXPECT_GE(gap, c.move > 50 ? c.move - 1e-3f : 0.99f);
    }
}

TEST(Particles, ColourOverLifetimeReachesTheBillboards) {
    Engine engine;
    engine.scenes().CreateScene("T");
    Entity* camE = Entity::Create("Cam");
    camE->transform().SetPosition(Vec3(0, 0, -10));
    auto* cam = camE->AddComponent<Camera>();
    auto* ps = Entity::Create("P")->AddComponent<ParticleSystem>();
    ps->emissionRate = 0;
    ps->burstCount = 2;
    ps->startLifetime = 1;
    ps->colorOverLifetimeEnabled = true; // white to transparent by default
    // 26 frames are 0.52 s, about half of the 1 s life, so alpha fading from 1 to 0 should be near
    // 0.5.
    engine.RunFrames(26, kDt);
    DrawSink sink;
    ps->Collect(*cam, sink);
    ASSERT_EQ(sink.items.size(), 1u);
    const Mesh& m = *sink.items[0].mesh;
    // Two particles at four vertices each; the fade is carried in the vertex colours.
    EXPECT_EQ(m.vertexCount(), 8);
    EXPECT_NEAR(m.colors[0].a, 0.5f, 0.05f);
}

// The billboards are written into the same mesh each frame: as the count grows and shrinks, every
// particle keeps one quad of its own, centred on it and facing the camera, and no index points
// past the vertices.
TEST(Particles, TheReusedBillboardMeshFollowsTheCountUpAndDown) {
    Engine engine;
    engine.scenes().CreateScene("T");
    Entity* camE = Entity::Create("Cam");
    camE->transform().SetPosition(Vec3(0, 0, -10));
    auto* cam = camE->AddComponent<Camera>();
    auto* ps = Entity::Create("P")->AddComponent<ParticleSystem>();
    ps->emissionRate = 0;
    ps->startLifetime = 5;
    ps->startSpeed = 1;
    ps->startSize = 2;
    ps->randomSeed = 3;
    engine.Frame(kDt);
    // The counts grow, shrink, repeat and then pass the earlier maximum of 7, so the mesh is both
    // cut down and enlarged after use.
    for (int n : {3, 7, 2, 2, 9}) {
        SCOPED_TRACE(n);
        // Emit adds to what is there, so clearing first is what makes the count exactly n. The 5 s
        // lifetime keeps them all alive through the frame that follows.
        ps->Clear();
        ps->Emit(n);
        engine.Frame(kDt);
        DrawSink sink;
        ps->Collect(*cam, sink);
        ASSERT_EQ(sink.items.size(), 1u);
        const Mesh& m = *sink.items[0].mesh;
        ASSERT_EQ(m.vertexCount(), 4 * n);
        ASSERT_EQ(m.triangleCount(), 2 * n);
        // After going from 7 particles to 2 there are 8 vertices, while indices left over from
        // before would reach 27.
        for (uint32_t i : m.triangles) ASSERT_LT(i, m.vertices.size());
        for (int q = 0; q < n; ++q) {
            // Corners 0 and 2 lie diagonally opposite, so their midpoint is the quad's centre. The
            // emitter sits unrotated at the origin, so particle positions compare directly with
            // mesh positions.
            Vec3 centre = (m.vertices[q * 4] + m.vertices[q * 4 + 2]) * 0.5f;
            EXPECT_LT(glm::distance(centre, ps->particles()[q].position), 1e-4f);
            EXPECT_NEAR(glm::distance(m.vertices[q * 4], m.vertices[q * 4 + 1]), 2.f, 1e-3f);
            EXPECT_EQ(m.uv[q * 4 + 2], Vec2(1, 1));
            // Quad q owns vertices 4q to 4q + 3, so dividing an index by 4 gives q back: for q =
            // 2, the indices 8 to 11 all give 2.
            for (int k = 0; k < 6; ++k) EXPECT_EQ(m.triangles[q * 6 + k] / 4, static_cast<uint32_t>(q));
        }
        // Bounds kept from an earlier, smaller set could leave out the newest particles.
        EXPECT_TRUE(m.bounds().Contains(ps->particles()[n - 1].position));
    }
}

TEST(TrailsAndLines, TrailsKeepTheirTimeAndLinesTheirPoints) {
    Engine engine;
    engine.scenes().CreateScene("T");
    Entity* camE = Entity::Create("Cam");
    camE->transform().SetPosition(Vec3(0, 50, 0));
    // Pitched by 90 degrees, the camera looks straight down on the ground plane where the trail
    // and the line lie.
    camE->transform().SetEulerAngles(Vec3(90, 0, 0));
    auto* cam = camE->AddComponent<Camera>();
    Entity* mover = Entity::Create("Mover");
    auto* trail = mover->AddComponent<TrailRenderer>();
    trail->time = 0.5f;
    trail->minVertexDistance = 0.1f;
    for (int i = 0; i < 50; ++i) {
        // One metre a frame is well over minVertexDistance, so each frame leaves a point.
        mover->transform().SetPosition(Vec3(i * 1.f, 0, 0));
        engine.Frame(kDt);
    }
    // Half a second at 50 frames a second: about 25 points, the oldest 25 m behind.
    EXPECT_NEAR(trail->positionCount(), 26, 2);
    // Position 0 is the oldest point. The mover ends at x = 49, and 25 m back from there is 24.
    EXPECT_NEAR(trail->GetPosition(0).x, 24.f, 2.f);
    DrawSink sink;
    trail->Collect(*cam, sink);
    ASSERT_EQ(sink.items.size(), 1u);
    EXPECT_EQ(sink.items[0].mesh->vertexCount(), trail->positionCount() * 2);
    trail->Clear();
    EXPECT_EQ(trail->positionCount(), 0);

    auto* line = Entity::Create("Line")->AddComponent<LineRenderer>();
    line->SetPositions({Vec3(0.f), Vec3(10, 0, 0), Vec3(10, 0, 10)});
    // Closing the loop adds a third segment to the two between the points; at two triangles a
    // segment that makes 6 instead of 4.
    line->loop = true;
    DrawSink lines;
    line->Collect(*cam, lines);
    ASSERT_EQ(lines.items.size(), 1u);
    EXPECT_EQ(lines.items[0].mesh->triangleCount(), 6);
    // The ribbon reaches half its width beyond the points on each side, so the 10 m span grows by
    // one full width.
    EXPECT_NEAR(lines.items[0].mesh->bounds().size().x, 10.f + line->startWidth, 0.2f);
}

TEST(TextMeshes, LaysOutGlyphsWithTheirColoursAroundTheAnchor) {
    Engine engine;
    engine.scenes().CreateScene("T");
    auto* tm = Entity::Create("Label")->AddComponent<TextMesh>();
    tm->text = "AB <color=red>CD</color>";
    tm->anchor = TextAnchor::MiddleCenter;
    const TextLayout& l = tm->layout();
    // Neither the tags nor the space yield a glyph, so C is glyph 2, the first one inside the red
    // tag.
    ASSERT_EQ(l.glyphs.size(), 4u);
    EXPECT_EQ(l.glyphs[2].color, Color(1, 0, 0, 1));
    EXPECT_EQ(l.glyphs[0].color, Color(1.f));
    Entity* camE = Entity::Create("Cam");
    camE->transform().SetPosition(Vec3(0, 0, -5));
    DrawSink sink;
    tm->Collect(*camE->AddComponent<Camera>(), sink);
    ASSERT_EQ(sink.items.size(), 1u);
    const MeshBounds& b = sink.items[0].mesh->bounds();
    // The label stands at the origin, so centring on the anchor puts the middle of the mesh there
    // too.
    EXPECT_NEAR(b.center().x, 0.f, 0.05f);
    EXPECT_NEAR(b.center().y, 0.f, 0.05f);
    EXPECT_GT(b.size().x, b.size().y);
}

TEST(Quality, FourNamedLevelsSteppedUpAndDown) {
    auto names = QualitySettings::names();
    ASSERT_GE(names.size(), 4u);
    EXPECT_EQ(names.front(), "Low");
    EXPECT_EQ(names.back(), "Ultra");
    int changes = 0;
    int sub = QualitySettings::changed().Subscribe([&](int) { ++changes; });
    int saved = QualitySettings::GetQualityLevel();
    QualitySettings::SetQualityLevel(0);
    // Already at the lowest level, so this neither moves nor notifies; stepping up from the top
    // below behaves the same way.
    QualitySettings::DecreaseLevel();
    EXPECT_EQ(QualitySettings::currentName(), "Low");
    QualitySettings::IncreaseLevel();
    EXPECT_EQ(QualitySettings::currentName(), "Medium");
    EXPECT_TRUE(QualitySettings::SetQualityLevel(std::string("Ultra")));
    QualitySettings::IncreaseLevel();
    EXPECT_EQ(QualitySettings::GetQualityLevel(), static_cast<int>(names.size()) - 1);
    EXPECT_FALSE(QualitySettings::SetQualityLevel(std::string("Cinematic")));
    // The changes are to Low, Medium and Ultra. Starting at Low makes the first one no change,
    // leaving 2. Clamped steps and the unknown name count nothing.
    EXPECT_EQ(changes, 3 - (saved == 0 ? 1 : 0));

    // The particle budget follows the level.
    Engine engine;
    engine.scenes().CreateScene("T");
    auto* ps = Entity::Create("P")->AddComponent<ParticleSystem>();
    ps->maxParticles = 100;
    ps->emissionRate = 0;
    QualitySettings::SetQualityLevel(std::string("Low"));
    // Asking for far more than maxParticles makes the cap decide the count: 100 scaled by the
    // level's budget and rounded down.
    ps->Emit(1000);
    EXPECT_EQ(ps->particleCount(), static_cast<int>(100 * QualitySettings::current().particleBudget));
    QualitySettings::SetQualityLevel(saved);
    // The callback writes to the local variable changes, so it has to be gone before the test
    // returns.
    QualitySettings::changed().Unsubscribe(sub);
}

} // namespace
} // namespace vel
