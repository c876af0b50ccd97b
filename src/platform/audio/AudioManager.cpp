/*
 * Keeps a table of playing voices and mirrors it to an audio device, so that timing, pitch and
 * gain stay known even when no device opens. Start resolves a group name to a definition, picks a
 * variation, loads its clip and adds a Voice; handles carry just the voice's id and find it again
 * through FindVoice. Advance, run at the end of each frame, steps the ramps, moves following
 * voices, ends finished ones and pushes the rest to the device. Ending a voice merely marks it,
 * and RemoveEnded erases it later, outside loops over the voices. Groups, events and clips are
 * looked up lazily by name and cached on first use.
 */
#include "platform/audio/AudioManager.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>

#include "platform/audio/AudioComponents.h"
#include "platform/core/Log.h"
#include "platform/prefs/Prefs.h"

namespace vel {

namespace fs = std::filesystem;

// One loaded clip. Voices share ownership of it, so a voice can still read its name and length
// after another clip is registered under the same name. The samples themselves live in the device
// buffer.
struct AudioManager::Clip {
    std::string name;
    int rate = 44100;
    float length = 0.f;
    uint32_t buffer = 0;
};

// One sound from Start until it is erased. Once `ended` is set, FindVoice no longer returns it,
// though it may stay in the list until the next RemoveEnded.
struct AudioManager::Voice {
    uint32_t id = 0;
    std::string group;
    int variation = 0;
    std::shared_ptr<Clip> clip;
    AudioBus bus = AudioBus::Effects;
    PlayRequest::Placement placement = PlayRequest::Placement::Flat;
    Vec3 position{0.f};
    // Non-null only for Following voices. It empties when the transform is destroyed, which
    // Advance checks each frame.
    Ref<Transform> follow;
    Ramp pitch;
    // The caller's own volume, which handles read and change. It is kept apart from `scale` so
    // that setting it does not disturb the factors drawn when the sound started.
    float volume = 1.f;
    float scale = 1.f; // variation x group x random volume
    Ramp fade;
    // Tells a fade-out that ends the voice from a fade-in that merely finishes. VoiceStop sets it
    // and Advance acts on it.
    bool stopAtFadeEnd = false;
    bool looping = false;
    // Seconds into the clip, not since the start: it runs at the speed of the pitch and wraps when
    // looping.
    double time = 0.0;
    // Set for a voice started while a frame is open, so that the frame's own delta, which mostly
    // passed before the sound began, is not counted as playing time.
    bool skipTime = false;
    bool ended = false;
    // Device source, or 0 when the voice has none. A voice without one is silent but still
    // advances and ends on time.
    uint32_t source = 0;
    float minDistance = 5.f, maxDistance = 500.f, rolloff = 1.f;
};

namespace {
// Frame times add up in floats: 100 frames of 0.01 s may fall a hair short of one second.
constexpr float kTimeEpsilon = 1e-5f;
// Brings a volume into 0..1: 1.5 becomes 1 and -0.2 becomes 0. NaN and infinities become 1,
// because clamping alone would let NaN through into the gains.
float SafeVolume(float v) {
    return std::isfinite(v) ? std::clamp(v, 0.f, 1.f) : 1.f;
}
// Sixteen-bit samples, as the device keeps them: half the size of the synthesiser's floats.
std::vector<int16_t> ToPcm(const std::vector<float>& samples) {
    // Samples are clamped before scaling, since a value beyond 1 would not fit in 16 bits. For
    // example 0.5 gives 16383.5, rounded to 16384, and -1 gives -32767.
    std::vector<int16_t> pcm(samples.size());
    for (size_t i = 0; i < samples.size(); ++i)
        pcm[i] = static_cast<int16_t>(std::lround(std::clamp(samples[i], -1.f, 1.f) * 32767.f));
    return pcm;
}
} // namespace

// ---------------------------------------------------------------- ramps

void AudioManager::Ramp::Set(float v) {
    // Jumps to the value and cancels a running ramp: with elapsed and duration both 0, Active() is
    // false.
    value = from = to = v;
    elapsed = duration = 0.f;
    skipNext = false;
}

// Begins at the current value, so replacing a ramp midway causes no jump. A zero, negative or
// non-finite time applies the target at once, and the skip flag is then dropped because there is
// nothing left to step.
void AudioManager::Ramp::Start(float target, float seconds, bool skip) {
    from = value;
    to = target;
    elapsed = 0.f;
    duration = std::isfinite(seconds) ? std::max(0.f, seconds) : 0.f;
    skipNext = skip && duration > 0.f;
    if (duration <= 0.f) value = to;
}

// Moves linearly by elapsed share: from 1 to 0 over 2 s, the value after 0.5 s is 1 + (0 - 1) x
// 0.25 = 0.75. The last step assigns the target itself, so no rounding error remains.
void AudioManager::Ramp::Step(float dt) {
    if (!Active()) return;
    // Lets the frame in which the ramp was started pass without counting. Active() stays true
    // meanwhile, so a fade-out is not taken as finished.
    if (skipNext) {
        skipNext = false;
        return;
    }
    elapsed += dt;
    if (elapsed + kTimeEpsilon >= duration) elapsed = duration;
    value = elapsed >= duration ? to : from + (to - from) * (elapsed / duration);
}

// ---------------------------------------------------------------- handles

bool SoundHandle::IsPlaying() const {
    // Looks the manager up on each call instead of storing a pointer, so a handle may outlive it
    // and then simply reports false or 0. The other handle methods work the same way.
    auto* m = AudioManager::Current();
    return m && m->VoicePlaying(id_);
}
bool SoundHandle::Stop(float fadeSeconds) const {
    auto* m = AudioManager::Current();
    return m && m->VoiceStop(id_, fadeSeconds);
}
float SoundHandle::Pitch() const {
    auto* m = AudioManager::Current();
    return m ? m->VoicePitch(id_) : 0.f;
}
bool SoundHandle::SetPitch(float pitch) const {
    auto* m = AudioManager::Current();
    return m && m->VoiceSetPitch(id_, pitch);
}
bool SoundHandle::GlidePitch(float delta, float seconds) const {
    auto* m = AudioManager::Current();
    return m && m->VoiceGlide(id_, delta, seconds);
}
float SoundHandle::Volume() const {
    auto* m = AudioManager::Current();
    return m ? m->VoiceVolume(id_) : 0.f;
}
bool SoundHandle::SetVolume(float volume) const {
    auto* m = AudioManager::Current();
    return m && m->VoiceSetVolume(id_, volume);
}
bool SoundHandle::IsLooping() const {
    auto* m = AudioManager::Current();
    return m && m->VoiceLooping(id_);
}
bool SoundHandle::SetLooping(bool loop) const {
    auto* m = AudioManager::Current();
    return m && m->VoiceSetLooping(id_, loop);
}

// ---------------------------------------------------------------- life

struct AudioManager::Prepared {
    // Clip data ready for RegisterPcm. The worker converts to 16 bits too, so first use has just
    // the device buffer left to create.
    struct Pcm {
        int rate = 0;
        std::vector<int16_t> samples;
    };
    // Guards `done`, which the worker fills and LoadClip empties. `stop` is atomic and needs no
    // lock.
    std::mutex mutex;
    std::map<std::string, Pcm, std::less<>> done;
    std::atomic<bool> stop{false};
};

// The generator is seeded from config_, not from the moved-from parameter. This relies on config_
// being declared before rng_ in the class, because members are initialised in declaration order.
AudioManager::AudioManager(Engine& engine, AudioConfig config)
    : engine_(engine), config_(std::move(config)), rng_(config_.seed) {
    contentDir_ = config_.contentDir.empty() ? (fs::path(engine_.contentRoot()) / "audio").string()
                                             : config_.contentDir;
    // Only file names are collected here; each file is read when its name is first asked for.
    IndexContent();
    ReloadVolumes();

    AudioDevice::OpenRequest request;
    request.deviceName = config_.deviceName;
    request.loopbackFallback = config_.loopbackFallback;
    request.loopbackRate = config_.loopbackRate;
    switch (config_.output) {
    case AudioConfig::Output::Auto:
        request.kind = engine_.config().headless ? AudioDeviceKind::Loopback : AudioDeviceKind::Playback;
        break;
    case AudioConfig::Output::Playback:
        request.kind = AudioDeviceKind::Playback;
        break;
    case AudioConfig::Output::Loopback:
        request.kind = AudioDeviceKind::Loopback;
        break;
    case AudioConfig::Output::None:
        request.kind = AudioDeviceKind::None;
        break;
    }
    // Failing to open is not an error for the caller: the manager goes on with its bookkeeping.
    if (request.kind != AudioDeviceKind::None) {
        std::string reason;
        if (!device_.Open(request, reason))
            Log::Warning("No audio device: sounds are tracked but not heard (" + reason + ")");
    }

    if (config_.preloadBuiltins.value_or(!engine_.config().headless)) {
        prepared_ = std::make_shared<Prepared>();
        // The lambda holds its own reference to the shared state and never touches the manager, so
        // clips_ and device_ stay with the thread that uses the manager.
        preparing_ = std::async(std::launch::async, [p = prepared_] {
            for (auto& name : SoundSynth::BuiltinNames()) {
                // Checked between clips, so the destructor waits for at most the one being
                // rendered.
                if (p->stop) return;
                ClipSamples samples;
                if (!SoundSynth::Render(name, 44100, samples)) continue;
                Prepared::Pcm pcm{samples.sampleRate, ToPcm(samples.samples)};
                // Drops the float samples as soon as the smaller copy exists, before a possible
                // wait for the lock.
                samples = {};
                // Taken only for the insertion. Rendering happens outside the lock, so LoadClip is
                // not held up by a long synthesis.
                std::lock_guard lock(p->mutex);
                p->done.emplace(name, std::move(pcm));
            }
        });
    }
    // Comes last, because from here on Current() can find the manager and the engine can call its
    // hooks.
    engine_.AddModule(this);
}


// The order matters: the worker finishes first, the engine lets go of the module, voices release
// their sources before the buffers those sources play are deleted, and the device closes last.
AudioManager::~AudioManager() {
    if (prepared_) prepared_->stop = true;
    if (preparing_.valid()) preparing_.wait();
    engine_.RemoveModule(this);
    // Still set only if volumes changed and no successful save followed in OnShutdown.
    if (volumesChanged_) (void)PlayerPrefs::Save();
    for (auto& v : voices_)
        EndVoice(*v);
    voices_.clear();
    for (auto& [name, clip] : clips_)
        device_.DeleteBuffer(clip->buffer);
    clips_.clear();
    device_.Close();
}

// Finds the manager through the engine's module list, so there is no separate global pointer to
// keep in step.
AudioManager* AudioManager::Current() {
    Engine* e = Engine::Current();
    return e ? e->FindModule<AudioManager>() : nullptr;
}

void AudioManager::IndexContent() {
    // The error code overloads keep a missing or unreadable folder from throwing; indexing then
    // just ends with the names found so far. Names are file stems without their subfolder, and
    // emplace keeps the first file met when two share a stem.
    std::error_code ec;
    if (!fs::is_directory(contentDir_, ec)) return;
    for (auto it = fs::recursive_directory_iterator(contentDir_, ec);
         !ec && it != fs::recursive_directory_iterator(); it.increment(ec))
        if (it->is_regular_file(ec) && it->path().extension() == ".json")
            contentFiles_.emplace(it->path().stem().string(), it->path().string());
}

// Logs a key's first warning only, so a sound asked for every frame does not flood the log.
// Prefixes such as "clip:" and "group:" keep equal names of different kinds apart.
void AudioManager::WarnOnce(const std::string& key, const std::string& text) {
    if (warned_.insert(key).second) Log::Warning(text);
}

// ---------------------------------------------------------------- clips, groups, events

std::shared_ptr<AudioManager::Clip> AudioManager::LoadClip(const std::string& name) {
    // The lookup order decides which clip wins: already registered, prepared by the worker,
    // synthesised now, then a WAV file in the content folder. Checking clips_ first is what lets
    // RegisterClip override a built-in.
    if (auto it = clips_.find(name); it != clips_.end()) return it->second;
    if (prepared_) {
        Prepared::Pcm pcm;
        {
            std::lock_guard lock(prepared_->mutex);
            if (auto it = prepared_->done.find(name); it != prepared_->done.end()) {
                // Moves the samples out and erases the entry, so the memory is freed once the
                // device buffer has been made.
                pcm = std::move(it->second);
                prepared_->done.erase(it);
            }
        }
        // Empty means the worker has not delivered this name, or does not know it, so the search
        // goes on below.
        if (!pcm.samples.empty()) {
            if (!RegisterPcm(name, pcm.rate, pcm.samples)) return nullptr;
            return clips_[name];
        }
    }
    ClipSamples samples;
    if (!SoundSynth::Render(name, 44100, samples)) {
        std::error_code ec;
        const fs::path wav = fs::path(contentDir_) / (name + ".wav");
        std::string why;
        if (!fs::exists(wav, ec)) {
            WarnOnce("clip:" + name, "No audio clip named '" + name + "'");
            return nullptr;
        }
        if (!ReadWav(wav.string(), samples, &why)) {
            WarnOnce("clip:" + name, "Audio clip '" + wav.string() + "' cannot be read: " + why);
            return nullptr;
        }
    }
    if (!RegisterClip(name, samples)) return nullptr;
    return clips_[name];
}

// Rejects empty data and non-positive rates, because RegisterPcm divides by the rate to get the
// length.
bool AudioManager::RegisterClip(const std::string& name, const ClipSamples& samples) {
    if (samples.samples.empty() || samples.sampleRate <= 0) {
        WarnOnce("clip:" + name, "Audio clip '" + name + "' is empty");
        return false;
    }
    return RegisterPcm(name, samples.sampleRate, ToPcm(samples.samples));
}

bool AudioManager::RegisterPcm(const std::string& name, int rate, const std::vector<int16_t>& pcm) {
    // The device keeps its own copy: none stays here.
    auto clip = std::make_shared<Clip>();
    clip->name = name;
    clip->rate = rate;
    // Counts one sample per moment of time: 22050 samples at 44100 per second last 0.5 s. Advance
    // uses this length to decide when a voice ends or wraps.
    clip->length = static_cast<float>(pcm.size()) / static_cast<float>(rate);
    clip->buffer = device_.CreateBuffer(pcm, clip->rate);
    if (auto it = clips_.find(name); it != clips_.end()) device_.DeleteBuffer(it->second->buffer);
    clips_[name] = std::move(clip);
    return true;
}

// Really loads the clip, so a successful query also creates its device buffer and a failed one may
// log a warning.
bool AudioManager::HasClip(std::string_view name) {
    return LoadClip(std::string(name)) != nullptr;
}

// Replaces an entry of the same name whoever owns it, and restarts its variation sequence at 0.
void AudioManager::RegisterGroup(const std::string& name, SoundGroupDef def, uint64_t owner) {
    groups_[name] = Group{std::move(def), owner, 0};
}

void AudioManager::UnregisterGroup(const std::string& name, uint64_t owner) {
    // The owner must match, so a component whose group was since replaced by another owner does
    // not remove the newer one.
    if (auto it = groups_.find(name); it != groups_.end() && it->second.owner == owner) groups_.erase(it);
}

Asset* AudioManager::ContentAsset(std::string_view name) {
    auto file = contentFiles_.find(name);
    if (file == contentFiles_.end()) return nullptr;
    // Content files become data assets named "audio/<name>", apart from content/assets.
    const std::string assetName = "audio/" + std::string(name);
    // The insert succeeds once per name, so the file is read and its text registered a single
    // time, even if the name is asked for as a group and as an event.
    if (registeredContent_.insert(assetName).second) {
        std::ifstream in(file->second);
        std::stringstream text;
        text << in.rdbuf();
        engine_.scenes().RegisterAssetText(assetName, text.str());
    }
    Asset* asset = engine_.scenes().GetAsset(assetName);
    if (!asset) contentFiles_.erase(file); // broken: reported once by the loader
    return asset;
}

AudioManager::Group* AudioManager::ResolveGroup(std::string_view name) {
    // Cached and registered groups come first, which lets code override a content file of the same
    // name.
    if (auto it = groups_.find(name); it != groups_.end()) return &it->second;
    // Null when the name is unknown or its file holds another kind of asset, such as an event.
    auto* asset = dynamic_cast<SoundGroup*>(ContentAsset(name));
    if (!asset) return nullptr;
    // Copies the definition into groups_, giving a content group a lasting entry in which its
    // sequence position can be kept. The returned pointer survives later insertions, since map
    // nodes do not move.
    auto [it, ok] =
        groups_.emplace(std::string(name), Group{static_cast<const SoundGroupDef&>(*asset), 0, 0});
    return &it->second;
}

const SoundGroupDef* AudioManager::FindGroup(std::string_view name) {
    Group* g = ResolveGroup(name);
    return g ? &g->def : nullptr;
}

void AudioManager::RegisterEvent(const std::string& name, std::vector<AudioEventAction> actions,
                                 uint64_t owner) {
    events_[name] = EventEntry{std::move(actions), owner};
}

void AudioManager::UnregisterEvent(const std::string& name, uint64_t owner) {
    if (auto it = events_.find(name); it != events_.end() && it->second.owner == owner) events_.erase(it);
}

// Works like ResolveGroup: registered events first, then a content file whose actions are copied
// in with owner 0.
const AudioManager::EventEntry* AudioManager::ResolveEvent(std::string_view name) {
    if (auto it = events_.find(name); it != events_.end()) return &it->second;
    auto* asset = dynamic_cast<AudioEvent*>(ContentAsset(name));
    if (!asset) return nullptr;
    auto [it, ok] = events_.emplace(std::string(name), EventEntry{asset->actions, 0});
    return &it->second;
}

bool AudioManager::HasEvent(std::string_view name) {
    return ResolveEvent(name) != nullptr;
}

// ---------------------------------------------------------------- playing

int AudioManager::ChooseVariation(Group& g, int asked) {
    const int n = static_cast<int>(g.def.variations.size());
    // An index outside the group falls through to the group's own choice. A valid one leaves the
    // sequence where it was.
    if (asked >= 0 && asked < n) return asked;
    if (g.def.variationMode == VariationMode::Sequential) return g.nextVariation++ % n;
    float total = 0.f;
    for (auto& v : g.def.variations)
        total += std::max(0.f, v.weight);
    if (total <= 0.f) return std::uniform_int_distribution<int>(0, n - 1)(rng_);
    // Walks the weights until the drawn number is used up. With weights 1 and 3, a pick of 2.5
    // becomes 1.5 after the first and -1.5 after the second, so index 1 is chosen. A weight of 0
    // or less takes nothing off and is passed over. If all are like that, the line above picks
    // evenly.
    float pick = std::uniform_real_distribution<float>(0.f, total)(rng_);
    for (int i = 0; i < n; ++i) {
        pick -= std::max(0.f, g.def.variations[i].weight);
        if (pick < 0.f) return i;
    }
    // Reached only if float rounding leaves the pick at 0 or above after the last weight.
    return n - 1;
}

// Checks the request, applies the voice limit, then builds the voice. An empty handle means that
// nothing was started.
SoundHandle AudioManager::Start(std::string_view groupName, const PlayRequest& request) {
    const std::string name(groupName);
    Group* g = ResolveGroup(name);
    if (!g) {
        WarnOnce("group:" + name, "No sound group named '" + name + "'");
        return {};
    }
    if (g->def.variations.empty()) {
        WarnOnce("empty:" + name, "Sound group '" + name + "' has no variations");
        return {};
    }
    if (request.placement == PlayRequest::Placement::Following && IsNone(request.follow)) {
        Log::Warning("Sound group '" + name + "' cannot follow a transform that is gone");
        return {};
    }
    // Voices are appended and erased without reordering, so the front of `same` is the oldest.
    // Voices that are fading out still count towards the limit.
    if (g->def.maxVoices > 0) {
        std::vector<Voice*> same;
        for (auto& v : voices_)
            if (!v->ended && v->group == name) same.push_back(v.get());
        if (static_cast<int>(same.size()) >= g->def.maxVoices) {
            // The caller gets the sound that already plays; volume, position and options of the
            // new request are not applied to it.
            if (g->def.limitMode == VoiceLimitMode::KeepPlaying) return SoundHandle(same.front()->id);
            EndVoice(*same.front());
            RemoveEnded();
        }
    }
    const int variation = ChooseVariation(*g, request.options.variation);
    const SoundVariation& var = g->def.variations[variation];
    std::shared_ptr<Clip> clip = LoadClip(var.clip);
    if (!clip) return {};

    auto v = std::make_unique<Voice>();
    // Ids begin at 1, because 0 marks an empty handle.
    v->id = nextId_++;
    v->group = name;
    v->variation = variation;
    v->clip = clip;
    v->bus = request.options.bus.value_or(g->def.bus);
    v->placement = request.placement;
    // Takes the target's position now, so the first sound is already in the right place before
    // Advance runs.
    v->position = request.placement == PlayRequest::Placement::Following ? request.follow->position()
                                                                         : request.position;
    if (request.placement == PlayRequest::Placement::Following) v->follow = request.follow;
    float pitch = var.pitch;
    // Shifts the pitch up or down: pitch 1 with randomPitch 0.1 gives about 0.9 to 1.1. A pitch
    // given in the options replaces the result, random part included.
    if (g->def.randomPitch > 0.f)
        pitch += std::uniform_real_distribution<float>(-g->def.randomPitch, g->def.randomPitch)(rng_);
    v->pitch.Set(std::max(0.f, request.options.pitch.value_or(pitch)));
    v->volume = std::max(0.f, request.volume);
    v->scale = std::max(0.f, var.volume) * std::max(0.f, g->def.volume);
    // Can only make the sound quieter: randomVolume 0.3 multiplies the scale by something between
    // 0.7 and 1.
    if (g->def.randomVolume > 0.f)
        v->scale *=
            1.f - std::uniform_real_distribution<float>(0.f, std::min(1.f, g->def.randomVolume))(rng_);
    v->fade.Set(1.f);
    if (request.options.fadeInSeconds > 0.f) {
        // Set(0) must precede Start, which takes the current value as its starting point;
        // otherwise the fade would run from 1 to 1.
        v->fade.Set(0.f);
        v->fade.Start(1.f, request.options.fadeInSeconds, frameOpen_);
    }
    v->looping = request.options.loop.value_or(g->def.loop);
    v->skipTime = frameOpen_;
    v->minDistance = g->def.minDistance;
    v->maxDistance = g->def.maxDistance;
    v->rolloff = g->def.rolloff;
    if (clip->buffer) {
        v->source = device_.AcquireSource(config_.maxSources);
        // The parameters already include the fade, so a sound that fades in starts silent instead
        // of being heard at full gain for a moment.
        if (v->source) device_.Play(v->source, clip->buffer, Params(*v), 0.f);
    }
    // Made before the move below, after which `v` is null.
    const SoundHandle handle(v->id);
    voices_.push_back(std::move(v));
    return handle;
}

// The music fade applies on top of the music volume and leaves effects alone. For a music voice
// with volume 0.8, scale 0.5, music volume 0.5, music fade 1 and own fade 0.5, the gain is 0.1.
float AudioManager::Gain(const Voice& v) const {
    const float bus = v.bus == AudioBus::Music ? musicVolume_ * musicFade_.value : effectsVolume_;
    return v.volume * v.scale * bus * v.fade.value;
}

SourceParams AudioManager::Params(const Voice& v) const {
    SourceParams p;
    p.pitch = v.pitch.value;
    p.gain = Gain(v);
    p.relative = v.placement == PlayRequest::Placement::Flat;
    p.position = v.position;
    p.looping = v.looping;
    p.referenceDistance = v.minDistance;
    p.maxDistance = v.maxDistance;
    p.rolloff = v.rolloff;
    return p;
}

// Sends the complete state, so callers change a field and push without tracking what differs. Does
// nothing for voices without a source.
void AudioManager::Push(Voice& v) {
    if (v.source && !v.ended) device_.Update(v.source, Params(v));
}

// Safe to repeat: clearing `source` keeps it from being released twice, for instance when the
// destructor meets a voice that has already ended. The Voice object itself stays until
// RemoveEnded, so loops over voices_ remain valid.
void AudioManager::EndVoice(Voice& v) {
    v.ended = true;
    if (v.source) device_.ReleaseSource(v.source);
    v.source = 0;
}

void AudioManager::RemoveEnded() {
    std::erase_if(voices_, [](const std::unique_ptr<Voice>& v) { return v->ended; });
}

// A voice that is already fading out is counted as well, and its fade starts afresh from its
// present level over the new time.
int AudioManager::Stop(std::string_view group, float fadeSeconds) {
    int n = 0;
    for (auto& v : voices_)
        if (!v->ended && v->group == group && VoiceStop(v->id, fadeSeconds)) ++n;
    RemoveEnded();
    return n;
}

bool AudioManager::IsPlaying(std::string_view group) const {
    for (auto& v : voices_)
        if (!v->ended && v->group == group) return true;
    return false;
}

// Runs the actions in order. True means that the event exists, not that each of its actions had an
// effect.
bool AudioManager::Fire(std::string_view name, std::optional<Vec3> position) {
    const EventEntry* e = ResolveEvent(name);
    if (!e) {
        WarnOnce("event:" + std::string(name), "No custom audio event named '" + std::string(name) + "'");
        return false;
    }
    const std::vector<AudioEventAction> actions = e->actions; // an action may change the registry
    for (const AudioEventAction& a : actions) {
        switch (a.action) {
        case AudioEventActionKind::Play: {
            PlayRequest r;
            r.volume = a.volume;
            // Without a position, or for an action not marked spatial, the sound keeps the default
            // Flat placement.
            if (a.spatial && position) {
                r.placement = PlayRequest::Placement::AtPoint;
                r.position = *position;
            }
            (void)Start(a.group, r);
            break;
        }
        case AudioEventActionKind::Stop:
            Stop(a.group, a.seconds);
            break;
        case AudioEventActionKind::FadeMusic:
            FadeMusicHere(a.target, a.seconds);
            break;
        case AudioEventActionKind::StopMusic:
            // Stops the playlist first, then fades or ends the music voices still live, including
            // those started outside the playlist.
            if (auto* p = activePlaylist()) p->StopMusic(a.seconds);
            for (auto& v : voices_)
                if (!v->ended && v->bus == AudioBus::Music) VoiceStop(v->id, a.seconds);
            RemoveEnded();
            break;
        case AudioEventActionKind::NextTrack:
            if (auto* p = activePlaylist()) p->PlayNext();
            break;
        }
    }
    return true;
}

void AudioManager::SetActivePlaylist(PlaylistController* playlist) {
    playlist_ = playlist;
}
PlaylistController* AudioManager::activePlaylist() const {
    // The reference is stored as a plain Object, so the type is recovered here; an empty reference
    // gives null.
    return dynamic_cast<PlaylistController*>(playlist_.Get());
}

// ---------------------------------------------------------------- the static facade

SoundHandle AudioManager::Play2D(std::string_view group, float volume, const PlayOptions& options) {
    auto* m = Current();
    if (!m) return {};
    PlayRequest r;
    r.volume = volume;
    r.options = options;
    return m->Start(group, r);
}

SoundHandle AudioManager::PlayAt(std::string_view group, Vec3 position, float volume,
                                 const PlayOptions& options) {
    auto* m = Current();
    if (!m) return {};
    PlayRequest r;
    r.placement = PlayRequest::Placement::AtPoint;
    r.position = position;
    r.volume = volume;
    r.options = options;
    return m->Start(group, r);
}

SoundHandle AudioManager::PlayFollowing(std::string_view group, Transform& target, float volume,
                                        const PlayOptions& options) {
    auto* m = Current();
    if (!m) return {};
    PlayRequest r;
    r.placement = PlayRequest::Placement::Following;
    r.follow = &target;
    r.volume = volume;
    r.options = options;
    return m->Start(group, r);
}

int AudioManager::StopGroup(std::string_view group, float fadeSeconds) {
    auto* m = Current();
    return m ? m->Stop(group, fadeSeconds) : 0;
}

bool AudioManager::IsGroupPlaying(std::string_view group) {
    auto* m = Current();
    return m && m->IsPlaying(group);
}

bool AudioManager::FireEvent(std::string_view name) {
    auto* m = Current();
    if (!m) return false;
    // Stays empty when the manager has no origin, and spatial actions then play in 2D.
    std::optional<Vec3> at;
    if (Transform* o = m->origin()) at = o->position();
    return m->Fire(name, at);
}

bool AudioManager::FireEvent(std::string_view name, Vec3 position) {
    auto* m = Current();
    return m && m->Fire(name, position);
}

void AudioManager::SetMusicVolume(float volume) {
    if (auto* m = Current())
        m->SetMusicVolumeHere(volume);
    else
        PlayerPrefs::SetFloat(kMusicVolumeKey, SafeVolume(volume));
}
float AudioManager::MusicVolume() {
    auto* m = Current();
    return m ? m->musicVolume_ : SafeVolume(PlayerPrefs::GetFloat(kMusicVolumeKey, 1.f));
}
void AudioManager::SetEffectsVolume(float volume) {
    if (auto* m = Current())
        m->SetEffectsVolumeHere(volume);
    else
        PlayerPrefs::SetFloat(kEffectsVolumeKey, SafeVolume(volume));
}
float AudioManager::EffectsVolume() {
    auto* m = Current();
    return m ? m->effectsVolume_ : SafeVolume(PlayerPrefs::GetFloat(kEffectsVolumeKey, 1.f));
}
void AudioManager::FadeMusic(float target, float seconds) {
    if (auto* m = Current()) m->FadeMusicHere(target, seconds);
}

// ---------------------------------------------------------------- volumes

void AudioManager::SetMusicVolumeHere(float volume) {
    musicVolume_ = SafeVolume(volume);
    PlayerPrefs::SetFloat(kMusicVolumeKey, musicVolume_);
    volumesChanged_ = true;
    for (auto& v : voices_)
        if (v->bus == AudioBus::Music) Push(*v);
}

void AudioManager::SetEffectsVolumeHere(float volume) {
    effectsVolume_ = SafeVolume(volume);
    PlayerPrefs::SetFloat(kEffectsVolumeKey, effectsVolume_);
    volumesChanged_ = true;
    for (auto& v : voices_)
        if (v->bus == AudioBus::Effects) Push(*v);
}

void AudioManager::FadeMusicHere(float target, float seconds) {
    // Starts from the present fade level. The push matters when `seconds` is 0, as the value has
    // then already jumped; otherwise it first moves in Advance.
    musicFade_.Start(SafeVolume(target), seconds, frameOpen_);
    for (auto& v : voices_)
        if (v->bus == AudioBus::Music) Push(*v);
}

// Leaves volumesChanged_ alone, since the values come from the store and need no saving. When the
// constructor calls it there are no voices yet, so it only reads.
void AudioManager::ReloadVolumes() {
    musicVolume_ = SafeVolume(PlayerPrefs::GetFloat(kMusicVolumeKey, 1.f));
    effectsVolume_ = SafeVolume(PlayerPrefs::GetFloat(kEffectsVolumeKey, 1.f));
    for (auto& v : voices_)
        Push(*v);
}

// ---------------------------------------------------------------- handle operations

AudioManager::Voice* AudioManager::FindVoice(uint32_t id) {
    // Id 0 belongs to empty handles. Ended voices are passed over even while still in the list, so
    // a handle goes dead the moment its sound ends.
    if (id == 0) return nullptr;
    for (auto& v : voices_)
        if (v->id == id && !v->ended) return v.get();
    return nullptr;
}
const AudioManager::Voice* AudioManager::FindVoice(uint32_t id) const {
    // The cast lets both overloads share one search, which itself modifies nothing.
    return const_cast<AudioManager*>(this)->FindVoice(id);
}

bool AudioManager::VoicePlaying(uint32_t id) const {
    return FindVoice(id) != nullptr;
}

// Never erases the voice, because Stop and Fire call this while looping over voices_.
bool AudioManager::VoiceStop(uint32_t id, float fadeSeconds) {
    Voice* v = FindVoice(id);
    if (!v) return false;
    if (fadeSeconds > 0.f) {
        v->fade.Start(0.f, fadeSeconds, frameOpen_);
        v->stopAtFadeEnd = true;
    } else {
        EndVoice(*v);
    }
    return true;
}

float AudioManager::VoicePitch(uint32_t id) const {
    const Voice* v = FindVoice(id);
    return v ? v->pitch.value : 0.f;
}

bool AudioManager::VoiceSetPitch(uint32_t id, float pitch) {
    Voice* v = FindVoice(id);
    if (!v || !std::isfinite(pitch)) return false;
    // Replaces a running glide. Pitch 0 is allowed and halts the clip time, so such a voice does
    // not reach its end until the pitch is raised.
    v->pitch.Set(std::max(0.f, pitch));
    Push(*v);
    return true;
}

bool AudioManager::VoiceGlide(uint32_t id, float delta, float seconds) {
    Voice* v = FindVoice(id);
    if (!v || !std::isfinite(delta)) return false;
    // Adds to the target of a running glide, not to its present value. If a glide from 1 to 1.5 is
    // at 1.25 and another +0.5 arrives, the new one runs from 1.25 to 2.
    const float base = v->pitch.Active() ? v->pitch.to : v->pitch.value;
    v->pitch.Start(std::max(0.f, base + delta), seconds, frameOpen_);
    Push(*v);
    return true;
}

float AudioManager::VoiceVolume(uint32_t id) const {
    const Voice* v = FindVoice(id);
    return v ? v->volume : 0.f;
}

bool AudioManager::VoiceSetVolume(uint32_t id, float volume) {
    Voice* v = FindVoice(id);
    if (!v || !std::isfinite(volume)) return false;
    v->volume = std::max(0.f, volume);
    Push(*v);
    return true;
}

bool AudioManager::VoiceLooping(uint32_t id) const {
    const Voice* v = FindVoice(id);
    return v && v->looping;
}

bool AudioManager::VoiceSetLooping(uint32_t id, bool loop) {
    Voice* v = FindVoice(id);
    if (!v) return false;
    // Advance keeps a looping voice's time within the clip, so switching looping off lets the
    // current pass play out and then ends the voice.
    v->looping = loop;
    Push(*v);
    return true;
}

// ---------------------------------------------------------------- inspection

std::optional<VoiceInfo> AudioManager::Inspect(SoundHandle handle) const {
    const Voice* v = FindVoice(handle.id());
    if (!v) return std::nullopt;
    VoiceInfo i;
    i.handle = handle;
    i.group = v->group;
    i.variation = v->variation;
    i.clip = v->clip->name;
    i.bus = v->bus;
    i.spatial = v->placement != PlayRequest::Placement::Flat;
    // Turns false once the followed transform is gone, although the sound may still be playing out
    // at its last position.
    i.following = v->placement == PlayRequest::Placement::Following && v->follow;
    i.position = v->position;
    i.pitch = v->pitch.value;
    i.volume = v->volume;
    i.gain = Gain(*v);
    i.looping = v->looping;
    i.time = static_cast<float>(v->time);
    i.length = v->clip->length;
    i.hasSource = v->source != 0;
    if (i.hasSource) i.source = device_.Read(v->source);
    return i;
}

std::vector<VoiceInfo> AudioManager::Voices() const {
    std::vector<VoiceInfo> out;
    for (auto& v : voices_)
        if (!v->ended)
            if (auto i = Inspect(SoundHandle(v->id))) out.push_back(std::move(*i));
    return out;
}

ListenerInfo AudioManager::Listener() const {
    // Starts from the pose recorded by the last Advance and, when a device is open, replaces it
    // with what the device reports.
    ListenerInfo l = listener_;
    if (device_.IsOpen()) {
        device_.ReadListener(l.position, l.forward, l.up);
        l.fromDevice = true;
    }
    return l;
}

// ---------------------------------------------------------------- frames

void AudioManager::OnInput() {
    // From here to the end of the frame, new ramps and voices are told to sit out the coming
    // Advance.
    frameOpen_ = true;
}

void AudioManager::OnEndOfFrame() {
    // Uses unscaled time, so slowing or pausing the game clock does not stretch sounds. The flag
    // is cleared afterwards; what starts between frames counts the whole next delta.
    Advance(engine_.time().unscaledDeltaTime);
    frameOpen_ = false;
}

void AudioManager::OnShutdown() {
    // Applies the same rule as Advance to loops whose target has been destroyed.
    for (auto& v : voices_)
        if (v->placement == PlayRequest::Placement::Following && !v->follow && v->looping) EndVoice(*v);
    RemoveEnded();
    // The flag is cleared only after a successful save, so the destructor tries again if this one
    // fails.
    if (volumesChanged_ && PlayerPrefs::Save()) volumesChanged_ = false;
}

// Treats a negative or non-finite step as 0. The music fade is stepped before the voices, so the
// gains pushed below already contain its new value.
void AudioManager::Advance(float dt) {
    dt = std::isfinite(dt) ? std::max(0.f, dt) : 0.f;
    musicFade_.Step(dt);

    // With no active listener, the last known pose stays in force.
    if (AudioListener* l = AudioListener::Active()) {
        const Transform& t = l->transform();
        listener_.position = t.position();
        listener_.forward = t.forward();
        listener_.up = t.up();
        device_.SetListener(listener_.position, listener_.forward, listener_.up);
    }

    for (auto& vp : voices_) {
        Voice& v = *vp;
        if (v.ended) continue;
        if (v.placement == PlayRequest::Placement::Following) {
            if (Transform* t = v.follow.Get()) {
                // A sound that does not loop and has lost its target skips both branches and plays
                // out at the last position stored here.
                v.position = t->position();
            } else if (v.looping) {
                // A loop on something destroyed would never end by itself.
                EndVoice(v);
                continue;
            }
        }
        v.pitch.Step(dt);
        v.fade.Step(dt);
        // Checked after the step, so a fade that completes in this frame ends the voice now.
        if (v.stopAtFadeEnd && !v.fade.Active()) {
            EndVoice(v);
            continue;
        }
        if (v.skipTime) {
            v.skipTime = false;
        } else {
            // Clip time passes faster at a higher pitch: 0.02 s at pitch 1.5 advances it by 0.03
            // s.
            v.time += static_cast<double>(dt) * v.pitch.value;
            if (v.time + kTimeEpsilon >= v.clip->length) {
                if (!v.looping) {
                    EndVoice(v);
                    continue;
                }
                // Keeps the overshoot, so the loop stays in time: 2.3 s into a 2 s clip becomes
                // 0.3 s. The remainder also covers a step longer than the whole clip.
                v.time = std::fmod(v.time, static_cast<double>(v.clip->length));
            }
        }
        Push(v);
    }
    // The loop above only marks voices; erasing inside it would invalidate its iterator.
    RemoveEnded();

    if (config_.captureSeconds > 0.f && device_.kind() == AudioDeviceKind::Loopback) {
        // Carries the fraction of a frame over, so the capture does not drift from real time. At
        // 44100 per second a step of 0.0125 s is 551.25 frames: 551 are mixed, and the saved
        // quarters make the fourth step 552.
        captureAccumulator_ += static_cast<double>(dt) * device_.OutputRate();
        const int frames = static_cast<int>(captureAccumulator_);
        captureAccumulator_ -= frames;
        if (frames > 0) Capture(frames);
    }
}

void AudioManager::Capture(int frames) {
    // Reuses the member buffer, which avoids an allocation on each frame once it has grown.
    scratch_.assign(static_cast<size_t>(frames) * kOutputChannels, 0.f);
    if (!device_.Render(scratch_)) return;
    capture_.insert(capture_.end(), scratch_.begin(), scratch_.end());
    if (config_.captureSeconds > 0.f) {
        // Whole frames are computed before multiplying by the channel count, so trimming never
        // splits a frame and swaps the channels. The oldest samples go first. With captureSeconds
        // at 0 nothing is trimmed, and the capture grows until TakeCapture empties it.
        const size_t keep =
            static_cast<size_t>(config_.captureSeconds * device_.OutputRate()) * kOutputChannels;
        if (capture_.size() > keep)
            capture_.erase(capture_.begin(), capture_.end() - static_cast<long>(keep));
    }
}

bool AudioManager::RenderLoopback(int frames) {
    // Non-positive counts must stop here, as Capture converts the count to an unsigned size.
    if (device_.kind() != AudioDeviceKind::Loopback || frames <= 0) return false;
    Capture(frames);
    return true;
}

std::vector<float> AudioManager::TakeCapture() {
    return std::exchange(capture_, {});
}

} // namespace vel
