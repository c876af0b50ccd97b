/*
 * Ties entity lifecycles to the audio manager: waking, enabling, disabling and destroying these
 * components registers sounds, starts or stops them, and decides who listens. A bank needs a
 * manager to exist when it registers, so the host installs one before it registers its own sounds.
 * Listeners share one list in the order they were enabled. The playlist is driven by Update, which
 * polls the playing handle and starts the next track when the current one ends or comes within the
 * cross-fade of its end.
 */
#include "platform/audio/AudioComponents.h"

#include <algorithm>

#include "platform/audio/AudioReflect.h"
#include "platform/core/Engine.h"
#include "platform/core/Json.h"
#include "platform/core/Log.h"
#include "platform/core/Random.h"
#include "platform/core/Time.h"

namespace vel {

// Has to come before the registration of `namedSounds` below, since a specialisation must be
// declared before its first use. Read and Write list the same keys, so a saved entry loads back.
template <> struct FieldCodec<EventSoundEntry> {
    static bool Read(const Json& j, EventSoundEntry& e, LoadContext& ctx, std::string& err) {
        using audio_detail::M;
        return audio_detail::ReadStruct(j, e, ctx, err, M("name", &EventSoundEntry::name),
                                        M("group", &EventSoundEntry::group),
                                        M("volume", &EventSoundEntry::volume));
    }
    static Json Write(const EventSoundEntry& e, LoadContext* ctx) {
        using audio_detail::M;
        return audio_detail::WriteStruct(e, ctx, M("name", &EventSoundEntry::name),
                                         M("group", &EventSoundEntry::group),
                                         M("volume", &EventSoundEntry::volume));
    }
};

// ---------------------------------------------------------------- AudioListener

namespace {
// A function-local static is built on first use, whatever order other files' statics are
// initialised in. The newest listener is at the back.
std::vector<Ref<AudioListener>>& EnabledListeners() {
    static std::vector<Ref<AudioListener>> list;
    return list;
}
} // namespace

VEL_REGISTER(AudioListener) {}

// Dead references are erased first, so the backward walk can dereference what is left. If A and
// then B were enabled and B's entity is now inactive, A is returned.
AudioListener* AudioListener::Active() {
    auto& list = EnabledListeners();
    std::erase_if(list, [](const Ref<AudioListener>& r) { return !r; });
    for (auto it = list.rbegin(); it != list.rend(); ++it)
        if ((*it)->IsActiveAndEnabled()) return it->Get();
    return nullptr;
}

// Removing itself before appending keeps the list free of duplicates and moves a re-enabled
// listener to the back, where Active looks first.
void AudioListener::OnEnable() {
    auto& list = EnabledListeners();
    std::erase_if(list, [this](const Ref<AudioListener>& r) { return !r || r.Get() == this; });
    list.emplace_back(this);
}

void AudioListener::OnDisable() {
    std::erase_if(EnabledListeners(), [this](const Ref<AudioListener>& r) { return !r || r.Get() == this; });
}

// ---------------------------------------------------------------- SoundBank

VEL_REGISTER(SoundBank) {
    VEL_FIELD(groups);
    VEL_FIELD(events);
}

void SoundBank::Awake() {
    Register();
}

// An empty bank returns before the manager lookup, so one that is filled in later neither warns
// nor counts as registered. The instance id is passed along so that OnDestroy can name the same
// owner when it unregisters.
void SoundBank::Register() {
    if (groups.empty() && events.empty()) return;
    AudioManager* m = AudioManager::Current();
    if (!m) {
        Log::Warning("No audio manager for the sound bank", this);
        return;
    }
    for (auto& g : groups)
        m->RegisterGroup(g.name, g, InstanceId());
    for (auto& e : events)
        m->RegisterEvent(e.name, e.actions, InstanceId());
    registered_ = true;
}

// Unregisters by the names the lists hold now, so registered entries must keep their names until
// this runs.
void SoundBank::OnDestroy() {
    if (!registered_) return;
    if (AudioManager* m = AudioManager::Current()) {
        for (auto& g : groups)
            m->UnregisterGroup(g.name, InstanceId());
        for (auto& e : events)
            m->UnregisterEvent(e.name, InstanceId());
    }
    registered_ = false;
}

// ---------------------------------------------------------------- AudioManagerHost

VEL_REGISTER(AudioManagerHost) {
    VEL_FIELD(persistent);
}

AudioManagerHost::~AudioManagerHost() = default;

// The manager must be in place before SoundBank::Awake, which looks it up again. A host that finds
// an origin already set leaves it alone.
void AudioManagerHost::Awake() {
    AudioManager* m = AudioManager::Current();
    if (!m) {
        if (Engine* engine = Engine::Current()) {
            owned_ = std::make_unique<AudioManager>(*engine);
            m = owned_.get();
        }
    }
    if (m && !m->origin()) m->SetOrigin(&transform());
    if (persistent) DontDestroyOnLoad(entity().root());
    SoundBank::Awake();
}

// Undoes Awake in reverse: the bank unregisters while the manager still exists, the origin is
// cleared if it is still this transform so no dangling pointer stays behind, and an owned manager
// goes last.
void AudioManagerHost::OnDestroy() {
    SoundBank::OnDestroy();
    if (AudioManager* m = AudioManager::Current(); m && m->origin() == &transform()) m->SetOrigin(nullptr);
    owned_.reset();
}

// ---------------------------------------------------------------- EventSounds

VEL_REGISTER(EventSounds) {
    VEL_FIELD(soundsOn);
    VEL_FIELD(enableSound);
    VEL_FIELD(disableSound);
    VEL_FIELD(namedSounds);
    VEL_FIELD(spatial);
    VEL_FIELD(follow);
    VEL_FIELD(volume);
    VEL_FIELD(stopOnDisable);
    t.Operation("SetSoundsOn", &EventSounds::SetSoundsOn);
    t.Operation("PlaySound", &EventSounds::PlaySound);
    t.Operation("PlayNamed", &EventSounds::PlayNamed);
    t.Operation("StopSounds", &EventSounds::StopSounds);
}

bool EventSounds::Play(const std::string& group, float vol, bool followIt) {
    if (group.empty()) return false;
    SoundHandle h;
    if (!spatial)
        h = AudioManager::Play2D(group, vol);
    else if (followIt)
        h = AudioManager::PlayFollowing(group, transform(), vol);
    else
        h = AudioManager::PlayAt(group, transform().position(), vol);
    // Finished handles are dropped at each new play, so the list StopSounds walks does not keep
    // growing on a component that stays enabled.
    std::erase_if(playing_, [](const SoundHandle& p) { return !p.IsPlaying(); });
    if (h) playing_.push_back(h);
    return static_cast<bool>(h);
}

void EventSounds::OnEnable() {
    if (soundsOn) Play(enableSound, volume, follow);
}

void EventSounds::OnDisable() {
    // Stopping comes first; the other way round, the disable sound would already be in `playing_`
    // and be cut off at once.
    if (stopOnDisable) StopSounds();
    // Not on destruction: a scene unload would set off every disable sound in it.
    if (soundsOn && !IsDestroyed()) Play(disableSound, volume, false);
}

bool EventSounds::PlaySound(const std::string& group) {
    return soundsOn && Play(group, volume, follow);
}

bool EventSounds::PlayNamed(const std::string& name) {
    if (!soundsOn) return false;
    // The first entry with the name wins, and the volumes multiply: component 0.5 and entry 0.8
    // play at 0.4.
    for (auto& e : namedSounds)
        if (e.name == name) return Play(e.group, volume * e.volume, follow);
    Log::Warning("No event sound named '" + name + "'", this);
    return false;
}

void EventSounds::StopSounds() {
    for (auto& h : playing_)
        h.Stop();
    playing_.clear();
}

// ---------------------------------------------------------------- PlaylistController

VEL_REGISTER(PlaylistController) {
    VEL_FIELD(tracks);
    VEL_FIELD(playOnStart);
    VEL_FIELD(loop);
    VEL_FIELD(shuffle);
    VEL_FIELD(crossFade);
    VEL_FIELD(volume);
    t.Operation("Play", &PlaylistController::Play);
    t.Operation("PlayNext", &PlaylistController::PlayNext);
    t.Operation("PlayTrack", &PlaylistController::PlayTrack);
    t.Operation("Stop", &PlaylistController::Stop);
    t.Operation("StopMusic", &PlaylistController::StopMusic);
    t.Operation("FadeTo", &PlaylistController::FadeTo);
}

void PlaylistController::OnEnable() {
    if (AudioManager* m = AudioManager::Current()) m->SetActivePlaylist(this);
}

void PlaylistController::Start() {
    // Must precede Play, because PlayTrack starts tracks at `fadeValue_`, not at `volume`.
    fadeValue_ = fadeFrom_ = fadeTo_ = volume;
    if (playOnStart) Play();
}

void PlaylistController::OnDisable() {
    StopMusic(0.f);
    AudioManager* m = AudioManager::Current();
    // Another playlist may have become active since, and it must not be cleared.
    if (m && m->activePlaylist() == this) m->SetActivePlaylist(nullptr);
}

int PlaylistController::NextIndex() const {
    const int n = static_cast<int>(tracks.size());
    if (n == 0) return -1;
    // Picks at or above the current track shift up by one: with 4 tracks and track 1 current,
    // picks 0, 1, 2 give 0, 2, 3. This branch ignores `loop`, so shuffling does not end by itself.
    if (shuffle && n > 1) {
        int pick = Random::Range(0, n - 1);
        return pick >= current_ ? pick + 1 : pick; // never the same track twice in a row
    }
    if (current_ + 1 < n) return current_ + 1;
    return loop ? 0 : -1;
}

void PlaylistController::Play() {
    PlayTrack(current_ >= 0 ? current_ : 0);
}

void PlaylistController::PlayNext() {
    const int next = NextIndex();
    if (next < 0) {
        StopMusic(crossFade);
        return;
    }
    PlayTrack(next);
}

void PlaylistController::PlayTrack(int index) {
    if (index < 0 || index >= static_cast<int>(tracks.size())) {
        Log::Warning("Playlist has no track " + std::to_string(index), this);
        return;
    }
    // Read before the old track is stopped. With overlap, the old one fades out while the new one
    // fades in over the same time; otherwise both change at once.
    const bool overlap = handle_.IsPlaying() && crossFade > 0.f;
    if (handle_) handle_.Stop(overlap ? crossFade : 0.f);
    // Bring the music back up after a custom event faded it out.
    if (AudioManager* m = AudioManager::Current(); m && m->musicFade() < 1.f)
        m->FadeMusicHere(1.f, crossFade);
    PlayOptions o;
    o.bus = AudioBus::Music;
    o.fadeInSeconds = overlap ? crossFade : 0.f;
    // A longer list must let its tracks end, or Update would not move on.
    o.loop = loop && tracks.size() == 1;
    current_ = index;
    handle_ = AudioManager::Play2D(tracks[index], fadeValue_, o);
    playing_ = static_cast<bool>(handle_);
    handedOver_ = false;
}

void PlaylistController::StopMusic(float fadeSeconds) {
    if (handle_) handle_.Stop(fadeSeconds);
    handle_ = {};
    playing_ = false;
}

// Starts from the present value, so interrupting a fade causes no jump. With zero or negative
// seconds Update has nothing to step, so the target is set here.
void PlaylistController::FadeTo(float target, float seconds) {
    fadeFrom_ = fadeValue_;
    fadeTo_ = std::max(0.f, target);
    fadeElapsed_ = 0.f;
    fadeDuration_ = std::max(0.f, seconds);
    if (fadeDuration_ <= 0.f) fadeValue_ = fadeTo_;
    handle_.SetVolume(fadeValue_);
}

void PlaylistController::Update() {
    // Fading from 1 to 0.2 over 2 s gives 1 - 0.8 * 0.25 = 0.8 after 0.5 s. Unscaled time keeps
    // fades independent of the game's time scale.
    if (fadeElapsed_ < fadeDuration_) {
        fadeElapsed_ = std::min(fadeDuration_, fadeElapsed_ + Time::unscaledDeltaTime());
        fadeValue_ = fadeFrom_ + (fadeTo_ - fadeFrom_) * (fadeElapsed_ / fadeDuration_);
        handle_.SetVolume(fadeValue_);
    }
    if (!playing_) return;
    AudioManager* m = AudioManager::Current();
    auto info = m ? m->Inspect(handle_) : std::nullopt;
    if (!info) {
        PlayNext();
        return;
    }
    if (info->looping || handedOver_ || crossFade <= 0.f || info->pitch <= 0.f) return;
    // Pitch turns track time into real time: 1.5 s of audio left at pitch 1.5 lasts 1 s, which is
    // when a cross-fade of 1 s begins.
    const float left = (info->length - info->time) / info->pitch;
    // Without a next track, the last one plays to its natural end instead of being faded out
    // early. When shuffling, PlayNext draws again, so this draw just tests that there is one.
    if (left <= crossFade && NextIndex() >= 0) {
        handedOver_ = true;
        PlayNext();
    }
}

} // namespace vel
