// Custom audio events, and the groups and events shipped in content/audio.
#include "AudioTestUtil.h"

#include <fstream>

namespace vel {
namespace {

using namespace audiotest;

// Adds nothing to the shared fixture. It gives these tests a suite name of their own.
class AudioEventTest : public AudioFixture {};

TEST_F(AudioEventTest, ACustomEventPlaysItsGroup) {
    StartAudio();
    audio->RegisterGroup("Chime", ToneGroup(Tone(441, 0.5f), false));
    AudioEventAction play;
    // The action kind is left at its default, and the voice found below shows that the default
    // plays the group.
    play.group = "Chime";
    play.volume = 0.5f;
    play.spatial = true;
    audio->RegisterEvent("Arrival", {play});

    ASSERT_TRUE(AudioManager::FireEvent("Arrival", Vec3(1, 2, 3)));
    std::vector<VoiceInfo> voices = audio->Voices();
    ASSERT_EQ(voices.size(), 1u);
    EXPECT_EQ(voices[0].group, "Chime");
    EXPECT_TRUE(voices[0].spatial);
    // The position passed to FireEvent has to reach both the voice's record and the source that is
    // actually mixed.
    EXPECT_EQ(voices[0].position, Vec3(1, 2, 3));
    EXPECT_EQ(voices[0].source.position, Vec3(1, 2, 3));
    EXPECT_FLOAT_EQ(voices[0].volume, 0.5f);
    Frames(10);
    EXPECT_GT(Rms(audio->TakeCapture(), 0), 0.01) << "the event is heard";

    // Without a position the event sounds at the manager's origin, or in 2D when it has none.
    AudioManager::StopGroup("Chime");
    Entity* host = Entity::Create("Audio");
    host->transform().SetPosition(Vec3(7, 0, 0));
    audio->SetOrigin(&host->transform());
    // Same event as before, now fired through the form that takes no position.
    ASSERT_TRUE(AudioManager::FireEvent("Arrival"));
    EXPECT_EQ(audio->Voices().at(0).position, Vec3(7, 0, 0));
    AudioManager::StopGroup("Chime");
    audio->SetOrigin(nullptr);
    ASSERT_TRUE(AudioManager::FireEvent("Arrival"));
    // The action still asks for a spatial sound, but with no position and no origin there is
    // nowhere to place it, so it falls back to 2D.
    EXPECT_FALSE(audio->Voices().at(0).spatial);
}

TEST_F(AudioEventTest, EventActionsStopGroupsAndFadeMusic) {
    StartAudio();
    const std::string tone = Tone(441);
    audio->RegisterGroup("Hum", ToneGroup(tone, true));
    audio->RegisterGroup("Song", ToneGroup(tone, true, AudioBus::Music));
    AudioEventAction stop, fade;
    stop.action = AudioEventActionKind::Stop;
    stop.group = "Hum";
    fade.action = AudioEventActionKind::FadeMusic;
    fade.target = 0.2f;
    fade.seconds = 0.1f;
    // One event may carry several actions, and both must take effect from a single FireEvent.
    audio->RegisterEvent("Quiet", {stop, fade});

    SoundHandle hum = AudioManager::Play2D("Hum");
    SoundHandle song = AudioManager::Play2D("Song");
    ASSERT_TRUE(AudioManager::FireEvent("Quiet"));
    // Checked before any frame runs, so stopping is immediate, whereas the fade needs its 0.1 s,
    // or ten frames.
    EXPECT_FALSE(hum.IsPlaying());
    Frames(10);
    EXPECT_NEAR(audio->musicFade(), 0.2f, 1e-5f);
    // The song was started directly and not by a playlist, so the fade works on the music bus as a
    // whole and multiplies into the source's gain.
    EXPECT_NEAR(Info(song).source.gain, 0.2f, 1e-5f);
}

TEST_F(AudioEventTest, AMissingEventWarnsOnce) {
    StartAudio();
    LogCapture log;
    EXPECT_FALSE(AudioManager::FireEvent("NoSuchEvent"));
    // Tries the form with a position too. Both calls return false, but the repeated name must not
    // add a second warning.
    EXPECT_FALSE(AudioManager::FireEvent("NoSuchEvent", Vec3(0)));
    EXPECT_TRUE(log.Contains("No custom audio event named 'NoSuchEvent'", LogLevel::Warning));
    EXPECT_EQ(log.Count(LogLevel::Warning), 1);
}

TEST_F(AudioEventTest, SceneTransitionFromContentFadesTheMusicUnderAWhoosh) {
    StartAudio();
    // Nothing is registered in this test, so the groups and the event have to be found by name in
    // the shipped content.
    SoundHandle music = AudioManager::Play2D("MusicLoop");
    ASSERT_TRUE(music);
    EXPECT_EQ(Info(music).bus, AudioBus::Music);
    ASSERT_TRUE(AudioManager::FireEvent("SceneTransition"));
    EXPECT_TRUE(AudioManager::IsGroupPlaying("Whoosh"));
    // About one second, by which time the fade has to have reached zero.
    Frames(100);
    EXPECT_FLOAT_EQ(audio->musicFade(), 0.f);
    EXPECT_FLOAT_EQ(Info(music).source.gain, 0.f);
}

TEST_F(AudioEventTest, EveryShippedGroupAndEventLoadsCleanly) {
    StartAudio();
    LogCapture log;
    int groups = 0, events = 0;
    // Sorts each file by asking the manager: a name it knows as a group is checked and played, and
    // anything else has to be an event. A JSON file that is neither fails the test.
    for (const auto& entry : fs::directory_iterator(fs::path(engine->contentRoot()) / "audio")) {
        if (entry.path().extension() != ".json") continue;
        const std::string name = entry.path().stem().string();
        SCOPED_TRACE(name);
        if (const SoundGroupDef* g = audio->FindGroup(name)) {
            ++groups;
            // Asserted because a group without variations would skip the clip checks below and
            // pass them by default.
            ASSERT_FALSE(g->variations.empty());
            for (const SoundVariation& v : g->variations)
                EXPECT_TRUE(audio->HasClip(v.clip)) << v.clip;
            EXPECT_TRUE(AudioManager::Play2D(name));
        } else {
            ASSERT_TRUE(audio->HasEvent(name)) << "neither a sound group nor an event";
            ++events;
        }
    }
    // The count spans the whole loop, so asking for a group under an event's name must not log
    // anything either.
    EXPECT_EQ(log.Count(LogLevel::Warning) + log.Count(LogLevel::Error), 0);
    for (const char* name : {"EngineHum", "GunBurst", "MissileLaunch", "Explosion", "RadarLock",
                             "WarningTone", "TypewriterKey", "UIClick", "MusicLoop"})
        EXPECT_NE(audio->FindGroup(name), nullptr) << name;
    // These are lower bounds, so new content can be added without touching the test. The nine
    // names above are the groups that must exist.
    EXPECT_GE(groups, 9);
    EXPECT_GE(events, 1);
}

TEST_F(AudioEventTest, ABrokenGroupFileIsReportedAndPlaysNothing) {
    const fs::path content = dir / "audio";
    fs::create_directories(content);
    // Text that stops in the middle of an array, so it cannot be parsed at all. The temporary
    // stream closes at the end of the statement, which puts the text on disk before audio starts.
    std::ofstream(content / "Broken.json") << R"({"type": "SoundGroup", "volume": "loud", "variations": [)";
    // This one parses, but has a string where a number belongs and a misspelled key.
    std::ofstream(content / "Odd.json")
        << R"({"type": "SoundGroup", "volume": "loud", "variations": [{"clip": "UIClick", "pich": 2}]})";
    AudioConfig config = LoopbackConfig();
    config.contentDir = content.string();
    StartAudio(config);
    // Capture starts after the manager, so the errors expected below must be logged when a group
    // is first asked for.
    LogCapture log;
    EXPECT_FALSE(AudioManager::Play2D("Broken"));
    EXPECT_TRUE(log.Contains("No sound group named 'Broken'", LogLevel::Warning));
    EXPECT_GE(log.Count(LogLevel::Error), 1) << "the loader names the file and the fault";
    // A bad field or key is skipped; the rest of the group still plays.
    SoundHandle odd = AudioManager::Play2D("Odd");
    ASSERT_TRUE(odd);
    // Both values are the defaults: "loud" did not change the gain, and the 2 under the unknown
    // key did not reach the pitch.
    EXPECT_FLOAT_EQ(Info(odd).gain, 1.f);
    EXPECT_FLOAT_EQ(Info(odd).pitch, 1.f);
    EXPECT_TRUE(log.Contains("SoundGroup.volume", LogLevel::Error));
    EXPECT_TRUE(log.Contains("unknown key 'pich'", LogLevel::Error));
}

} // namespace
} // namespace vel
