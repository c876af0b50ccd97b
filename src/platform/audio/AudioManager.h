#pragma once
// The audio manager: plays named sound groups in 2D, at a point or following a
// transform; fires custom audio events; keeps the music and effects volumes in the
// stored preferences ("musicVolume", "audioEffectsVolume", 0..1, default 1).
//
// Installing it: construct it after the engine and destroy it before; it adds itself
// to the engine's modules.
//     vel::Engine engine(config);
//     vel::AudioManager audio(engine);
// or put an AudioManagerHost component (AudioComponents.h) into a scene or template.
// Set the preferences store first: the volumes are read when the manager starts.
//
// Game code talks to the static operations, which act on the current engine's manager
// and do nothing (returning empty handles) when there is none. Everything is
// bookkeeping first: what plays, its pitch, volume and position are known without a
// sound card; an OpenAL device, when one opens, mirrors that state every frame.
#include <cstdint>
#include <future>
#include <map>
#include <memory>
#include <optional>
#include <random>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/audio/AudioDevice.h"
#include "platform/audio/SoundGroup.h"
#include "platform/audio/SoundSynth.h"
#include "platform/core/Engine.h"

namespace vel {

class AudioManager;
class PlaylistController;

inline constexpr const char* kMusicVolumeKey = "musicVolume";
inline constexpr const char* kEffectsVolumeKey = "audioEffectsVolume";

// A playing sound. Empty (false) when nothing was played; operations on a sound that
// has ended do nothing and return false.
class SoundHandle {
public:
    SoundHandle() = default;
    explicit operator bool() const { return id_ != 0; }
    uint32_t id() const { return id_; }
    bool operator==(const SoundHandle&) const = default;

    bool IsPlaying() const;
    // Stops now, or fades out over `fadeSeconds` and then stops.
    bool Stop(float fadeSeconds = 0.f) const;
    float Pitch() const; // 0 when not playing
    bool SetPitch(float pitch) const;
    // Glides the pitch by `delta` over `seconds`. A glide started while another runs
    // continues from where that one was heading, so successive deltas add up exactly.
    // Its time counts from the end of the frame it was asked for in (between frames: from now).
    bool GlidePitch(float delta, float seconds) const;
    // The volume the sound was played at (before variation, group and bus volumes).
    float Volume() const;
    bool SetVolume(float volume) const;
    bool IsLooping() const;
    bool SetLooping(bool loop) const;

private:
    friend class AudioManager;
    explicit SoundHandle(uint32_t id) : id_(id) {}
    uint32_t id_ = 0;
};

struct PlayOptions {
    std::optional<float> pitch; // replaces the variation's pitch
    int variation = -1;         // a given variation instead of the group's choice
    std::optional<bool> loop;   // overrides the group's setting
    float fadeInSeconds = 0.f;
    std::optional<AudioBus> bus; // overrides the group's bus
};

// How a sound is placed: 2D (at the listener), at a point, or following a transform.
struct PlayRequest {
    enum class Placement { Flat, AtPoint, Following };
    Placement placement = Placement::Flat;
    Vec3 position{0.f};
    Transform* follow = nullptr;
    float volume = 1.f;
    PlayOptions options;
};

// What the manager knows about a playing sound, and what the OpenAL source says.
struct VoiceInfo {
    SoundHandle handle;
    std::string group;
    int variation = 0;
    std::string clip;
    AudioBus bus = AudioBus::Effects;
    bool spatial = false;
    bool following = false;
    Vec3 position{0.f};
    float pitch = 1.f;
    float volume = 1.f; // as played
    float gain = 1.f;   // volume x variation x group x bus x fades: what the source gets
    bool looping = false;
    float time = 0.f;   // seconds into the clip
    float length = 0.f; // the clip's length in seconds
    bool hasSource = false;
    SourceState source; // read back from OpenAL when hasSource
};

struct ListenerInfo {
    Vec3 position{0.f};
    Vec3 forward{0.f, 0.f, 1.f};
    Vec3 up{0.f, 1.f, 0.f};
    bool fromDevice = false;
};

struct AudioConfig {
    enum class Output {
        Auto,     // headless engines: loopback; otherwise the default output, falling back to loopback
        Playback, // the output device (deviceName), falling back to loopback when allowed
        Loopback,
        None, // no OpenAL at all: bookkeeping only
    };
    Output output = Output::Auto;
    std::string deviceName;
    bool loopbackFallback = true;
    int loopbackRate = 44100;
    // Loopback: mix the frame's share of output every frame and keep the latest this-many seconds.
    float captureSeconds = 0.f;
    std::string contentDir; // empty: <content root>/audio
    // Synthesise the built-in clips from the start on a worker thread rather than on first use;
    // unset: when the engine has a window.
    std::optional<bool> preloadBuiltins;
    int maxSources = 64;
    uint32_t seed = 1; // variation choice and random pitch and volume
};

class AudioManager final : public EngineModule {
public:
    explicit AudioManager(Engine& engine, AudioConfig config = {});
    ~AudioManager() override;
    AudioManager(const AudioManager&) = delete;
    AudioManager& operator=(const AudioManager&) = delete;

