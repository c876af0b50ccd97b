// Playing groups: handles, pitch glides, variations, clip ends, voice limits, devices.
#include "AudioTestUtil.h"

namespace vel {
namespace {

using namespace audiotest;

// AudioFixture supplies the engine and the preferences store but starts no manager, so each test
// calls StartAudio before anything else that reaches through the audio pointer, such as Tone, Info
// or RegisterGroup.
class AudioManagerTest : public AudioFixture {};

TEST_F(AudioManagerTest, GlidedEnginePitchIsHeardOnTheLoopbackDevice) {
    StartAudio();
    // Tone registers its clip while the argument is being evaluated, so the clip already exists
    // when the group that names it is registered.
    audio->RegisterGroup("Engine", ToneGroup(Tone(441), true));
    Entity* aircraft = Entity::Create("Aircraft");
    aircraft->transform().SetPosition(Vec3(0, 0, 5)); // straight ahead of the listener at the origin

    SoundHandle engineSound = AudioManager::PlayFollowing("Engine", aircraft->transform(), 1.f);
    ASSERT_TRUE(engineSound);
    // Twenty frames of 0.01 s give 0.2 s of sound, about 88 cycles at 441 Hz, which is plenty for
    // Frequency to average over its zero crossings.
    Frames(20);
    const int rate = audio->outputRate();
    std::vector<float> before = audio->TakeCapture();
    EXPECT_NEAR(Frequency(before, 0, rate), 441.0, 2.0);
    EXPECT_FLOAT_EQ(Info(engineSound).source.pitch, 1.f);
    EXPECT_TRUE(Info(engineSound).spatial);

    // The first argument is a change added to the pitch, not a target, and the second is the time
    // it takes. From 1.0 the sound reaches 1.1 after 0.1 s, which is ten frames, so five frames
    // bring it to 1.05.
    ASSERT_TRUE(engineSound.GlidePitch(0.1f, 0.1f));
    Frames(5);
    EXPECT_NEAR(engineSound.Pitch(), 1.05f, 1e-4f) << "a glide moves gradually";
    EXPECT_NEAR(Info(engineSound).source.pitch, 1.05f, 1e-4f);
    Frames(5);
    EXPECT_NEAR(engineSound.Pitch(), 1.1f, 1e-5f);
    EXPECT_NEAR(Info(engineSound).source.pitch, 1.1f, 1e-5f);

    (void)audio->TakeCapture();
    // The capture dropped just before held the glide itself. These 0.2 s contain only the settled
    // pitch, so the measured tone should be 441 * 1.1 = 485.1 Hz, far outside the 2 Hz tolerance
    // around the old one.
    Frames(20);
    std::vector<float> after = audio->TakeCapture();
    EXPECT_NEAR(Frequency(after, 0, rate), 441.0 * 1.1, 2.0);
    EXPECT_NEAR(engineSound.Pitch(), 1.1f, 1e-5f) << "the glide stops at its target";
    EXPECT_TRUE(engineSound.IsPlaying());
}

// Overlapping glides each deliver their whole change: 1 + 0.1 + 0.1 - 0.05 = 1.15. A new glide
// must not cancel what an earlier one still has to add.
TEST_F(AudioManagerTest, GlidesStartedDuringAGlideAddUp) {
    StartAudio();
    audio->RegisterGroup("Engine", ToneGroup(Tone(441), true));
    SoundHandle h = AudioManager::PlayAt("Engine", Vec3(0, 0, 5));
    ASSERT_TRUE(h.GlidePitch(0.1f, 0.1f));
    // Three of the ten frames put the pitch at about 1.03, so 0.07 of the first glide is still to
    // come when the next two start.
    Frames(3);
    ASSERT_TRUE(h.GlidePitch(0.1f, 0.1f));
    ASSERT_TRUE(h.GlidePitch(-0.05f, 0.1f));
    // The later glides need ten frames, so twelve let all three finish.
    Frames(12);
    EXPECT_NEAR(h.Pitch(), 1.15f, 1e-5f);
    // No frame runs between this call and the check, so the change from 1.15 to 1.35 has to happen
    // inside the call.
    ASSERT_TRUE(h.GlidePitch(0.2f, 0.f));
    EXPECT_NEAR(h.Pitch(), 1.35f, 1e-5f) << "a glide over no time is immediate";
    // SetPitch takes an absolute value where GlidePitch takes a difference, and the source has it
    // without waiting for a frame.
    ASSERT_TRUE(h.SetPitch(0.8f));
    EXPECT_NEAR(Info(h).source.pitch, 0.8f, 1e-6f);
}

TEST_F(AudioManagerTest, VariationPitchAndVolumeApply) {
    StartAudio();
    SoundGroupDef g;
    g.volume = 0.5f;
    g.loop = true;
    const std::string tone = Tone(441);
    // After the clip name come the variation's own pitch and volume. The volume multiplies the
    // group's, so the gains are 0.5 * 0.25 = 0.125 and 0.5 * 0.8 = 0.4.
    g.variations = {SoundVariation{tone, 0.5f, 0.25f}, SoundVariation{tone, 2.f, 0.8f}};
    audio->RegisterGroup("Pair", g);

    struct Case {
        int variation;
        float pitch, gain;
    } cases[] = {{0, 0.5f, 0.125f}, {1, 2.f, 0.4f}};
    double rms[2] = {};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.variation);
        PlayOptions o;
        // Naming a variation in the options overrides the group's own choice, which lets each pass
        // test a known one.
        o.variation = c.variation;
        SoundHandle h = AudioManager::Play2D("Pair", 1.f, o);
        VoiceInfo i = Info(h);
        EXPECT_EQ(i.variation, c.variation);
        EXPECT_FLOAT_EQ(i.pitch, c.pitch);
        EXPECT_FLOAT_EQ(i.gain, c.gain);
        EXPECT_FLOAT_EQ(i.source.pitch, c.pitch);
        // Both bus volumes are still at 1 here, so the gain on the source equals the voice's own
        // gain.
        EXPECT_FLOAT_EQ(i.source.gain, c.gain);
        (void)audio->TakeCapture();
        Frames(20);
        std::vector<float> out = audio->TakeCapture();
        EXPECT_NEAR(Frequency(out, 0, audio->outputRate()), 441.0 * c.pitch, 441.0 * c.pitch * 0.01);
        rms[c.variation] = Rms(out, 0);
        // The group loops, so without this stop the first variation would still be sounding in the
        // second one's capture and spoil both its frequency and its level.
        h.Stop();
    }
    // RMS grows in proportion to gain, so the ratio should be 0.4 / 0.125 = 3.2 whatever the
    // amplitude of the clip.
    EXPECT_NEAR(rms[1] / rms[0], 0.4 / 0.125, 0.1);
}

