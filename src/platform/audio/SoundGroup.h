#pragma once
// Sound groups and custom audio events: what the audio manager plays by name.
//
// A group in data, content/audio/<Name>.json (its name is the file's):
//   {"type": "SoundGroup", "bus": "effects", "loop": false, "volume": 1,
//    "variationMode": "random", "maxVoices": 4, "limitMode": "stealOldest",
//    "randomPitch": 0.02, "randomVolume": 0, "minDistance": 5, "maxDistance": 500, "rolloff": 1,
//    "variations": [{"clip": "Explosion", "pitch": 0.9, "volume": 1, "weight": 1}, ...]}
// A clip is a built-in synthesised sound (SoundSynth.h), a clip registered in code, or
// content/audio/<clip>.wav.
//
// A custom event, content/audio/<Name>.json:
//   {"type": "AudioEvent", "actions": [
//     {"action": "fadeMusic", "target": 0, "seconds": 1},
//     {"action": "play", "group": "Whoosh", "volume": 1, "spatial": false},
//     {"action": "stop", "group": "EngineHum", "seconds": 0.5},
//     {"action": "stopMusic", "seconds": 1}, {"action": "nextTrack"}]}
#include <string>
#include <vector>

#include "platform/core/Scene.h"

namespace vel {

enum class AudioBus { Effects, Music };
enum class VariationMode { Random, Sequential };
// What a group at its voice limit does with one more play.
enum class VoiceLimitMode {
    StealOldest, // stops its oldest voice and plays
    KeepPlaying, // plays nothing new and hands back the oldest voice
};

struct SoundVariation {
    std::string clip;
    float pitch = 1.f;
    float volume = 1.f;
    float weight = 1.f; // chance against the other variations in random mode
};

struct SoundGroupDef {
    std::vector<SoundVariation> variations;
    AudioBus bus = AudioBus::Effects;
    float volume = 1.f;
    bool loop = false;
    VariationMode variationMode = VariationMode::Random;
    int maxVoices = 0; // 0: no limit
    VoiceLimitMode limitMode = VoiceLimitMode::StealOldest;
    float randomPitch = 0.f;  // a uniform offset in -randomPitch..randomPitch on the variation's pitch
    float randomVolume = 0.f; // a uniform factor in 1-randomVolume..1 on its volume
    // 3D sounds keep full volume up to minDistance and fall off with distance (inverse, clamped at
    // maxDistance).
    float minDistance = 5.f;
    float maxDistance = 500.f;
    float rolloff = 1.f;
};

class SoundGroup : public Asset, public SoundGroupDef {
    VEL_OBJECT(SoundGroup, Asset)
};

enum class AudioEventActionKind { Play, Stop, FadeMusic, StopMusic, NextTrack };

struct AudioEventAction {
    AudioEventActionKind action = AudioEventActionKind::Play;
    std::string group;    // Play, Stop
    float volume = 1.f;   // Play
    bool spatial = false; // Play: at the event's position instead of 2D
    float target = 0.f;   // FadeMusic: the music fade to reach, 0..1
    float seconds = 0.f;  // FadeMusic, Stop, StopMusic: fade time
};

class AudioEvent : public Asset {
    VEL_OBJECT(AudioEvent, Asset)
public:
    std::vector<AudioEventAction> actions;
};

// Named entries as components hold them in data.
struct NamedSoundGroup : SoundGroupDef {
    std::string name;
};
struct NamedAudioEvent {
    std::string name;
    std::vector<AudioEventAction> actions;
};

} // namespace vel
