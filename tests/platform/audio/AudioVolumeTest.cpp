// The persisted music and effects volumes.
#include "AudioTestUtil.h"

namespace vel {
namespace {

using namespace audiotest;

// Tests here call OpenPrefs to replace the store with a new one read from the same file, so a
// value found afterwards must have reached the disk.
class AudioVolumeTest : public AudioFixture {};

TEST_F(AudioVolumeTest, VolumesPersistThroughTheStoredPreferencesAndScaleWhatPlays) {
    StartAudio();
    EXPECT_FLOAT_EQ(AudioManager::MusicVolume(), 1.f);
    EXPECT_FLOAT_EQ(AudioManager::EffectsVolume(), 1.f);
    AudioManager::SetMusicVolume(0.25f);
    AudioManager::SetEffectsVolume(0.5f);
    ASSERT_TRUE(PlayerPrefs::Save());
    // The manager goes before OpenPrefs frees the old store, because it still saves volumes on its
    // way out.
    audio.reset();

    OpenPrefs();
    // The fallback of -1 lies outside the valid range, so a missing key cannot pass for a stored
    // volume.
    EXPECT_FLOAT_EQ(store->GetFloat(kMusicVolumeKey, -1.f), 0.25f);
    EXPECT_FLOAT_EQ(store->GetFloat(kEffectsVolumeKey, -1.f), 0.5f);
    StartAudio();
    EXPECT_FLOAT_EQ(AudioManager::MusicVolume(), 0.25f);
    EXPECT_FLOAT_EQ(AudioManager::EffectsVolume(), 0.5f);

    const std::string tone = Tone(441);
    audio->RegisterGroup("Song", ToneGroup(tone, true, AudioBus::Music));
    audio->RegisterGroup("Hum", ToneGroup(tone, true, AudioBus::Effects));
    SoundHandle song = AudioManager::Play2D("Song");
    // The play volume and the bus volume multiply: 0.8 * 0.5 = 0.4.
    SoundHandle hum = AudioManager::Play2D("Hum", 0.8f);
    EXPECT_FLOAT_EQ(Info(song).source.gain, 0.25f);
    EXPECT_FLOAT_EQ(Info(hum).source.gain, 0.4f);

    // What is heard scales with the volume, live.
    song.Stop();
    // The song uses the same tone as the hum, so it had to stop first or it would add to the level
    // measured here.
    Frames(20);
    const double half = Rms(audio->TakeCapture(), 0);
    AudioManager::SetEffectsVolume(1.f);
    EXPECT_FLOAT_EQ(Info(hum).source.gain, 0.8f);
    Frames(20);
    const double full = Rms(audio->TakeCapture(), 0);
    EXPECT_GT(half, 0.01);
    // The gain went from 0.4 to 0.8, so the level heard should double.
    EXPECT_NEAR(full / half, 2.0, 0.05);

    SoundHandle song2 = AudioManager::Play2D("Song");
    AudioManager::SetMusicVolume(0.f);
    EXPECT_FLOAT_EQ(Info(song2).source.gain, 0.f);
    EXPECT_FLOAT_EQ(Info(hum).source.gain, 0.8f) << "the music volume leaves effects alone";
}

TEST_F(AudioVolumeTest, ChangedVolumesAreSavedWhenTheManagerShutsDown) {
    StartAudio();
    AudioManager::SetMusicVolume(0.7f);
    // Nothing calls PlayerPrefs::Save in this test; the manager's destruction alone has to write
    // the file.
    audio.reset();
    OpenPrefs();
    EXPECT_FLOAT_EQ(store->GetFloat(kMusicVolumeKey, -1.f), 0.7f);
    EXPECT_FALSE(store->HasKey(kEffectsVolumeKey)) << "only what was set is written";
}

TEST_F(AudioVolumeTest, VolumesStayWithinZeroToOne) {
    StartAudio();
    // NaN fails every ordering comparison, so a plain clamp cannot be relied on to catch it; it
    // reads back as 1. The case before it leaves 0.3, so that 1 is not a leftover.
    struct Case {
        float set, read;
    } cases[] = {{-0.5f, 0.f}, {1.5f, 1.f}, {0.3f, 0.3f}, {std::nanf(""), 1.f}};
    for (const Case& c : cases) {
        AudioManager::SetMusicVolume(c.set);
        AudioManager::SetEffectsVolume(c.set);
        EXPECT_FLOAT_EQ(AudioManager::MusicVolume(), c.read) << c.set;
        EXPECT_FLOAT_EQ(AudioManager::EffectsVolume(), c.read) << c.set;
        // The stored value is the clamped one, not the number passed in.
        EXPECT_FLOAT_EQ(PlayerPrefs::GetFloat(kMusicVolumeKey, -1.f), c.read) << c.set;
    }
    // A stored value out of range (hand-edited file) is clamped on the way in.
    PlayerPrefs::SetFloat(kEffectsVolumeKey, 4.f);
    audio->ReloadVolumes();
    EXPECT_FLOAT_EQ(audio->effectsVolume(), 1.f);
}

TEST_F(AudioVolumeTest, WithoutAManagerTheVolumesLiveInThePreferences) {
    AudioManager::SetMusicVolume(0.4f);
    EXPECT_FLOAT_EQ(PlayerPrefs::GetFloat(kMusicVolumeKey, -1.f), 0.4f);
    EXPECT_FLOAT_EQ(AudioManager::MusicVolume(), 0.4f);
    EXPECT_FLOAT_EQ(AudioManager::EffectsVolume(), 1.f);
    // The static calls above worked on the preferences alone, and the new manager picks up 0.4
    // from there as it starts.
    StartAudio();
    EXPECT_FLOAT_EQ(audio->musicVolume(), 0.4f);
}

TEST_F(AudioVolumeTest, MusicFadesOnTopOfTheMusicVolume) {
    StartAudio();
    AudioManager::SetMusicVolume(0.5f);
    audio->RegisterGroup("Song", ToneGroup(Tone(441), true, AudioBus::Music));
    SoundHandle song = AudioManager::Play2D("Song");
    // The first argument is the level to reach, not a change as in GlidePitch. It multiplies the
    // music volume, so halfway the gain is 0.5 * 0.5 = 0.25.
    AudioManager::FadeMusic(0.f, 0.2f);
    Frames(10);
    EXPECT_NEAR(Info(song).source.gain, 0.25f, 1e-4f);
    Frames(10);
    EXPECT_NEAR(Info(song).source.gain, 0.f, 1e-6f);
    EXPECT_TRUE(song.IsPlaying()) << "a fade leaves the music playing";
    // A fade over no time applies at once and brings back the untouched music volume of 0.5.
    AudioManager::FadeMusic(1.f, 0.f);
    EXPECT_FLOAT_EQ(Info(song).source.gain, 0.5f);
}

} // namespace
} // namespace vel
