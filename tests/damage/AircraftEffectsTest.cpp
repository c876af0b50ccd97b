// How an aircraft's engine is heard and seen: the engine sound's pitch glide measured in the
// mixed output, the afterburner swap, the heat shimmer and graphics quality, the glow pulse,
// the propeller's disc and the exhaust's rate.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>

#include "damage/AircraftEffects.h"
#include "flight/PlaneParameters.h"
#include "flight/SimpleFlight.h"
#include "platform/audio/AudioManager.h"
#include "platform/core/Log.h"
#include "platform/core/Time.h"
#include "platform/render/Components.h"
#include "platform/render/Effects.h"
#include "platform/render/Quality.h"
#include "support/TestWorld.h"

namespace vel {
namespace {

// Before the first OpenAL call: a machine with no sound card opens OpenAL's null output.
[[maybe_unused]] const bool kNullDriver = (setenv("ALSOFT_DRIVERS", "null", 0), true);

// The engine's response follows the throttle within a frame, so a throttle step is an
// engine-response step of the same size.
struct EffectsWorld : TestWorld {
    SOplaneParameters params;
    explicit EffectsWorld(TestWorldConfig c = {}) : TestWorld(c) {
        params.topSpeed = 200;
        params.ToStallSpeed = 0;
        params.engineResponsivenes = 1.f / frameTime();
    }
    // An aircraft whose components are added by `fit` before its flight model looks for them.
    template <class Fit>
    Entity* MakeAircraft(Fit fit, float throttle) {
        Entity* e = Entity::Create("Aircraft");
        e->SetActive(false); // brought to life once its parts are fitted
        e->transform().SetPosition(Vec3(0, 0, 5)); // ahead of the listener at the origin
        input = e->AddComponent<AircraftInput>();
        input->throttleInput = throttle;
        fit(*e);
        flight = e->AddComponent<SimpleFlight>();
        flight->planeParameters = &params;
        e->SetActive(true);
        return e;
    }
    AircraftInput* input = nullptr;
    SimpleFlight* flight = nullptr;
};

// Frequency of the dominant tone in the left channel of interleaved stereo, from the rising
// zero crossings.
double Frequency(const std::vector<float>& stereo, int rate) {
    std::vector<double> at;
    for (size_t i = 1; i < stereo.size() / 2; ++i) {
        const float a = stereo[2 * (i - 1)], b = stereo[2 * i];
        if (a < 0.f && b >= 0.f) at.push_back(static_cast<double>(i - 1) + a / (a - b));
    }
    if (at.size() < 3) return 0.0;
    return (at.size() - 1) / ((at.back() - at.front()) / rate);
}

TEST(AircraftSound, ThrottleFromHalfToSixTenthsRaisesTheHeardPitchByATenthOverATenthOfASecond) {
    EffectsWorld w({.dt = 0.01f});
    AudioConfig config;
    config.output = AudioConfig::Output::Loopback;
    config.preloadBuiltins = false;
    config.captureSeconds = 30.f;
    AudioManager audio(w.engine, config);
    ASSERT_TRUE(audio.RegisterClip("Sine441", SoundSynth::Sine(441.f, 1.f, 0.5f)));
    SoundGroupDef engineGroup;
    engineGroup.variations = {SoundVariation{"Sine441"}};
    engineGroup.loop = true;
    audio.RegisterGroup("Engine", engineGroup);

    LogCapture log;
    AircraftSoundController* sound = nullptr;
    w.MakeAircraft([&](Entity& e) {
        sound = e.AddComponent<AircraftSoundController>();
        sound->engineSound2play = "Engine";
    }, 0.5f);
    w.RunFrames(20);
    EXPECT_FALSE(log.Contains("AircraftSoundController not found"));
    ASSERT_TRUE(sound->engineSoundHandle);
    EXPECT_FLOAT_EQ(sound->engineSoundOriginalPitch, 1.f);
    // The flight model's first report is the step from rest, 0 to 0.5: the pitch rides on it.
    EXPECT_NEAR(sound->engineSoundHandle.Pitch(), 1.5f, 1e-4f);
    const int rate = audio.outputRate();
    (void)audio.TakeCapture();
    w.RunFrames(20);
    EXPECT_NEAR(Frequency(audio.TakeCapture(), rate), 441.0 * 1.5, 3.0);

    w.input->throttleInput = 0.6f;
    w.Frame(); // the response steps by 0.1 and the glide starts at the end of this frame
    w.RunFrames(5);
    EXPECT_NEAR(sound->engineSoundHandle.Pitch(), 1.55f, 1e-3f) << "half way after 0.05 s";
    w.RunFrames(5);
    EXPECT_NEAR(sound->engineSoundHandle.Pitch(), 1.6f, 1e-4f);
    (void)audio.TakeCapture();
    w.RunFrames(20);
    EXPECT_NEAR(Frequency(audio.TakeCapture(), rate), 441.0 * 1.6, 3.0) << "heard in the mixed output";

    // A stopped engine sound starts again at its first pitch with the next change.
    ASSERT_TRUE(sound->engineSoundHandle.Stop());
    w.input->throttleInput = 0.7f;
    w.RunFrames(2);
    ASSERT_TRUE(sound->engineSoundHandle.IsPlaying());
    EXPECT_FLOAT_EQ(sound->engineSoundHandle.Pitch(), 1.f);

    // A one-shot at a point, and nothing for an empty name.
    const size_t voices = audio.Voices().size();
    sound->PlaySound("", Vec3(0.f));
    EXPECT_EQ(audio.Voices().size(), voices);
    sound->PlaySound("Engine", Vec3(3, 0, 0));
    EXPECT_EQ(audio.Voices().size(), voices + 1);

    sound->entity().SetActive(false);
    EXPECT_FALSE(audio.IsPlaying("Engine") && sound->engineSoundHandle.IsPlaying()) << "stopped when disabled";
}

// A jet with its shimmer and flames: 0.9 afterburner threshold, shimmer speed 2..10 m/s.
struct Jet {
    Entity* aircraft = nullptr;
    AircraftVFXController* vfx = nullptr;
    Entity* shimmer = nullptr;
    Entity* flame = nullptr;
    ParticleSystem* shimmerFx() const { return shimmer->GetComponent<ParticleSystem>(); }
};

Jet MakeJet(EffectsWorld& w, float throttle) {
    w.params.hasAfterburner = true;
    w.params.afterburnerThreshold = 0.9f;
    Jet j;
    j.aircraft = w.MakeAircraft([&](Entity& e) {
        j.shimmer = Entity::Create("Shimmer", &e);
        j.shimmer->AddComponent<ParticleSystem>();
        j.flame = Entity::Create("Flame", &e);
        Entity* glow = Entity::Create("Nozzle", &e);
        auto* glowRenderer = glow->AddComponent<MeshRenderer>();
        glowRenderer->GetMaterial().emission = Color(1.f, 0.5f, 0.f, 1.f);
        j.vfx = e.AddComponent<AircraftVFXController>();
        j.vfx->heatDistortionObjs = {Ref<Entity>(j.shimmer)};
        j.vfx->afterburnerObjs = {Ref<Entity>(j.flame)};
        j.vfx->minHeatDistSpeed = 2;
        j.vfx->maxHeatDistSpeed = 10;
        j.vfx->engineGlowRenderer = glowRenderer;
        j.vfx->minEmissive = 0.2f;
        j.vfx->maxEmissive = 1.f;
    }, throttle);
    return j;
}

class QualityLevel : public ::testing::Test {
protected:
    void SetUp() override { saved_ = QualitySettings::GetQualityLevel(); }
    void TearDown() override { QualitySettings::SetQualityLevel(saved_); }
    int saved_ = 0;
};

using AircraftVfx = QualityLevel;

TEST_F(AircraftVfx, TheAfterburnerShowsJustAboveItsThresholdAndTheShimmerAtIt) {
    ASSERT_FALSE(QualitySettings::IsLowEnd(QualitySettings::GetQualityLevel())) << "the desktop default shows all";
    struct Case {
        float engine;
        bool afterburner;
        float shimmerSpeed; // max(2, 10 x engine)
    } cases[] = {{0.1f, false, 2.f}, {0.5f, false, 5.f}, {0.9f, false, 9.f}, {0.95f, true, 9.5f}, {1.f, true, 10.f}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.engine);
        EffectsWorld w;
        LogCapture log;
        Jet jet = MakeJet(w, 0.3f);
        w.RunFrames(2);
        EXPECT_FALSE(log.Contains("AircraftVFXController not found"));
        w.input->throttleInput = c.engine;
        w.RunFrames(2);
        EXPECT_EQ(jet.flame->activeSelf(), c.afterburner);
        EXPECT_EQ(jet.shimmer->activeSelf(), !c.afterburner);
        EXPECT_FLOAT_EQ(jet.shimmerFx()->startSpeed, c.shimmerSpeed);
    }
}

TEST_F(AircraftVfx, LowQualityKeepsTheShimmerOffWhateverTheThrottleAndHigherBringsItBack) {
    int lowest = -1, lowestFull = -1;
    for (int i = 0; i < static_cast<int>(QualitySettings::levels().size()); ++i) {
        if (QualitySettings::IsLowEnd(i)) lowest = i;
        else if (lowestFull < 0) lowestFull = i;
    }
    ASSERT_GE(lowest, 0);
    ASSERT_GT(lowestFull, lowest);
    QualitySettings::SetQualityLevel(lowest);
    EffectsWorld w;
    Jet jet = MakeJet(w, 0.3f);
    w.RunFrames(2);
    EXPECT_FALSE(jet.shimmer->activeSelf()) << "off from the start";
    for (float throttle : {0.95f, 0.5f}) {
        w.input->throttleInput = throttle;
        w.RunFrames(2);
        EXPECT_FALSE(jet.shimmer->activeSelf()) << throttle;
    }
    EXPECT_FALSE(jet.flame->activeSelf());

    QualitySettings::SetQualityLevel(lowestFull);
    w.Frame();
    EXPECT_TRUE(jet.shimmer->activeSelf());
    EXPECT_TRUE(jet.shimmerFx()->isPlaying());
    QualitySettings::SetQualityLevel(lowest);
    EXPECT_FALSE(jet.shimmerFx()->isPlaying()) << "paused and cleared";
    EXPECT_EQ(jet.shimmerFx()->particleCount(), 0);
}

TEST_F(AircraftVfx, TheGlowPulsesInGammaSpaceBetweenItsLimits) {
    EffectsWorld w;
    Jet jet = MakeJet(w, 0.3f);
    w.Frame();
    // Ping-pong over 0.8: 0 at t 0, 0.4 at t 0.4, 0.8 at t 0.8, 0.4 again at t 1.2.
    struct Case {
        double time;
        float linear;
    } cases[] = {{0.0, 0.2f}, {0.4, 0.6f}, {0.8, 1.f}, {1.2, 0.6f}, {1.6, 0.2f}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.time);
        const float gamma = c.linear <= 0.0031308f ? 12.92f * c.linear : 1.055f * std::pow(c.linear, 1 / 2.4f) - 0.055f;
        EXPECT_NEAR(jet.vfx->GlowFactor(c.time), gamma, 1e-4f);
    }
    EXPECT_NEAR(jet.vfx->GlowFactor(0.4), 0.7977f, 1e-3f) << "0.6 in linear light reads brighter in gamma";
    const float k = jet.vfx->GlowFactor(Time::time());
    EXPECT_NEAR(jet.vfx->engineGlowMaterial->emission.g, 0.5f * k, 1e-5f) << "the base colour scaled";
}

