#pragma once
// The OpenAL side of the audio manager: one device and context, buffers, a pool of
// sources and the listener, in engine coordinates (y up, +z forward, +x right; OpenAL
// looks down -z, so z flips on the way in and out).
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "platform/math/Math.h"

namespace vel {

enum class AudioDeviceKind {
    None,     // no OpenAL device: bookkeeping only
    Playback, // a real output (or OpenAL's null output)
    Loopback, // renders into memory on request
};
const char* ToString(AudioDeviceKind kind);

struct SourceParams {
    float pitch = 1.f;
    float gain = 1.f;
    bool relative = false; // 2D: at the listener
    Vec3 position{0.f};
    bool looping = false;
    float referenceDistance = 5.f;
    float maxDistance = 500.f;
    float rolloff = 1.f;
};

struct SourceState {
    bool playing = false;
    bool looping = false;
    bool relative = false;
    float pitch = 0.f;
    float gain = 0.f;
    Vec3 position{0.f};
};

class AudioDevice {
public:
    struct OpenRequest {
        AudioDeviceKind kind = AudioDeviceKind::Playback;
        std::string deviceName;       // playback; empty: the default device
        bool loopbackFallback = true; // when no playback device opens
        int loopbackRate = 44100;
    };

    AudioDevice();
    ~AudioDevice();
    AudioDevice(const AudioDevice&) = delete;
    AudioDevice& operator=(const AudioDevice&) = delete;

    // On failure returns false with the reason; the device stays closed.
    [[nodiscard]] bool Open(const OpenRequest& request, std::string& reason);
    void Close();
    bool IsOpen() const;
    AudioDeviceKind kind() const;
    std::string Name() const;
    int OutputRate() const;
    static constexpr int kOutputChannels = 2;

    // Makes this device's context the current one (OpenAL keeps one per process).
    void MakeCurrent();

    // 16-bit mono buffers; 0 when the buffer cannot be made.
    uint32_t CreateBuffer(std::span<const int16_t> samples, int sampleRate);
    void DeleteBuffer(uint32_t buffer);

    // A source from the pool (at most `maxSources` exist); 0 when none is free.
    uint32_t AcquireSource(int maxSources);
    void ReleaseSource(uint32_t source);
    void Play(uint32_t source, uint32_t buffer, const SourceParams& params, float offsetSeconds);
    void Update(uint32_t source, const SourceParams& params);
    SourceState Read(uint32_t source) const;

    void SetListener(Vec3 position, Vec3 forward, Vec3 up);
    void ReadListener(Vec3& position, Vec3& forward, Vec3& up) const;

    // Loopback only: mixes `frames` stereo frames, interleaved float. False on other devices.
    [[nodiscard]] bool Render(std::span<float> interleaved);

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

} // namespace vel
