// The listener, followed sounds, event sounds, the playlist and the manager's host.
#include "AudioTestUtil.h"

#include "platform/core/Scene.h"

namespace vel {
namespace {

using namespace audiotest;

// Adds a way to hear where a sound is: the captured output is measured per channel, and the tests
// compare left with right.
class AudioComponentsTest : public AudioFixture {
protected:
    // Loudness of the left and right channels over the next frames.
    std::pair<double, double> Channels(int frames = 10) {
        (void)audio->TakeCapture();
        // The capture was emptied just before, so the levels cover only these frames and not sound
        // from an earlier position.
        Frames(frames);
        std::vector<float> out = audio->TakeCapture();
        return {Rms(out, 0), Rms(out, 1)};
    }
};

TEST_F(AudioComponentsTest, ASoundFollowingATransformMovesWithIt) {
    StartAudio();
    audio->RegisterGroup("Engine", ToneGroup(Tone(441), true));
    Entity* aircraft = Entity::Create("Aircraft");
    aircraft->transform().SetPosition(Vec3(-10, 0, 1));
    SoundHandle h = AudioManager::PlayFollowing("Engine", aircraft->transform());
    EXPECT_TRUE(Info(h).following);
    auto [leftA, rightA] = Channels();
    // The factor of two asks for a clear pan to one side, so a slight imbalance between the
    // channels does not pass.
    EXPECT_GT(leftA, 2 * rightA) << "on the listener's left";

    aircraft->transform().SetPosition(Vec3(10, 2, 1));
    // A followed position is picked up during a frame, so one has to run between moving the
    // transform and reading the voice.
    Frames(1);
    EXPECT_EQ(Info(h).position, Vec3(10, 2, 1));
    // Checks the position handed to the sound source as well as the voice's own record, since only
    // the former affects what is heard.
    EXPECT_EQ(Info(h).source.position, Vec3(10, 2, 1));
    auto [leftB, rightB] = Channels();
    EXPECT_GT(rightB, 2 * leftB) << "moved to the right";

    // A child moves with its parent.
    Entity* pod = Entity::Create("Pod", aircraft);
    // The pod's own transform is not touched again. When the parent moves to (0, 5, 0), the local
    // offset (0, -1, 0) gives (0, 4, 0).
    pod->transform().SetLocalPosition(Vec3(0, -1, 0));
    SoundHandle podSound = AudioManager::PlayFollowing("Engine", pod->transform());
    aircraft->transform().SetPosition(Vec3(0, 5, 0));
    Frames(1);
    EXPECT_EQ(Info(podSound).position, Vec3(0, 4, 0));
}

TEST_F(AudioComponentsTest, SoundsOnADestroyedTransformEndOrStayPut) {
    StartAudio();
    audio->RegisterGroup("Engine", ToneGroup(Tone(441), true));
    // Half a second is about 50 frames, so the one-shot is still sounding when it is checked two
    // frames after the destruction.
    audio->RegisterGroup("Bang", ToneGroup(Tone(441, 0.5f), false));
    Entity* missile = Entity::Create("Missile");
    missile->transform().SetPosition(Vec3(4, 0, 0));
    SoundHandle loop = AudioManager::PlayFollowing("Engine", missile->transform());
    SoundHandle once = AudioManager::PlayFollowing("Bang", missile->transform());
    Destroy(missile);
    Frames(2);
    EXPECT_FALSE(loop.IsPlaying()) << "a loop on something gone would never end";
    ASSERT_TRUE(once.IsPlaying());
    // The one-shot finishes at the last place its transform had, and does not jump to the origin.
    EXPECT_EQ(Info(once).position, Vec3(4, 0, 0));
}

TEST_F(AudioComponentsTest, TheListenerFollowsTheActiveAudioListener) {
    StartAudio();
    audio->RegisterGroup("Engine", ToneGroup(Tone(441), true));
    Entity* camera = Entity::Create("Camera");
    camera->AddComponent<AudioListener>();
    camera->transform().SetPosition(Vec3(1, 2, 3));
    camera->transform().SetEulerAngles(Vec3(0, 90, 0)); // facing +x
    Frames(1);
    ListenerInfo l = audio->Listener();
    EXPECT_TRUE(l.fromDevice);
    // Compared with a tolerance because the directions come out of a rotation and carry rounding
    // error.
    EXPECT_NEAR(glm::distance(l.position, Vec3(1, 2, 3)), 0.f, 1e-5f);
    EXPECT_NEAR(glm::distance(l.forward, Vec3(1, 0, 0)), 0.f, 1e-5f);
    EXPECT_NEAR(glm::distance(l.up, Vec3(0, 1, 0)), 0.f, 1e-5f);

    // Facing +x, a sound further along +z is on the listener's left.
    AudioManager::PlayAt("Engine", Vec3(1, 2, 13));
    auto [left, right] = Channels();
    EXPECT_GT(left, 2 * right);

    // A second camera takes over while enabled; disabling it hands back.
    Entity* other = Entity::Create("OtherCamera");
    other->AddComponent<AudioListener>();
    other->transform().SetPosition(Vec3(-5, 0, 0));
    // The listener is refreshed during a frame, so each change of camera needs one before the
    // position is read.
    Frames(1);
    EXPECT_NEAR(glm::distance(audio->Listener().position, Vec3(-5, 0, 0)), 0.f, 1e-5f);
    other->GetComponent<AudioListener>()->SetEnabled(false);
    Frames(1);
    EXPECT_EQ(AudioListener::Active(), camera->GetComponent<AudioListener>());
    EXPECT_NEAR(glm::distance(audio->Listener().position, Vec3(1, 2, 3)), 0.f, 1e-5f);
}

TEST_F(AudioComponentsTest, EventSoundsPlayOnEnableDisableAndNamedCalls) {
    StartAudio();
    audio->RegisterGroup("Motor", ToneGroup(Tone(441), true));
    audio->RegisterGroup("Pop", ToneGroup(Tone(441, 0.5f), false));
    audio->RegisterGroup("Fire", ToneGroup(Tone(882, 0.5f), false));
    Entity* rocket = Entity::Create("Rocket");
    // Configured while inactive, so the first activation happens with the sounds already named and
    // the switch already off.
    rocket->SetActive(false);
    auto* sounds = rocket->AddComponent<EventSounds>();
    sounds->soundsOn = false;
    sounds->enableSound = "Motor";
    sounds->disableSound = "Pop";
    sounds->namedSounds = {{"Shoot", "Fire", 0.5f}};
    rocket->transform().SetPosition(Vec3(0, 0, 8));

    // Covers both directions: neither the enable sound nor the disable sound may start while the
    // switch is off.
    rocket->SetActive(true);
    rocket->SetActive(false);
    EXPECT_TRUE(audio->Voices().empty()) << "switched off: silent";

    sounds->SetSoundsOn(true);
    rocket->SetActive(true);
    ASSERT_TRUE(AudioManager::IsGroupPlaying("Motor"));
    EXPECT_TRUE(audio->Voices().at(0).following);

    // Calls PlayNamed through the lookup by operation name, so this also fails if the operation is
    // not registered or does not accept a string argument.
    Value arg("Shoot");
    ASSERT_TRUE(CallOperation(*sounds, "PlayNamed", std::span<const Value>(&arg, 1)));
    ASSERT_TRUE(AudioManager::IsGroupPlaying("Fire"));
    // Motor is playing as well, so the voice is picked by group. The 0.5 is the volume given in
    // the namedSounds entry.
    for (const VoiceInfo& v : audio->Voices())
        if (v.group == "Fire") EXPECT_FLOAT_EQ(v.volume, 0.5f);

    // No frame runs between the move and the deactivation, so the disable sound has to read the
    // transform itself: it belongs at (3, 0, 0), not at the old (0, 0, 8).
    rocket->transform().SetPosition(Vec3(3, 0, 0));
    rocket->SetActive(false);
    EXPECT_FALSE(AudioManager::IsGroupPlaying("Motor"));
    EXPECT_FALSE(AudioManager::IsGroupPlaying("Fire"));
    std::vector<VoiceInfo> voices = audio->Voices();
    ASSERT_EQ(voices.size(), 1u);
    EXPECT_EQ(voices[0].group, "Pop");
    // The disable sound is placed and not attached. Tied to the rocket, it would be cut off along
    // with the two sounds that stop here.
    EXPECT_FALSE(voices[0].following);
    EXPECT_EQ(voices[0].position, Vec3(3, 0, 0));

    LogCapture log;
    EXPECT_FALSE(sounds->PlayNamed("Nothing"));
    EXPECT_TRUE(log.Contains("No event sound named 'Nothing'", LogLevel::Warning));

    // Destruction (a scene unload among others) stops its sounds without setting off the disable sound.
    AudioManager::StopGroup("Pop");
    // Pop has just been stopped, so if any voice is left at the end, the destruction started it or
    // failed to stop Motor.
    rocket->SetActive(true);
    ASSERT_TRUE(AudioManager::IsGroupPlaying("Motor"));
    Destroy(rocket);
    Frames(1);
    EXPECT_TRUE(audio->Voices().empty());
}

// Two 0.3 s tracks and a playlist that has not started. The entity is left inactive so that each
// test can change the tracks, looping or cross-fade before activating it.
class PlaylistTest : public AudioComponentsTest {
protected:
    void SetUp() override {
        AudioComponentsTest::SetUp();
        StartAudio();
        // Short tracks on the effects bus in their data; the playlist puts them on the music bus.
        audio->RegisterGroup("TrackA", ToneGroup(Tone(441, 0.3f), false));
        audio->RegisterGroup("TrackB", ToneGroup(Tone(882, 0.3f), false));
        entity = Entity::Create("Music");
        entity->SetActive(false);
        playlist = entity->AddComponent<PlaylistController>();
        playlist->tracks = {"TrackA", "TrackB"};
        // With no cross-fade the tracks meet end to end, which keeps the frame counts in the tests
        // simple.
        playlist->crossFade = 0.f;
    }
    // Filters by bus. The groups are registered for effects, so a track shows up here only if the
    // playlist moved it to music. Names come in voice order, which the cross-fade test depends on.
    std::vector<std::string> PlayingTracks() {
        std::vector<std::string> out;
        for (const VoiceInfo& v : audio->Voices())
            if (v.bus == AudioBus::Music) out.push_back(v.group);
        return out;
    }
    Entity* entity = nullptr;
    PlaylistController* playlist = nullptr;
};

TEST_F(PlaylistTest, PlaysTracksInTurnAndLoops) {
    entity->SetActive(true);
    Frames(1);
    EXPECT_EQ(PlayingTracks(), std::vector<std::string>{"TrackA"});
    EXPECT_EQ(audio->activePlaylist(), playlist);
    // Each track lasts 30 frames; look in the middle of the second and the third.
    Frames(45);
    // 46 frames in, A has ended at 30 and B runs from 30 to 60. Thirty more frames make 76, inside
    // A's second turn from 60 to 90.
    EXPECT_EQ(PlayingTracks(), std::vector<std::string>{"TrackB"});
    Frames(30);
    EXPECT_EQ(PlayingTracks(), std::vector<std::string>{"TrackA"});
    EXPECT_EQ(playlist->currentTrack(), 0);

    playlist->PlayNext();
    // No frame runs after PlayNext, so the switch has to take effect within the call.
    EXPECT_EQ(PlayingTracks(), std::vector<std::string>{"TrackB"});
    entity->SetActive(false);
    EXPECT_TRUE(PlayingTracks().empty()) << "music stops with its controller";
}

TEST_F(PlaylistTest, WithoutLoopingItStopsAfterTheLastTrack) {
    playlist->loop = false;
    entity->SetActive(true);
    Frames(45);
    EXPECT_EQ(PlayingTracks(), std::vector<std::string>{"TrackB"});
    // That makes 70 frames, past the end of B at 60. A looping playlist would be playing A again
    // by now.
    Frames(25);
    EXPECT_TRUE(PlayingTracks().empty());
    EXPECT_FALSE(playlist->isPlaying());
}

TEST_F(PlaylistTest, CrossFadesOverlapTheTracks) {
    playlist->crossFade = 0.1f;
    entity->SetActive(true);
    // A 0.1 s cross-fade is 10 frames, so B starts at frame 20, while A ends at 30. Frame 25 is in
    // the middle of the overlap.
    Frames(25);
    EXPECT_EQ(PlayingTracks(), (std::vector<std::string>{"TrackA", "TrackB"}));
    float gainA = 0, gainB = 0;
    // The conditional yields a reference to one of the two floats, so each voice's gain lands in
    // the matching variable.
    for (const VoiceInfo& v : audio->Voices())
        (v.group == "TrackA" ? gainA : gainB) = v.gain;
    EXPECT_LT(gainA, 1.f);
    EXPECT_GT(gainB, 0.f);
    EXPECT_LT(gainB, 1.f);
    // Frame 35 is past the end of A, so only the incoming track may be left.
    Frames(10);
    EXPECT_EQ(PlayingTracks(), std::vector<std::string>{"TrackB"});
}

TEST_F(PlaylistTest, OneTrackLoopsSeamlesslyAndFades) {
    playlist->tracks = {"TrackA"};
    entity->SetActive(true);
    // A hundred frames is more than three times the track's length, so it must have repeated
    // several times.
    Frames(100);
    ASSERT_EQ(PlayingTracks(), std::vector<std::string>{"TrackA"});
    EXPECT_TRUE(playlist->currentHandle().IsLooping());
    // Keeping the handle shows that repeating and fading happen on one voice. Restarting the track
    // would give a new handle and an audible gap.
    const SoundHandle first = playlist->currentHandle();
    playlist->FadeTo(0.2f, 0.1f);
    Frames(10);
    EXPECT_EQ(playlist->currentHandle(), first) << "the same voice all along";
    EXPECT_NEAR(Info(first).source.gain, 0.2f, 1e-5f);
}

TEST_F(PlaylistTest, NextTrackAndStopMusicEventsReachThePlaylist) {
    AudioEventAction next, stop;
    next.action = AudioEventActionKind::NextTrack;
    stop.action = AudioEventActionKind::StopMusic;
    audio->RegisterEvent("Skip", {next});
    audio->RegisterEvent("Silence", {stop});
    entity->SetActive(true);
    Frames(1);
    ASSERT_TRUE(AudioManager::FireEvent("Skip"));
    EXPECT_EQ(PlayingTracks(), std::vector<std::string>{"TrackB"});
    ASSERT_TRUE(AudioManager::FireEvent("Silence"));
    // Forty frames outlast a 30-frame track, so a playlist that only ended B and moved on would be
    // caught playing A.
    Frames(40);
    EXPECT_TRUE(PlayingTracks().empty());
}

TEST_F(AudioComponentsTest, AHostFromDataInstallsTheManagerAndItsBank) {
    const char* sceneText = R"({"entities": [{"name": "Audio", "position": [0, 0, 9], "components": [
        {"type": "AudioManagerHost", "persistent": false,
         "groups": [{"name": "Ding", "loop": true, "variations": [{"clip": "UIClick", "pitch": 1.5}]}],
         "events": [{"name": "Hello", "actions": [{"action": "play", "group": "Ding", "spatial": true}]}]}
    ]}]})";
    // StartAudio has not been called, so the manager found later can only come from the host in
    // the scene.
    ASSERT_EQ(AudioManager::Current(), nullptr);
    Scene* scene = engine->scenes().LoadSceneText("AudioScene", sceneText, LoadSceneMode::Single);
    ASSERT_NE(scene, nullptr);
    // An empty issue list means the scene text, including the nested groups and events, was read
    // without complaint.
    EXPECT_TRUE(scene->issues().empty());
    AudioManager* m = AudioManager::Current();
    ASSERT_NE(m, nullptr);
    EXPECT_TRUE(scene->FindRoot("Audio")->GetComponent<AudioManagerHost>()->ownsManager());

    ASSERT_TRUE(AudioManager::FireEvent("Hello"));
    std::vector<VoiceInfo> voices = m->Voices();
    ASSERT_EQ(voices.size(), 1u);
    EXPECT_EQ(voices[0].group, "Ding");
    EXPECT_FLOAT_EQ(voices[0].pitch, 1.5f);
    // FireEvent was given no position and the action is spatial, so the sound is placed at the
    // host entity, which the scene puts at z = 9.
    EXPECT_EQ(voices[0].position, Vec3(0, 0, 9));

    engine->scenes().UnloadSceneNow(scene);
    EXPECT_EQ(AudioManager::Current(), nullptr) << "the host took its manager with it";

    // With a manager already there, a host only adds its bank, and takes it back when it goes.
    StartAudio();
    scene = engine->scenes().LoadSceneText("AudioScene", sceneText, LoadSceneMode::Single);
    // The existing manager stays current, so the host must not replace it. Ownership decides what
    // an unload removes: the whole manager before, only the added bank here.
    EXPECT_EQ(AudioManager::Current(), audio.get());
    EXPECT_FALSE(scene->FindRoot("Audio")->GetComponent<AudioManagerHost>()->ownsManager());
    EXPECT_NE(audio->FindGroup("Ding"), nullptr);
    engine->scenes().UnloadSceneNow(scene);
    EXPECT_EQ(audio->FindGroup("Ding"), nullptr);
    // The origin must be cleared with the host, or the manager would keep pointing at a transform
    // that no longer exists.
    EXPECT_EQ(audio->origin(), nullptr);
}

} // namespace
} // namespace vel
