/*
 * Drives engine sound, glow, heat shimmer, afterburner, propeller and exhaust from the flight
 * model's engine value. The sound and effects controllers react when their engine response handler
 * is called, and the effects controller also listens for quality changes. The propeller and
 * exhaust poll the value in Update instead. Start must run first in the effects controller, since
 * it builds the particle list and captures the glow colour that later calls use.
 */
#include "damage/AircraftEffects.h"

#include <algorithm>
#include <cmath>

#include "flight/PlaneParameters.h"
#include "platform/core/Log.h"
#include "platform/core/Reflect.h"
#include "platform/core/Time.h"
#include "platform/render/Codecs.h"
#include "platform/render/Components.h"
#include "platform/render/Effects.h"
#include "platform/render/Quality.h"

namespace vel {

namespace {
// sRGB's transfer curve, from linear to gamma-encoded values (0..1; beyond 1 it keeps rising).
float LinearToGammaSpace(float v) {
    // Without this, negative input would follow the linear segment and come out negative.
    if (v <= 0.f) return 0.f;
    // The straight segment covers the darkest values and the power curve the rest: 0.5 becomes
    // about 0.735.
    return v <= 0.0031308f ? 12.92f * v : 1.055f * std::pow(v, 1.f / 2.4f) - 0.055f;
}
} // namespace

// ---------------------------------------------------------------- AircraftSoundController

void AircraftSoundController::Awake() { aircraftFlight = GetComponentInParent<AircraftFlight>(); }

// The first start passes false so the sound plays at its default pitch, which Start then records;
// restarts pass true to return to that recorded pitch.
void AircraftSoundController::StartEngineSound(bool atOriginalPitch) {
    PlayOptions options;
    if (atOriginalPitch) options.pitch = engineSoundOriginalPitch;
    engineSoundHandle = AudioManager::PlayFollowing(engineSound2play, transform(), 1.f, options);
}

void AircraftSoundController::Start() {
    StartEngineSound(false);
    if (engineSoundHandle) engineSoundOriginalPitch = engineSoundHandle.Pitch();
    // Set last, so OnEnable leaves the first playback to Start and acts only on later enables.
    started_ = true;
}

void AircraftSoundController::OnEnable() {
    // Back in play after being put away (a respawn): the engine is heard again at once, also on a
    // remote copy, whose flight model never reports a change that would restart it.
    if (started_ && !engineSoundHandle.IsPlaying()) StartEngineSound(true);
}

void AircraftSoundController::OnDisable() {
    if (engineSoundHandle) (void)engineSoundHandle.Stop();
    // Clearing the handle makes OnEnable, or the next engine change, start a fresh sound.
    engineSoundHandle = {};
}

void AircraftSoundController::OnEngineResponseChanged(float, float engineResponseDelta) {
    // A playing sound glides by the given delta over kPitchGlideSeconds. If nothing is playing,
    // the sound restarts at its original pitch and this delta is not applied.
    if (engineSoundHandle && engineSoundHandle.IsPlaying()) {
        (void)engineSoundHandle.GlidePitch(engineResponseDelta, kPitchGlideSeconds);
        return;
    }
    StartEngineSound(true);
}

void AircraftSoundController::PlaySound(const std::string& soundName, Vec3 position) {
    if (!soundName.empty()) (void)AudioManager::PlayAt(soundName, position, 1.f);
}

// ---------------------------------------------------------------- AircraftVFXController

void AircraftVFXController::Start() {
    aircraftFlight = GetComponentInParent<AircraftFlight>();
    // Sized up front so indexes match heatDistortionObjs; an empty entry leaves a null here, which
    // later loops skip.
    heatDistortionFXs.assign(heatDistortionObjs.size(), Ref<ParticleSystem>());
    for (size_t i = 0; i < heatDistortionObjs.size(); ++i) {
        if (Entity* e = heatDistortionObjs[i].Get()) heatDistortionFXs[i] = e->GetComponent<ParticleSystem>();
        else Log::Error("Empty entry in heat distortion objects list.", this);
    }
    // Needs the particle list filled above; without a flight model the engine counts as 0.
    ApplyEngineResponse(aircraftFlight ? aircraftFlight->engine : 0.f);
    // ApplyEngineResponse returns before touching visibility when there is no afterburner swap, so
    // low quality has to be enforced here as well.
    if (QualitySettings::IsLowEnd(QualitySettings::GetQualityLevel()))
        for (const Ref<Entity>& e : heatDistortionObjs)
            if (e) e->SetActive(false);
    if (MeshRenderer* glow = engineGlowRenderer.Get()) {
        engineGlowMaterial = &glow->GetMaterial();
        // Captured before Update first scales the emission, so that each frame multiplies the
        // original colour and not the previous result.
        engineGlowBaseColor = engineGlowMaterial->emission;
    }
    // The engine's quality steps reach every controller, whichever screen makes them.
    Ref<AircraftVFXController> self(this);
    // The callback goes through a Ref and checks it, so a call after this component is gone does
    // nothing.
    qualityListener_ = QualitySettings::changed().SubscribeOwned(this, [self](int level) {
        if (AircraftVFXController* c = self.Get()) c->OnGraphicsQualityChanged(level);
    });
}

void AircraftVFXController::OnDestroy() {
    if (qualityListener_) QualitySettings::changed().Unsubscribe(qualityListener_);
    // Zero means no subscription, so a repeated call would not unsubscribe twice.
    qualityListener_ = 0;
}

// The pulse climbs from minEmissive to maxEmissive and back. With limits 0 and 1 and frequency 1,
// times 0.5 and 1.5 both give a pulse of 0.5, or about 0.735 after the curve.
float AircraftVFXController::GlowFactor(double time) const {
    float pulse = Mathf::PingPong(static_cast<float>(time) * engineGlowFreq, maxEmissive - minEmissive);
    return LinearToGammaSpace(minEmissive + pulse);
}

void AircraftVFXController::Update() {
    // The material is a raw pointer owned by the renderer, so the renderer is tested before the
    // pointer is used.
    if (!engineGlowRenderer || !engineGlowMaterial) return;
    const float k = GlowFactor(Time::time());
    Color c = engineGlowBaseColor;
    engineGlowMaterial->emission = Color(c.r * k, c.g * k, c.b * k, c.a);
}

void AircraftVFXController::OnEngineResponseChanged(float engineResponse, float) {
    ApplyEngineResponse(engineResponse);
}

// A true result also guarantees that the flight model and its parameters exist, which
// ApplyEngineResponse relies on when it reads the threshold.
bool AircraftVFXController::HasAfterburnerSwap() const {
    const SOplaneParameters* p = aircraftFlight ? aircraftFlight->planeParameters.Get() : nullptr;
    return p && p->hasAfterburner && !afterburnerObjs.empty();
}

void AircraftVFXController::ApplyEngineResponse(float r) {
    // The minimum is a floor: with limits 2 and 10, a response of 0.1 gives 2 and a response of
    // 0.5 gives 5.
    for (const Ref<ParticleSystem>& ps : heatDistortionFXs)
        if (ps) ps->startSpeed = std::max(minHeatDistSpeed, maxHeatDistSpeed * r);
    if (!HasAfterburnerSwap()) return;
    // The comparison is strict, so a response exactly at the threshold still shows the shimmer.
    const bool burning = r > aircraftFlight->planeParameters->afterburnerThreshold;
    SetAfterburner(burning);
    SetHeatDistortion(!burning);
}

void AircraftVFXController::SetHeatDistortion(bool on) {
    // Low quality overrides the request, so callers may ask for the shimmer without checking the
    // level themselves.
    const bool show = on && !QualitySettings::IsLowEnd(QualitySettings::GetQualityLevel());
    for (const Ref<Entity>& e : heatDistortionObjs) {
        if (e) e->SetActive(show);
        else Log::Warning("Empty entry in heat distortion objects list.", this);
    }
}

void AircraftVFXController::SetAfterburner(bool on) {
    for (const Ref<Entity>& e : afterburnerObjs) {
        if (e) e->SetActive(on);
        else Log::Warning("Empty entry in afterburner objects list.", this);
    }
}

void AircraftVFXController::OnGraphicsQualityChanged(int qualityLevel) {
    if (!QualitySettings::IsLowEnd(qualityLevel)) {
        // Without an afterburner to swap with, nothing else would bring the shimmer back.
        if (!HasAfterburnerSwap()) SetHeatDistortion(true);
        // Systems paused by the low-quality branch are resumed after any reactivation above; the
        // response is applied last, so it decides between shimmer and flames.
        for (const Ref<ParticleSystem>& ps : heatDistortionFXs)
            if (ps && !ps->isPlaying()) ps->Play();
        ApplyEngineResponse(aircraftFlight ? aircraftFlight->engine : 0.f);
    } else {
        for (const Ref<ParticleSystem>& ps : heatDistortionFXs)
            if (ps && ps->isPlaying()) {
                // Pausing alone would leave the existing particles frozen on screen, so they are
                // cleared too.
                ps->Pause();
                ps->Clear();
            }
    }
}

// ---------------------------------------------------------------- SimplePropeller

void SimplePropeller::Start() {
    af = GetComponentInParent<AircraftFlight>();
    // The disc starts hidden only when a flight model is present, because only then can Update
    // bring it back.
    if (af && disc) disc->entity().SetActive(false);
}

void SimplePropeller::Update() {
    if (af) {
        e = af->engine;
        // Visibility and the rotation factor are touched only when the response differs from the
        // previous frame's.
        if (std::fabs(e - _e) > Mathf::Epsilon) {
            if (prop) prop->entity().SetActive(e < change2discFraction);
            if (disc) disc->entity().SetActive(e > change2discFraction);
            multFactor = e > change2discFraction ? discRotReductionFactor : 1.f;
        }
    }
    // With maxRPM 20, a response of 0.1 and factor 1, this gives 2 turns per second, or 14.4
    // degrees in a 0.02 s frame. The lower bound keeps it turning at minRPM when the engine is at
    // 0.
    const float turns = Mathf::Clamp(maxRPM * e * multFactor, minRPM, maxRPM);
    transform().Rotate(rotAxis, turns * 360.f * Time::deltaTime(), Transform::Space::Self);
    _e = e;
}

// ---------------------------------------------------------------- SimpleExhaust

void SimpleExhaust::Start() {
    af = GetComponentInParent<AircraftFlight>();
    ps = GetComponent<ParticleSystem>();
    // Read before Update starts overwriting the emission rate; this replaces any registered
    // maxRate.
    if (af && ps) maxRate = ps->emissionRate;
}

void SimpleExhaust::Update() {
    if (!af || !ps) return;
    // With minRate 0.2 and a maxRate of 50, an idle engine still emits 10 particles per second.
    e = Mathf::Clamp(af->engine, minRate, 1.f);
    ps->emissionRate = e * maxRate;
}

// ---------------------------------------------------------------- registration

VEL_REGISTER(AircraftSoundController) {
    // The sound handle and the started flag stay unregistered because they describe only the
    // current playback.
    VEL_FIELD(engineSound2play);
    VEL_FIELD(aircraftFlight);
    VEL_FIELD(engineSoundOriginalPitch);
    t.Operation("PlaySound", &AircraftSoundController::PlaySound);
}

VEL_REGISTER(AircraftVFXController) {
    VEL_FIELD(engineGlowRenderer);
    VEL_FIELD(minEmissive);
    VEL_FIELD(maxEmissive);
    VEL_FIELD(engineGlowFreq);
    VEL_FIELD(heatDistortionObjs);
    VEL_FIELD(minHeatDistSpeed);
    VEL_FIELD(maxHeatDistSpeed);
    VEL_FIELD(afterburnerObjs);
    VEL_FIELD(aircraftFlight);
    // Colour goes through its own codec, unlike the plain fields around it.
    t.FieldAs<ColorCodec>("engineGlowBaseColor", &AircraftVFXController::engineGlowBaseColor);
    VEL_FIELD(heatDistortionFXs);
    t.Operation("OnGraphicsQualityChanged", &AircraftVFXController::OnGraphicsQualityChanged);
}

VEL_REGISTER(SimplePropeller) {
    VEL_FIELD(af);
    VEL_FIELD(maxRPM);
    VEL_FIELD(minRPM);
    VEL_FIELD(prop);
    VEL_FIELD(change2discFraction);
    VEL_FIELD(disc);
    VEL_FIELD(discRotReductionFactor);
    VEL_FIELD(rotAxis);
    VEL_FIELD(multFactor);
    VEL_FIELD(e);
    VEL_FIELD(_e);
}

VEL_REGISTER(SimpleExhaust) {
    // Start looks up both references again, so values registered here are replaced.
    VEL_FIELD(af);
    VEL_FIELD(ps);
    VEL_FIELD(minRate);
    VEL_FIELD(maxRate);
    VEL_FIELD(e);
}

} // namespace vel
