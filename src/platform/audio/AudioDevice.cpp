/*
 * Wraps an OpenAL device and context behind integer handles for buffers and sources. Open tries
 * real playback first and can fall back to a loopback device that mixes into memory; until it
 * succeeds, calls return 0, false or defaults, or do nothing. A source goes from AcquireSource
 * through Play and Update to ReleaseSource, which returns it to a pool that lasts until Close.
 * OpenAL calls act on the current context, so the methods that touch buffers, sources or the
 * listener make this device's context current first.
 */
#include "platform/audio/AudioDevice.h"

#include <AL/al.h>
#include <AL/alc.h>
#include <AL/alext.h>
#include <AL/efx.h>

#include <algorithm>

namespace vel {

const char* ToString(AudioDeviceKind kind) {
    switch (kind) {
    case AudioDeviceKind::None:
        return "none";
    case AudioDeviceKind::Playback:
        return "playback";
    case AudioDeviceKind::Loopback:
        return "loopback";
    }
    return "?";
}

namespace {
// OpenAL wants a positive pitch, so 0 and -2 both become 0.001, while 12 becomes 10.
ALfloat Pitch(float p) {
    return std::clamp(p, 0.001f, 10.f);
}
// Used for positions and directions alike, so left and right stay consistent: engine forward (0,
// 0, 1) becomes (0, 0, -1). The flip is its own inverse, which is why FromAl does the same.
void ToAl(Vec3 v, ALfloat out[3]) {
    out[0] = v.x;
    out[1] = v.y;
    out[2] = -v.z;
}
Vec3 FromAl(const ALfloat v[3]) {
    return Vec3(v[0], v[1], -v[2]);
}
} // namespace

struct AudioDevice::Impl {
    ALCdevice* device = nullptr;
    ALCcontext* context = nullptr;
    AudioDeviceKind kind = AudioDeviceKind::None;
    int rate = 0;
    // An extension function looked up at run time; null unless a loopback device is being opened
    // or is open.
    LPALCRENDERSAMPLESSOFT render = nullptr;
    // Holds the generated sources, in use or idle; `freeSources` is the idle part of it. Its size
    // is what AcquireSource checks against the limit.
    std::vector<ALuint> sources;
    std::vector<ALuint> freeSources;