TEST_F(AudioManagerTest, VariationChoiceFollowsTheGroupMode) {
    StartAudio();
    const std::string tone = Tone(441);
    SoundGroupDef g;
    g.variationMode = VariationMode::Sequential;
    g.variations = {SoundVariation{tone, 1.f}, SoundVariation{tone, 1.5f}, SoundVariation{tone, 2.f}};
    audio->RegisterGroup("Seq", g);
    std::vector<int> order;
    // Three variations and four plays show the wrap: the fourth play starts again at 0.
    for (int i = 0; i < 4; ++i)
        order.push_back(Info(AudioManager::Play2D("Seq")).variation);
    EXPECT_EQ(order, (std::vector<int>{0, 1, 2, 0}));

    g.variationMode = VariationMode::Random;
    // The fourth value is the weight in the random choice, here 0 against 1.
    g.variations = {SoundVariation{tone, 1.f, 1.f, 0.f}, SoundVariation{tone, 1.f, 1.f, 1.f}};
    // The pitch may stray to either side, 0.9 to 1.1, while the volume is only ever lowered, from
    // 1 to no less than 0.5.
    g.randomPitch = 0.1f;
    g.randomVolume = 0.5f;
    audio->RegisterGroup("Rand", g);
    // If the weights were ignored and the choice were even, twenty plays would miss variation 0
    // only about once in a million runs.
    for (int i = 0; i < 20; ++i) {
        VoiceInfo v = Info(AudioManager::Play2D("Rand"));
        EXPECT_EQ(v.variation, 1) << "a variation of weight 0 is never chosen";
        EXPECT_GE(v.pitch, 0.9f);
        EXPECT_LE(v.pitch, 1.1f);
        EXPECT_GE(v.gain, 0.5f);
        EXPECT_LE(v.gain, 1.f);
    }
}

