#pragma once
// The audio components: the listener, the manager's host in a scene, sound banks,
// event sounds and the music playlist.
#include <memory>
#include <string>
#include <vector>

#include "platform/audio/AudioManager.h"
#include "platform/core/Component.h"

namespace vel {

// Hears for the player: put it on the camera entity. The manager places OpenAL's
// listener at the most recently enabled listener every frame.
class AudioListener : public Component {
    VEL_OBJECT(AudioListener, Component)
public:
    // The most recently enabled listener that is still active and enabled, or null.
    static AudioListener* Active();

    void OnEnable() override;
    void OnDisable() override;
};

// Registers its sound groups and custom events with the manager while it exists
// (created by data, for sounds that belong to one scene or mission).
class SoundBank : public Component {
    VEL_OBJECT(SoundBank, Component)
public:
    std::vector<NamedSoundGroup> groups;
    std::vector<NamedAudioEvent> events;

    void Awake() override;
    void OnDestroy() override;
    // Registers again, for banks filled in after creation.
    void Register();

protected:
    bool registered_ = false;
};

// The audio manager's presence in a scene or template: installs a manager when the
// engine has none (and owns it), is the origin of scene-level custom events, and
// by default survives scene loads.
class AudioManagerHost : public SoundBank {
    VEL_OBJECT(AudioManagerHost, SoundBank)
public:
    bool persistent = true;

    ~AudioManagerHost() override;
    void Awake() override;
    void OnDestroy() override;
    bool ownsManager() const { return owned_ != nullptr; }

private:
    std::unique_ptr<AudioManager> owned_;
};

struct EventSoundEntry {
    std::string name; // what PlayNamed is called with
    std::string group;
    float volume = 1.f;
};

// Sounds tied to an entity's lifecycle and to named calls from bindings and scripts.
// Templates that deactivate themselves at creation (pooled objects) keep `soundsOn`
// false in data and switch it on once they are set up.
class EventSounds : public Component {
    VEL_OBJECT(EventSounds, Component)
public:
    bool soundsOn = true;
    std::string enableSound;
    std::string disableSound; // played where the entity was (not when destroyed); it does not follow
    std::vector<EventSoundEntry> namedSounds;
    bool spatial = true; // 3D at the entity, else 2D
    bool follow = true;  // 3D sounds follow the entity's transform
    float volume = 1.f;
    bool stopOnDisable = true; // sounds it started stop when it is disabled

    void OnEnable() override;
    void OnDisable() override;

    void SetSoundsOn(bool on) { soundsOn = on; }
    // Plays a group the way this component places its sounds; false when nothing played.
    bool PlaySound(const std::string& group);
    bool PlayNamed(const std::string& name);
    void StopSounds();
    const std::vector<SoundHandle>& playing() const { return playing_; }

private:
    bool Play(const std::string& group, float volume, bool followIt);
    std::vector<SoundHandle> playing_;
};

// Plays a list of music groups one after the other on the music bus, cross-fading
// between them; loops the list; one looping track plays seamlessly.
class PlaylistController : public Component {
    VEL_OBJECT(PlaylistController, Component)
public:
    std::vector<std::string> tracks;
    bool playOnStart = true;
    bool loop = true;
    bool shuffle = false;
    float crossFade = 1.f; // seconds the end of a track overlaps the start of the next
    float volume = 1.f;

    void OnEnable() override;
    void Start() override;
    void Update() override;
    void OnDisable() override;

    // Plays the current track (the first when none played yet).
    void Play();
    void PlayNext();
    void PlayTrack(int index);
    void StopMusic(float fadeSeconds);
    void Stop() { StopMusic(crossFade); }
    // Moves the playlist's volume to `target` over `seconds`.
    void FadeTo(float target, float seconds);

    int currentTrack() const { return current_; }
    bool isPlaying() const { return playing_; }
    SoundHandle currentHandle() const { return handle_; }
    float currentVolume() const { return fadeValue_; }

private:
    int NextIndex() const;
    int current_ = -1;
    bool playing_ = false;
    bool handedOver_ = false; // the next track already started fading in
    SoundHandle handle_;
    float fadeValue_ = 1.f, fadeFrom_ = 1.f, fadeTo_ = 1.f, fadeElapsed_ = 0.f, fadeDuration_ = 0.f;
};

} // namespace vel