    // On failure the context may already exist, so the caller must Close before trying anything
    // else.
    bool MakeContext(const ALCint* attrs, std::string& reason) {
        context = alcCreateContext(device, attrs);
        if (!context) {
            reason = "no context on the device (ALC error " + std::to_string(alcGetError(device)) + ")";
            return false;
        }
        if (!alcMakeContextCurrent(context)) {
            reason = "the context cannot be made current";
            return false;
        }
        // With reference distance 5 and rolloff 1, a source 20 units away plays at 5 / 20 = 0.25
        // of its gain; past the maximum distance it gets no quieter.
        alDistanceModel(AL_INVERSE_DISTANCE_CLAMPED);
        alDopplerFactor(0.f);
        ALCint r = 0;
        // Reads back the rate in force, which can differ from the one asked for.
        alcGetIntegerv(device, ALC_FREQUENCY, 1, &r);
        rate = r;
        return true;
    }
};

AudioDevice::AudioDevice() : impl_(std::make_unique<Impl>()) {}
AudioDevice::~AudioDevice() {
    Close();
}

// Closes whatever was open, then tries playback and, if allowed, loopback. Success leaves `reason`
// untouched even after a fallback, so a caller learns of the fallback from kind().
bool AudioDevice::Open(const OpenRequest& request, std::string& reason) {
    Close();
    Impl& d = *impl_;
    std::string playbackReason;
    if (request.kind == AudioDeviceKind::Playback) {
        d.device = alcOpenDevice(request.deviceName.empty() ? nullptr : request.deviceName.c_str());
        if (d.device) {
            // No effect sends: nothing uses them, and each of the mixer's voices carries their state.
            const ALCint attrs[] = {ALC_MAX_AUXILIARY_SENDS, 0, 0};
            if (d.MakeContext(attrs, playbackReason)) {
                d.kind = AudioDeviceKind::Playback;
                return true;
            }
            // Drops the device and any half-made context before the loopback path stores its own
            // in the same fields.
            Close();
        } else {
            playbackReason = request.deviceName.empty()
                                 ? "the default output device does not open"
                                 : "the output device '" + request.deviceName + "' does not open";
        }
        if (!request.loopbackFallback) {
            reason = playbackReason;
            return false;
        }
    } else if (request.kind != AudioDeviceKind::Loopback) {
        reason = "no device asked for";
        return false;
    }

    // Asked with a null device because none is open yet. The entry points below are looked up by
    // name and may come back null, hence the joint check before use.
    if (!alcIsExtensionPresent(nullptr, "ALC_SOFT_loopback")) {
        reason = (playbackReason.empty() ? "" : playbackReason + "; ") + "OpenAL has no loopback device";
        return false;
    }
    auto openLoopback = reinterpret_cast<LPALCLOOPBACKOPENDEVICESOFT>(
        alcGetProcAddress(nullptr, "alcLoopbackOpenDeviceSOFT"));
    auto supported = reinterpret_cast<LPALCISRENDERFORMATSUPPORTEDSOFT>(
        alcGetProcAddress(nullptr, "alcIsRenderFormatSupportedSOFT"));
    d.render = reinterpret_cast<LPALCRENDERSAMPLESSOFT>(alcGetProcAddress(nullptr, "alcRenderSamplesSOFT"));
    d.device = openLoopback ? openLoopback(nullptr) : nullptr;
    if (!d.device || !d.render || !supported) {
        reason = (playbackReason.empty() ? "" : playbackReason + "; ") + "the loopback device does not open";
        Close();
        return false;
    }
    // A zero or negative rate becomes 44100. The format is tested before the context is made,
    // since the attributes below demand exactly this one.
    const int rate = request.loopbackRate > 0 ? request.loopbackRate : 44100;
    if (!supported(d.device, rate, ALC_STEREO_SOFT, ALC_FLOAT_SOFT)) {
        reason = "the loopback device cannot mix stereo float at " + std::to_string(rate) + " Hz";
        Close();
        return false;
    }
    // No HRTF: plain stereo panning, so the captured channels read as left and right.
    const ALCint attrs[] = {ALC_FORMAT_CHANNELS_SOFT,
                            ALC_STEREO_SOFT,
                            ALC_FORMAT_TYPE_SOFT,
                            ALC_FLOAT_SOFT,
                            ALC_FREQUENCY,
                            rate,
                            ALC_HRTF_SOFT,
                            ALC_FALSE,
                            ALC_MAX_AUXILIARY_SENDS,
                            0,
                            0};
    std::string why;
    if (!d.MakeContext(attrs, why)) {
        reason = "loopback: " + why;
        Close();
        return false;
    }
    d.kind = AudioDeviceKind::Loopback;
    return true;
}

// The order matters: sources are deleted while their context is current, the context is released
// before it is destroyed, and the device closes last. It copes with a half-finished Open and with
// repeated calls. Buffers are not tracked here, and DeleteBuffer does nothing once closed, so
// their owner deletes them beforehand.
void AudioDevice::Close() {
    Impl& d = *impl_;
    if (d.context) {
        alcMakeContextCurrent(d.context);
        if (!d.sources.empty()) alDeleteSources(static_cast<ALsizei>(d.sources.size()), d.sources.data());
        alcMakeContextCurrent(nullptr);
        alcDestroyContext(d.context);
    }
    if (d.device) alcCloseDevice(d.device);
    d.sources.clear();
    d.freeSources.clear();
    d.context = nullptr;
    d.device = nullptr;
    d.render = nullptr;
    d.kind = AudioDeviceKind::None;
    d.rate = 0;
}

bool AudioDevice::IsOpen() const {
    return impl_->context != nullptr;
}
AudioDeviceKind AudioDevice::kind() const {
    return impl_->kind;
}
int AudioDevice::OutputRate() const {
    return impl_->rate;
}

std::string AudioDevice::Name() const {
    if (!impl_->device) return {};
    const ALCchar* s = alcGetString(impl_->device, ALC_DEVICE_SPECIFIER);
    return s ? s : "";
}

void AudioDevice::MakeCurrent() {
    if (impl_->context && alcGetCurrentContext() != impl_->context) alcMakeContextCurrent(impl_->context);
}

uint32_t AudioDevice::CreateBuffer(std::span<const int16_t> samples, int sampleRate) {
    if (!IsOpen() || samples.empty()) return 0;
    MakeCurrent();
    // Clears any error left by earlier calls, so the checks below report on these calls alone.
    alGetError();
    ALuint b = 0;
    alGenBuffers(1, &b);
    if (alGetError() != AL_NO_ERROR) return 0;
    // The size is in bytes: 1000 samples are 2000 bytes.
    alBufferData(b, AL_FORMAT_MONO16, samples.data(), static_cast<ALsizei>(samples.size_bytes()), sampleRate);
    if (alGetError() != AL_NO_ERROR) {
        // The id exists although its data was refused, so it is given back rather than leaked.
        alDeleteBuffers(1, &b);
        return 0;
    }
    return b;
}

void AudioDevice::DeleteBuffer(uint32_t buffer) {
    if (!IsOpen() || !buffer) return;
    MakeCurrent();
    ALuint b = buffer;
    alDeleteBuffers(1, &b);
}

// Idle sources are reused before the limit is looked at, the last released first. The limit counts
// sources in use and idle: with 32 generated, none idle and a limit of 32, the result is 0.
uint32_t AudioDevice::AcquireSource(int maxSources) {
    Impl& d = *impl_;
    if (!IsOpen()) return 0;
    MakeCurrent();
    if (!d.freeSources.empty()) {
        ALuint s = d.freeSources.back();
        d.freeSources.pop_back();
        return s;
    }
    if (static_cast<int>(d.sources.size()) >= maxSources) return 0;
    alGetError();
    ALuint s = 0;
    alGenSources(1, &s);
    if (alGetError() != AL_NO_ERROR) return 0;
    d.sources.push_back(s);
    return s;
}

// Call it once per acquired source; a second release would put the id in the pool twice and hand
// it to two users.
void AudioDevice::ReleaseSource(uint32_t source) {
    if (!IsOpen() || !source) return;
    MakeCurrent();
    alSourceStop(source);
    // Detaches the buffer, because OpenAL refuses to delete one that a source still holds.
    alSourcei(source, AL_BUFFER, 0);
    impl_->freeSources.push_back(source);
}

void AudioDevice::Play(uint32_t source, uint32_t buffer, const SourceParams& params, float offsetSeconds) {
    if (!IsOpen() || !source) return;
    MakeCurrent();
    // OpenAL does not let a playing source change its buffer, so it stops first. Update then
    // overwrites the settings a pooled source kept from its previous use, and the offset waits
    // until the buffer it refers to is attached.
    alSourceStop(source);
    alSourcei(source, AL_BUFFER, static_cast<ALint>(buffer));
    Update(source, params);
    if (offsetSeconds > 0.f) alSourcef(source, AL_SEC_OFFSET, offsetSeconds);
    alSourcePlay(source);
}

void AudioDevice::Update(uint32_t source, const SourceParams& p) {
    if (!IsOpen() || !source) return;
    MakeCurrent();
    alSourcef(source, AL_PITCH, Pitch(p.pitch));
    alSourcef(source, AL_GAIN, std::max(0.f, p.gain));
    alSourcei(source, AL_LOOPING, p.looping ? AL_TRUE : AL_FALSE);
    alSourcei(source, AL_SOURCE_RELATIVE, p.relative ? AL_TRUE : AL_FALSE);
    ALfloat pos[3];
    // A 2D sound sits exactly at the listener, and its zero rolloff below switches distance
    // attenuation off.
    ToAl(p.relative ? Vec3(0.f) : p.position, pos);
    alSourcefv(source, AL_POSITION, pos);
    alSourcef(source, AL_REFERENCE_DISTANCE, std::max(0.001f, p.referenceDistance));
    // Keeps the maximum from falling below the reference distance: reference 5 with maximum 2
    // gives 5.
    alSourcef(source, AL_MAX_DISTANCE, std::max(p.referenceDistance, p.maxDistance));
    alSourcef(source, AL_ROLLOFF_FACTOR, p.relative ? 0.f : std::max(0.f, p.rolloff));
}

// A closed device or source 0 yields the defaults, which read as not playing. A paused source also
// reads as not playing, and the gain is the one set, before distance attenuation.
SourceState AudioDevice::Read(uint32_t source) const {
    SourceState s;
    if (!IsOpen() || !source) return s;
    const_cast<AudioDevice*>(this)->MakeCurrent();
    ALint state = 0, looping = 0, relative = 0;
    alGetSourcei(source, AL_SOURCE_STATE, &state);
    alGetSourcei(source, AL_LOOPING, &looping);
    alGetSourcei(source, AL_SOURCE_RELATIVE, &relative);
    alGetSourcef(source, AL_PITCH, &s.pitch);
    alGetSourcef(source, AL_GAIN, &s.gain);
    ALfloat pos[3] = {0, 0, 0};
    alGetSourcefv(source, AL_POSITION, pos);
    s.position = FromAl(pos);
    s.playing = state == AL_PLAYING;
    s.looping = looping == AL_TRUE;
    s.relative = relative == AL_TRUE;
    return s;
}

void AudioDevice::SetListener(Vec3 position, Vec3 forward, Vec3 up) {
    if (!IsOpen()) return;
    MakeCurrent();
    // OpenAL takes the orientation as six floats, forward first and then up.
    ALfloat pos[3], orient[6];
    ToAl(position, pos);
    ToAl(forward, orient);
    ToAl(up, orient + 3);
    alListenerfv(AL_POSITION, pos);
    alListenerfv(AL_ORIENTATION, orient);
}

// On a closed device the outputs keep the caller's values.
void AudioDevice::ReadListener(Vec3& position, Vec3& forward, Vec3& up) const {
    if (!IsOpen()) return;
    const_cast<AudioDevice*>(this)->MakeCurrent();
    ALfloat pos[3] = {0, 0, 0}, orient[6] = {0, 0, -1, 0, 1, 0};
    alGetListenerfv(AL_POSITION, pos);
    alGetListenerfv(AL_ORIENTATION, orient);
    position = FromAl(pos);
    forward = FromAl(orient);
    up = FromAl(orient + 3);
}

// A loopback device mixes on request, so playing sources advance by the frames rendered here. A
// span of 1024 floats is 512 stereo frames; an odd last float is not written.
bool AudioDevice::Render(std::span<float> interleaved) {
    Impl& d = *impl_;
    if (d.kind != AudioDeviceKind::Loopback || !d.render) return false;
    MakeCurrent();
    d.render(d.device, interleaved.data(), static_cast<ALCsizei>(interleaved.size() / kOutputChannels));
    return true;
}

} // namespace vel