TEST_F(AudioManagerTest, MissingGroupWarnsAndReturnsAnEmptyHandle) {
    StartAudio();
    // Capturing starts after StartAudio, so the count below holds only what the plays log.
    LogCapture log;
    Entity* e = Entity::Create("Thing");
    SoundHandle handles[] = {AudioManager::Play2D("NoSuchGroup"),
                             AudioManager::PlayAt("NoSuchGroup", Vec3(1)),
                             AudioManager::PlayFollowing("NoSuchGroup", e->transform())};
    // An empty handle accepts every call and answers false or 0, so game code can use the result
    // of a failed play without testing it first.
    for (const SoundHandle& h : handles) {
        EXPECT_FALSE(h);
        EXPECT_FALSE(h.IsPlaying());
        EXPECT_FALSE(h.Stop());
        EXPECT_FALSE(h.SetPitch(2.f));
        EXPECT_FALSE(h.GlidePitch(0.1f, 0.1f));
        EXPECT_FALSE(h.SetVolume(0.5f));
        EXPECT_EQ(h.Pitch(), 0.f);
    }
    EXPECT_TRUE(log.Contains("No sound group named 'NoSuchGroup'", LogLevel::Warning));
    // The three handles came from three different play calls with the same name, yet share a
    // single warning.
    EXPECT_EQ(log.Count(LogLevel::Warning), 1) << "warned once per name, not once per frame";
    EXPECT_TRUE(audio->Voices().empty());
    Frames(2);
    EXPECT_EQ(AudioManager::StopGroup("NoSuchGroup"), 0);

    // A group can be registered although its clip does not exist. Playing it then gives an empty
    // handle, as for a missing group, but the warning names the clip.
    audio->RegisterGroup("BadClip", ToneGroup("NoSuchClip", false));
    EXPECT_FALSE(AudioManager::Play2D("BadClip"));
    EXPECT_TRUE(log.Contains("No audio clip named 'NoSuchClip'", LogLevel::Warning));
}

// A clip of 0.2 s lasts 0.2 / pitch seconds: 0.2 s at pitch 1, 0.1 s at 2 and 0.4 s at 0.5. Each
// case checks a little before and a little after that moment, which leaves a few frames of slack
// for mixing in blocks.
TEST_F(AudioManagerTest, OneShotsEndAfterTheirLengthAtTheirPitch) {
    StartAudio();
    audio->RegisterGroup("Blip", ToneGroup(Tone(441, 0.2f), false));
    struct Case {
        float pitch, stillPlayingAt, endedBy;
    } cases[] = {{1.f, 0.17f, 0.23f}, {2.f, 0.07f, 0.12f}, {0.5f, 0.37f, 0.43f}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pitch);
        PlayOptions o;
        o.pitch = c.pitch;
        SoundHandle h = AudioManager::Play2D("Blip", 1.f, o);
        // The quotient of two floats may land just under a whole number, and a plain cast would
        // then lose a frame; rounding keeps 0.17 / 0.01 at 17.
        Frames(static_cast<int>(std::lround(c.stillPlayingAt / kFrame)));
        EXPECT_TRUE(h.IsPlaying());
        EXPECT_TRUE(Info(h).hasSource);
        Frames(static_cast<int>(std::lround((c.endedBy - c.stillPlayingAt) / kFrame)));
        EXPECT_FALSE(h.IsPlaying());
        EXPECT_FALSE(AudioManager::IsGroupPlaying("Blip"));
    }
}