    // The current engine's manager, or null.
    static AudioManager* Current();

    // ---- the game's operations (static: act on Current())
    static SoundHandle Play2D(std::string_view group, float volume = 1.f, const PlayOptions& options = {});
    static SoundHandle PlayAt(std::string_view group, Vec3 position, float volume = 1.f,
                              const PlayOptions& options = {});
    static SoundHandle PlayFollowing(std::string_view group, Transform& target, float volume = 1.f,
                                     const PlayOptions& options = {});
    // Returns how many sounds of the group were stopped.
    static int StopGroup(std::string_view group, float fadeSeconds = 0.f);
    static bool IsGroupPlaying(std::string_view group);
    // A custom event at the manager's origin (its host entity), or at a point.
    static bool FireEvent(std::string_view name);
    static bool FireEvent(std::string_view name, Vec3 position);

    // Persisted volumes, 0..1. Setting one writes it to the stored preferences (saved
    // when the manager shuts down, or by whoever saves them first) and rescales what plays.
    // Without a manager they are still read from and written to the preferences.
    static void SetMusicVolume(float volume);
    static float MusicVolume();
    static void SetEffectsVolume(float volume);
    static float EffectsVolume();
    // Fades all music towards `target` (0..1, on top of the music volume) over `seconds`.
    static void FadeMusic(float target, float seconds);

    // ---- set-up and inspection (on an instance)
    SoundHandle Start(std::string_view group, const PlayRequest& request);
    int Stop(std::string_view group, float fadeSeconds = 0.f);
    bool IsPlaying(std::string_view group) const;
    bool Fire(std::string_view name, std::optional<Vec3> position);

    // A group registered in code; `owner` lets a component take back only its own.
    void RegisterGroup(const std::string& name, SoundGroupDef def, uint64_t owner = 0);
    void UnregisterGroup(const std::string& name, uint64_t owner = 0);
    // Registered groups first, then content/audio/<name>.json. Valid until the name is registered again or
    // removed.
    const SoundGroupDef* FindGroup(std::string_view name);
    void RegisterEvent(const std::string& name, std::vector<AudioEventAction> actions, uint64_t owner = 0);
    void UnregisterEvent(const std::string& name, uint64_t owner = 0);
    bool HasEvent(std::string_view name);
    // A clip by name, over any built-in or file of the same name.
    bool RegisterClip(const std::string& name, const ClipSamples& clip);
    bool HasClip(std::string_view name);

    std::optional<VoiceInfo> Inspect(SoundHandle handle) const;
    std::vector<VoiceInfo> Voices() const;
    ListenerInfo Listener() const;

    float musicVolume() const { return musicVolume_; }
    float effectsVolume() const { return effectsVolume_; }
    float musicFade() const { return musicFade_.value; }
    void SetMusicVolumeHere(float volume);
    void SetEffectsVolumeHere(float volume);
    void FadeMusicHere(float target, float seconds);
    // Reads both volumes from the stored preferences again.
    void ReloadVolumes();

    // Where scene-level events sound (the host entity); null: 2D.
    void SetOrigin(Transform* origin) { origin_ = origin; }
    Transform* origin() const { return origin_.Get(); }
    void SetActivePlaylist(PlaylistController* playlist);
    PlaylistController* activePlaylist() const;

