#pragma once
// The game's built-in sounds, synthesised from code at start-up instead of shipped
// as recordings. Each clip is mono float samples in -1..1.
#include <string>
#include <string_view>
#include <vector>

namespace vel {

struct ClipSamples {
    int sampleRate = 44100;
    std::vector<float> samples; // mono

    float Duration() const { return sampleRate > 0 ? static_cast<float>(samples.size()) / sampleRate : 0.f; }
};

namespace SoundSynth {

// EngineHum, GunBurst, MissileLaunch, Explosion, RadarLock, WarningTone, TypewriterKey,
// UIClick, Whoosh, MusicLoop, and the aircraft's own: PropellerHum, JetWhine and JetRumble
// (engine loops) and Crunch (an impact).
const std::vector<std::string>& BuiltinNames();
bool IsBuiltin(std::string_view name);

// Renders a built-in clip; false (and `out` left empty) for an unknown name.
// Rendering is deterministic: the same name and rate give the same samples.
[[nodiscard]] bool Render(std::string_view name, int sampleRate, ClipSamples& out);

// A pure sine, for measuring what the mixer does to pitch and gain. Whole cycles of an
// integer frequency fill `seconds`, so the clip loops without a click.
ClipSamples Sine(float frequency, float seconds, float amplitude = 0.5f, int sampleRate = 44100);

} // namespace SoundSynth

// 16-bit, 8-bit or 32-bit float PCM WAV files. Reading mixes several channels down to mono.
[[nodiscard]] bool ReadWav(const std::string& path, ClipSamples& out, std::string* error = nullptr);
[[nodiscard]] bool WriteWav(const std::string& path, const ClipSamples& clip);

} // namespace vel
