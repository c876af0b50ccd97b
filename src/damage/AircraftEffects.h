#pragma once
// How an aircraft's engine is heard and seen. The sound and effects controllers follow the
// flight model's engine response through its change event; the propeller and the exhaust read
// the engine value every frame. A remote copy's flight model raises no event and publishes no
// engine value, so its sound keeps its starting pitch and its effects their first state.
#include <string>
#include <vector>

#include "flight/AircraftRoles.h"
#include "platform/audio/AudioManager.h"
#include "platform/render/Color.h"

namespace vel {

class MeshRenderer;
class ParticleSystem;
struct Material;

// A looping 3D engine sound whose pitch glides with every change of the engine response, and
// the one-shot sounds of the aircraft's impacts.
class AircraftSoundController : public AircraftEngineSound {
    VEL_OBJECT(AircraftSoundController, AircraftEngineSound)
public:
    std::string engineSound2play; // the engine's sound group
    Ref<AircraftFlight> aircraftFlight;
    SoundHandle engineSoundHandle;
    float engineSoundOriginalPitch = 1; // the pitch the engine sound started at

    static constexpr float kPitchGlideSeconds = 0.1f;

    void OnEngineResponseChanged(float engineResponse, float engineResponseDelta) override;
    // Plays a sound group once at a world point; an empty name plays nothing.
    void PlaySound(const std::string& soundName, Vec3 position);

    void Awake() override;
    void OnEnable() override;
    void Start() override;
    void OnDisable() override;

private:
    void StartEngineSound(bool atOriginalPitch);
    bool started_ = false;
};

// The engine's glow, heat shimmer and afterburner: the glow pulses, the shimmer's particles
// speed up with the engine, and above the aircraft type's afterburner threshold the flames
// take the shimmer's place. The shimmer is off at low graphics quality.
class AircraftVFXController : public AircraftEngineEffects {
    VEL_OBJECT(AircraftVFXController, AircraftEngineEffects)
public:
    Ref<MeshRenderer> engineGlowRenderer;
    float minEmissive = 0;   // lowest glow factor
    float maxEmissive = 1;   // highest glow factor
    float engineGlowFreq = 1; // speed of the pulse
    std::vector<Ref<Entity>> heatDistortionObjs;
    float minHeatDistSpeed = 0; // m/s, the shimmer particles' slowest start speed
    float maxHeatDistSpeed = 0; // m/s, their start speed at full engine response
    std::vector<Ref<Entity>> afterburnerObjs;
    Ref<AircraftFlight> aircraftFlight;
    Material* engineGlowMaterial = nullptr; // the glow renderer's own material, while it lives
    Color engineGlowBaseColor{0.f, 0.f, 0.f, 1.f};
    std::vector<Ref<ParticleSystem>> heatDistortionFXs; // one per shimmer entity, same index

    void OnEngineResponseChanged(float engineResponse, float engineResponseDelta) override;
    void OnGraphicsQualityChanged(int qualityLevel);
    // The glow factor at a game time: the gamma-space value of the pulse.
    float GlowFactor(double time) const;

    void Start() override;
    void Update() override;
    void OnDestroy() override;

private:
    void ApplyEngineResponse(float r);
    bool HasAfterburnerSwap() const;
    void SetHeatDistortion(bool on);
    void SetAfterburner(bool on);
    int qualityListener_ = 0;
};

// A propeller that spins with the engine and gives way to a blurred disc at speed.
class SimplePropeller : public Component {
    VEL_OBJECT(SimplePropeller, Component)
public:
    Ref<AircraftFlight> af;
    float maxRPM = 0; // turns per second at full engine response
    float minRPM = 0; // turns per second, the slowest
    Ref<Transform> prop;
    float change2discFraction = 0.2f; // engine response at which the blades give way to the disc
    Ref<Transform> disc;
    float discRotReductionFactor = 0.05f; // rotation factor while the disc shows
    Vec3 rotAxis{0.f, 0.f, 1.f};          // local axis
    float multFactor = 1;
    float e = 0;
    float _e = 0;

    void Start() override;
    void Update() override;
};

// An exhaust whose particle rate follows the engine, never below its lowest fraction.
class SimpleExhaust : public Component {
    VEL_OBJECT(SimpleExhaust, Component)
public:
    Ref<AircraftFlight> af;
    Ref<ParticleSystem> ps;
    float minRate = 0; // lowest emission fraction
    float maxRate = 0; // particles per second, the system's own rate before the first frame
    float e = 0;

    void Start() override;
    void Update() override;
};

} // namespace vel