TEST_F(AudioManagerTest, LoopingSoundsPlayUntilStopped) {
    StartAudio();
    audio->RegisterGroup("Blip", ToneGroup(Tone(441, 0.2f), false));
    PlayOptions o;
    // The option overrides the group, which was registered as a one-shot.
    o.loop = true;
    SoundHandle h = AudioManager::Play2D("Blip", 1.f, o);
    // One second is five times the clip's length, so a sound still playing now must have looped.
    Frames(100);
    ASSERT_TRUE(h.IsPlaying());
    EXPECT_TRUE(Info(h).source.looping);
    // Ending the loop does not cut the sound off. At most one pass of 0.2 s remains, and the 25
    // frames that follow cover it.
    ASSERT_TRUE(h.SetLooping(false));
    Frames(25);
    EXPECT_FALSE(h.IsPlaying()) << "the current pass ends the sound";

    SoundHandle faded = AudioManager::Play2D("Blip", 1.f, o);
    // A stop with a fade returns at once, and the voice can still be inspected while its gain
    // falls to 0.5 halfway through. The clip is as long as the fade but loops, so it is the fade
    // that ends the sound.
    ASSERT_TRUE(faded.Stop(0.2f));
    Frames(10);
    EXPECT_NEAR(Info(faded).gain, 0.5f, 1e-4f);
    EXPECT_NEAR(Info(faded).source.gain, 0.5f, 1e-4f);
    Frames(10);
    EXPECT_FALSE(faded.IsPlaying());
}

TEST_F(AudioManagerTest, GroupsAtTheirVoiceLimitStealOrKeep) {
    StartAudio();
    const std::string tone = Tone(441);
    SoundGroupDef steal = ToneGroup(tone, true);
    steal.maxVoices = 2;
    SoundGroupDef keep = steal;
    // The copy differs from the first group only in what happens at the limit of two voices.
    keep.limitMode = VoiceLimitMode::KeepPlaying;
    audio->RegisterGroup("Steal", steal);
    audio->RegisterGroup("Keep", keep);

    // The declarators run from left to right, so s1 is the older voice and the one given up when
    // s3 starts.
    SoundHandle s1 = AudioManager::Play2D("Steal"), s2 = AudioManager::Play2D("Steal");
    SoundHandle s3 = AudioManager::Play2D("Steal");
    EXPECT_FALSE(s1.IsPlaying());
    EXPECT_TRUE(s2.IsPlaying());
    EXPECT_TRUE(s3.IsPlaying());

    SoundHandle k1 = AudioManager::Play2D("Keep"), k2 = AudioManager::Play2D("Keep");
    SoundHandle k3 = AudioManager::Play2D("Keep");
    // At its limit this group starts nothing new and hands back the handle of its oldest voice, so
    // the caller still gets one that works.
    EXPECT_EQ(k3, k1);
    EXPECT_TRUE(k2.IsPlaying());
    // Two voices remain in each group, since the stolen one no longer counts. StopGroup then
    // reports the two it ended and leaves the other group's two alone.
    EXPECT_EQ(audio->Voices().size(), 4u);
    EXPECT_EQ(AudioManager::StopGroup("Keep"), 2);
    EXPECT_EQ(audio->Voices().size(), 2u);
}

TEST_F(AudioManagerTest, DeviceFollowsTheConfiguredOutput) {
    struct Case {
        AudioConfig::Output output;
        AudioDeviceKind kind;
    } cases[] = {{AudioConfig::Output::Auto, AudioDeviceKind::Loopback}, // the engine is headless
                 {AudioConfig::Output::Playback, AudioDeviceKind::Playback},
                 {AudioConfig::Output::Loopback, AudioDeviceKind::Loopback},
                 {AudioConfig::Output::None, AudioDeviceKind::None}};
    for (const Case& c : cases) {
        SCOPED_TRACE(ToString(c.kind));
        LogCapture log;
        AudioConfig config;
        config.output = c.output;
        config.preloadBuiltins = false;
        StartAudio(config);
        // Playback can open on a machine without a sound card because AudioTestUtil.h selects
        // OpenAL's null driver, unless ALSOFT_DRIVERS is already set.
        EXPECT_EQ(audio->deviceKind(), c.kind);
        // Asking for no output is a valid setting and stays quiet, unlike a device that fails to
        // open, which the next test covers.
        EXPECT_EQ(log.Count(LogLevel::Warning), 0);
        audio->RegisterGroup("Engine", ToneGroup(Tone(441), true));
        SoundHandle h = AudioManager::PlayAt("Engine", Vec3(0, 0, 5));
        ASSERT_TRUE(h.GlidePitch(0.1f, 0.1f));
        Frames(10);
        EXPECT_NEAR(h.Pitch(), 1.1f, 1e-5f);
        // Without a device the voice has no source, but its pitch still glides as the frames pass.
        EXPECT_EQ(Info(h).hasSource, c.kind != AudioDeviceKind::None);
        if (c.kind != AudioDeviceKind::None) EXPECT_NEAR(Info(h).source.pitch, 1.1f, 1e-5f);
        // StartAudio builds the new manager before the assignment destroys the old one, so without
        // this reset two managers would overlap on the next pass.
        audio.reset();
    }
}