TEST(SimplePropeller, TheDiscShowsAboveAFifthOfTheEngineAndNeitherShowsAtExactlyAFifth) {
    struct Case {
        float engine;
        bool blades, disc;
        float turnsPerSecond; // clamp(maxRPM x e x factor, minRPM, maxRPM), 40 and 2
    } cases[] = {{0.1f, true, false, 4.f}, {0.2f, false, false, 8.f}, {0.5f, false, true, 2.f}, {1.f, false, true, 2.f}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.engine);
        EffectsWorld w;
        Entity* spinner = nullptr;
        SimplePropeller* prop = nullptr;
        w.MakeAircraft([&](Entity& e) {
            spinner = Entity::Create("Spinner", &e);
            Entity* blades = Entity::Create("Blades", spinner);
            Entity* disc = Entity::Create("Disc", spinner);
            prop = spinner->AddComponent<SimplePropeller>();
            prop->prop = &blades->transform();
            prop->disc = &disc->transform();
            prop->maxRPM = 40;
            prop->minRPM = 2;
            prop->rotAxis = Vec3(0, 0, 1);
        }, c.engine);
        w.Frame();
        EXPECT_FALSE(prop->disc->entity().activeSelf()) << "hidden before the first frame";
        w.Frame();
        EXPECT_FLOAT_EQ(prop->e, c.engine);
        EXPECT_EQ(prop->prop->entity().activeSelf(), c.blades);
        EXPECT_EQ(prop->disc->entity().activeSelf(), c.disc);
        const float before = spinner->transform().localEulerAngles().z;
        w.Frame();
        const float turned = Mathf::DeltaAngle(before, spinner->transform().localEulerAngles().z);
        EXPECT_NEAR(turned, c.turnsPerSecond * 360.f * w.frameTime(), 0.05f);
    }
}

TEST(SimpleExhaust, RateIsTheEngineClampedToItsLowestFractionTimesTheSystemsOwnRate) {
    struct Case {
        float engine;
        float rate; // clamp(engine, 0.25, 1) x 40
    } cases[] = {{0.f, 10.f}, {0.1f, 10.f}, {0.5f, 20.f}, {1.f, 40.f}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.engine);
        EffectsWorld w;
        SimpleExhaust* exhaust = nullptr;
        ParticleSystem* ps = nullptr;
        w.MakeAircraft([&](Entity& e) {
            Entity* pipe = Entity::Create("Exhaust", &e);
            ps = pipe->AddComponent<ParticleSystem>();
            ps->emissionRate = 40;
            exhaust = pipe->AddComponent<SimpleExhaust>();
            exhaust->minRate = 0.25f;
        }, c.engine);
        w.RunFrames(3);
        EXPECT_FLOAT_EQ(exhaust->maxRate, 40.f);
        EXPECT_FLOAT_EQ(ps->emissionRate, c.rate);
    }
}

} // namespace
} // namespace vel
