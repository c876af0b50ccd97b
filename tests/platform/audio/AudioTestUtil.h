#pragma once
// A small engine with an audio manager on OpenAL's loopback device, a private
// preferences file, and measurements of the mixed output.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <vector>

#include "platform/audio/AudioComponents.h"
#include "platform/audio/AudioManager.h"
#include "platform/core/Engine.h"
#include "platform/core/Log.h"
#include "platform/prefs/Prefs.h"

namespace vel::audiotest {

namespace fs = std::filesystem;

// Before the first OpenAL call in the process, so a machine with no sound card opens
// OpenAL's null output even when the binary runs outside ctest.
[[maybe_unused]] static const bool kNullDriver = (setenv("ALSOFT_DRIVERS", "null", 0), true);

inline constexpr float kFrame = 0.01f; // 441 output frames at 44.1 kHz

inline AudioConfig LoopbackConfig() {
    AudioConfig c;
    c.output = AudioConfig::Output::Loopback;
    c.preloadBuiltins = false;
    c.captureSeconds = 30.f;
    return c;
}

// A looping or one-shot sine group: one variation, pitch and volume 1.
inline SoundGroupDef ToneGroup(const std::string& clip, bool loop, AudioBus bus = AudioBus::Effects) {
    SoundGroupDef g;
    g.variations = {SoundVariation{clip}};
    g.loop = loop;
    g.bus = bus;
    return g;
}

class AudioFixture : public ::testing::Test {
protected:
    void SetUp() override {
        std::string tmpl = (fs::temp_directory_path() / "vel-audio-XXXXXX").string();
        ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
        dir = tmpl;
        OpenPrefs();
        EngineConfig config;
        if (!std::getenv("VELTRANE_CONTENT"))
            config.contentRoot = std::string(VELTRANE_SOURCE_DIR) + "/content";
        engine = std::make_unique<Engine>(config);
    }
    void TearDown() override {
        audio.reset();
        engine.reset();
        PlayerPrefs::SetStore(nullptr);
        store.reset();
        std::error_code ec;
        fs::remove_all(dir, ec);
    }

    // A fresh store over the same file, as after a restart.
    void OpenPrefs() {
        PlayerPrefs::SetStore(nullptr);
        store = std::make_unique<PrefsStore>((dir / "prefs.json").string());
        ASSERT_TRUE(store->Load().Usable());
        PlayerPrefs::SetStore(store.get());
    }

    AudioManager& StartAudio(AudioConfig config = LoopbackConfig()) {
        audio = std::make_unique<AudioManager>(*engine, config);
        return *audio;
    }

    // A sine clip named "Sine<hz>" (whole cycles in one second, so it loops cleanly).
    std::string Tone(int hz, float seconds = 1.f, float amplitude = 0.5f) {
        std::string name =
            "Sine" + std::to_string(hz) + "_" + std::to_string(static_cast<int>(seconds * 1000));
        EXPECT_TRUE(audio->RegisterClip(name, SoundSynth::Sine(static_cast<float>(hz), seconds, amplitude)));
        return name;
    }

    void Frames(int n, float dt = kFrame) { engine->RunFrames(n, dt); }

    VoiceInfo Info(SoundHandle h) {
        auto i = audio->Inspect(h);
        EXPECT_TRUE(i.has_value()) << "the sound is not playing";
        return i.value_or(VoiceInfo{});
    }

    fs::path dir;
    std::unique_ptr<PrefsStore> store;
    std::unique_ptr<Engine> engine;
    std::unique_ptr<AudioManager> audio;
};

// Frequency of the dominant tone in one channel of interleaved stereo, from the
// rising zero crossings (interpolated between samples).
inline double Frequency(const std::vector<float>& stereo, int channel, int rate) {
    std::vector<double> at;
    const size_t frames = stereo.size() / 2;
    for (size_t i = 1; i < frames; ++i) {
        const float a = stereo[2 * (i - 1) + channel], b = stereo[2 * i + channel];
        if (a < 0.f && b >= 0.f) at.push_back(static_cast<double>(i - 1) + a / (a - b));
    }
    if (at.size() < 3) return 0.0;
    return (at.size() - 1) / ((at.back() - at.front()) / rate);
}

inline double Rms(const std::vector<float>& stereo, int channel) {
    double sum = 0.0;
    const size_t frames = stereo.size() / 2;
    for (size_t i = 0; i < frames; ++i)
        sum += static_cast<double>(stereo[2 * i + channel]) * stereo[2 * i + channel];
    return frames ? std::sqrt(sum / frames) : 0.0;
}

} // namespace vel::audiotest