TEST_F(AudioManagerTest, WithNoDeviceAtAllTheBookkeepingGoesOnAfterOneWarning) {
    // The warning comes while the manager starts, so the capture has to be in place before
    // StartAudio.
    LogCapture log;
    AudioConfig config;
    config.output = AudioConfig::Output::Playback;
    config.deviceName = "no such output device";
    // With an unknown device name and the fallback switched off, there is nothing left to open.
    config.loopbackFallback = false;
    StartAudio(config);
    EXPECT_EQ(audio->deviceKind(), AudioDeviceKind::None);
    EXPECT_TRUE(log.Contains("No audio device", LogLevel::Warning));

    audio->RegisterGroup("Engine", ToneGroup(Tone(441), true));
    audio->RegisterGroup("Blip", ToneGroup(Tone(441, 0.2f), false));
    Entity* aircraft = Entity::Create("Aircraft");
    SoundHandle engineSound = AudioManager::PlayFollowing("Engine", aircraft->transform());
    SoundHandle blip = AudioManager::Play2D("Blip", 0.5f);
    ASSERT_TRUE(engineSound.GlidePitch(0.1f, 0.1f));
    aircraft->transform().SetPosition(Vec3(3, 4, 5));
    // These 0.25 s outlast both the glide of 0.1 s and the blip of 0.2 s, so the manager has to
    // time the end of a sound by itself, with no source to ask.
    Frames(25);
    EXPECT_NEAR(engineSound.Pitch(), 1.1f, 1e-5f);
    EXPECT_EQ(Info(engineSound).position, Vec3(3, 4, 5));
    EXPECT_FALSE(Info(engineSound).hasSource);
    EXPECT_FALSE(blip.IsPlaying());
    EXPECT_FALSE(audio->RenderLoopback(100));
    // The one warning is from the start; playing, gliding and the refused render add none.
    EXPECT_EQ(log.Count(LogLevel::Warning), 1);
}

} // namespace
} // namespace vel

namespace vel {
namespace {
using namespace audiotest;
// The built-in clips are made on a worker thread from the start; asked for early or late, each
// is there and sounds the same as a clip made on the spot.
TEST_F(AudioManagerTest, BuiltInClipsMadeInTheBackgroundSoundTheSameAsClipsMadeOnFirstUse) {
    // Runs one manager from start to end and returns what its first 0.2 s of the click sounded
    // like.
    auto heard = [&](bool preload) {
        AudioConfig config = LoopbackConfig();
        config.preloadBuiltins = preload;
        StartAudio(config);
        // With preloading on, this asks for each clip straight after the start, when the worker
        // may not have made it yet.
        for (const std::string& name : SoundSynth::BuiltinNames()) EXPECT_TRUE(audio->HasClip(name)) << name;
        audio->RegisterGroup("Click", ToneGroup("UIClick", false));
        (void)audio->TakeCapture();
        AudioManager::Play2D("Click");
        Frames(20);
        std::vector<float> out = audio->TakeCapture();
        audio.reset();
        return out;
    };
    // The calls run in order and each destroys its manager before the next starts. Comparing the
    // captures for exact equality works only if a clip comes out the same sample for sample on
    // either thread.
    std::vector<float> made = heard(false), prepared = heard(true);
    ASSERT_FALSE(made.empty());
    EXPECT_GT(Rms(made, 0), 0.01) << "the click is heard";
    EXPECT_EQ(prepared, made);
    // Gone while the worker may still run: it stops and is waited for (a leak or a crash shows).
    AudioConfig config = LoopbackConfig();
    config.preloadBuiltins = true;
    StartAudio(config);
    audio.reset();
}
} // namespace
} // namespace vel