    AudioDeviceKind deviceKind() const { return device_.kind(); }
    std::string deviceName() const { return device_.Name(); }
    int outputRate() const { return device_.OutputRate(); }
    static constexpr int kOutputChannels = AudioDevice::kOutputChannels;
    // Loopback: mixes `frames` more stereo frames into the capture. False on other devices.
    [[nodiscard]] bool RenderLoopback(int frames);
    // The captured stereo output (interleaved), emptied by the call.
    std::vector<float> TakeCapture();

    // Frame hooks.
    void OnInput() override;
    void OnEndOfFrame() override;
    void OnShutdown() override;
    // Advances glides, fades, followed positions and clip ends by `dt` seconds and
    // mirrors the result to the device (the end-of-frame hook with the frame's real time).
    void Advance(float dt);

    // Handle operations by id.
    bool VoicePlaying(uint32_t id) const;
    bool VoiceStop(uint32_t id, float fadeSeconds);
    float VoicePitch(uint32_t id) const;
    bool VoiceSetPitch(uint32_t id, float pitch);
    bool VoiceGlide(uint32_t id, float delta, float seconds);
    float VoiceVolume(uint32_t id) const;
    bool VoiceSetVolume(uint32_t id, float volume);
    bool VoiceLooping(uint32_t id) const;
    bool VoiceSetLooping(uint32_t id, bool loop);

private:
    struct Clip;
    struct Voice;
    struct Group {
        SoundGroupDef def;
        uint64_t owner = 0;
        int nextVariation = 0;
    };
    struct EventEntry {
        std::vector<AudioEventAction> actions;
        uint64_t owner = 0;
    };

    Voice* FindVoice(uint32_t id);
    bool RegisterPcm(const std::string& name, int rate, const std::vector<int16_t>& pcm);
    const Voice* FindVoice(uint32_t id) const;
    std::shared_ptr<Clip> LoadClip(const std::string& name);
    Asset* ContentAsset(std::string_view name);
    Group* ResolveGroup(std::string_view name);
    const EventEntry* ResolveEvent(std::string_view name);
    void IndexContent();
    int ChooseVariation(Group& g, int asked);
    float Gain(const Voice& v) const;
    SourceParams Params(const Voice& v) const;
    void Push(Voice& v);
    void EndVoice(Voice& v);
    void RemoveEnded();
    void WarnOnce(const std::string& key, const std::string& text);
    void Capture(int frames);

    Engine& engine_;
    AudioConfig config_;
    AudioDevice device_;
    std::string contentDir_;
    std::map<std::string, std::shared_ptr<Clip>, std::less<>> clips_;
    // Built-in clips synthesised on a worker thread from the start, taken over on first use (a
    // clip asked for before the worker reaches it is synthesised there and then).
    struct Prepared;
    std::shared_ptr<Prepared> prepared_;
    std::future<void> preparing_;
    std::map<std::string, Group, std::less<>> groups_;
    std::map<std::string, EventEntry, std::less<>> events_;
    std::map<std::string, std::string, std::less<>>
        contentFiles_; // data file of each name in the content folder
    std::set<std::string, std::less<>> registeredContent_;
    std::vector<std::unique_ptr<Voice>> voices_;
    std::set<std::string> warned_;
    uint32_t nextId_ = 1;
    std::mt19937 rng_;

    float musicVolume_ = 1.f;
    float effectsVolume_ = 1.f;
    bool volumesChanged_ = false;
    // A value moving linearly to a target. One started during a frame first moves at the
    // next frame's end, so a change heard from this frame on lasts its full time.
    struct Ramp {
        float value = 1.f, from = 1.f, to = 1.f, elapsed = 0.f, duration = 0.f;
        bool skipNext = false;
        bool Active() const { return elapsed < duration; }
        void Set(float v);
        void Start(float target, float seconds, bool skip);
        void Step(float dt);
    };
    Ramp musicFade_;

    ListenerInfo listener_;
    Ref<Transform> origin_;
    Ref<Object> playlist_;
    bool frameOpen_ = false; // between the frame's input and end-of-frame hooks
    double captureAccumulator_ = 0.0;
    std::vector<float> capture_;
    std::vector<float> scratch_;
};

} // namespace vel
