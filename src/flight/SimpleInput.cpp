/*
 * Carries the player's controls and preferences to the aircraft and to the cockpit displays.
 * SimpleInputManager samples the input player into shared axes and buttons, and SimpleInput turns
 * those into the AircraftInput commands that flight reads, applying sensitivity, inversion and
 * axis swapping. SimplePlayerSettings loads and stores the preferences and raises a static
 * notification on which each local SimpleInput copies them again. The throttle slider both reads
 * and writes the manager's throttle, while the rotating parts and the horizon only display input,
 * apart from calibration, which changes a setting.
 */
#include "flight/SimpleInput.h"

#include <cmath>

#include "platform/audio/AudioManager.h"
#include "platform/core/Engine.h"
#include "platform/core/Log.h"
#include "platform/core/Singleton.h"
#include "platform/core/Time.h"
#include "platform/input/Input.h"
#include "platform/net/NetworkView.h"
#include "platform/prefs/Prefs.h"
#include "platform/ui/Controls.h"
#include "settings/PrefKeys.h"

namespace vel {

namespace {
// Gives null when there is no current engine or no input module, so callers test the result before
// reading an axis.
Player* InputPlayer(int id) {
    Engine* e = Engine::Current();
    InputModule* input = e ? e->FindModule<InputModule>() : nullptr;
    return input ? input->GetPlayer(id) : nullptr;
}
} // namespace

// ---------------------------------------------------------------- SimpleInputManager

SimpleInputManager* SimpleInputManager::instance() { return SingletonSlot<SimpleInputManager>::Instance(); }
void SimpleInputManager::Awake() { SingletonSlot<SimpleInputManager>::Claim(this); }

void SimpleInputManager::Start() {
    // Looked up once. If it is null, Update does nothing and the axes keep whatever was last
    // written to them.
    player = InputPlayer(playerID);
    if (!player) Log::Warning("SimpleInputManager: no input player " + std::to_string(playerID), &entity());
}

// Throttle accumulates while the other axes and the buttons are replaced each frame. With a
// sensitivity of 0.5, full Throttle for a 0.02 s frame adds 0.01. The sum starts from the stored
// value, so a setting written by the slider or by SimpleFlight::OnEnable carries on from there.
void SimpleInputManager::Update() {
    if (!player) return;
    // The throttle is a rate control: releasing it keeps the setting.
    throttleAxis = Mathf::Clamp01(throttleAxis + player->GetAxisRaw("Throttle") * throttleSensitivity * Time::deltaTime());
    rollAxis = player->GetAxis("Roll");
    pitchAxis = player->GetAxis("Pitch");
    yawAxis = player->GetAxis("Yaw");
    camXAxis = player->GetAxis("CamX");
    camYAxis = player->GetAxis("CamY");
    gearButton = player->GetButton("Gear");
    brakeButton = player->GetButton("Brake");
    fireButton = player->GetButton("Fire");
    cmdButton = player->GetButton("CMD");
    camSwitchButton = player->GetButton("CamSwitch");
    weaponToggleButton = player->GetButton("WeaponToggle");
}

// ---------------------------------------------------------------- SimplePlayerSettings

SimplePlayerSettings* SimplePlayerSettings::instance() { return SingletonSlot<SimplePlayerSettings>::Instance(); }
void SimplePlayerSettings::Awake() { SingletonSlot<SimplePlayerSettings>::Claim(this); }

void SimplePlayerSettings::Start() {
    // An absent key leaves the field at its present value, so the values set on the component act
    // as defaults.
    auto loadFlag = [](const char* key, bool& field) {
        if (PlayerPrefs::HasKey(key)) field = PlayerPrefs::GetInt(key) != 0;
    };
    auto loadFloat = [](const char* key, float& field) {
        if (PlayerPrefs::HasKey(key)) field = PlayerPrefs::GetFiniteFloat(key, field);
    };
    loadFlag(PrefKeys::triAxis, triAxis);
    loadFlag(PrefKeys::invertY, invertY);
    loadFlag(PrefKeys::swapX, swapX);
    loadFloat(PrefKeys::playerSensitivity, playerSensitivity);
    loadFloat(PrefKeys::musicVolume, musicVolume);
    loadFloat(PrefKeys::audioEffectsVolume, audioEffectsVolume);
    loadFloat(PrefKeys::forwardRestAngle, forwardRestAngle);
    loadFloat(PrefKeys::forwardTiltLimit, forwardTiltLimit);
    // Writing straight back also stores the defaults of keys that were absent. No notification is
    // raised here.
    if (WriteKeys()) Log::Info("player settings saved.. ");
}

// Stores the flags as 1 or 0, the form loadFlag reads back. The result reflects only the final
// Save, after every key has been set.
bool SimplePlayerSettings::WriteKeys() {
    PlayerPrefs::SetInt(PrefKeys::triAxis, triAxis ? 1 : 0);
    PlayerPrefs::SetInt(PrefKeys::invertY, invertY ? 1 : 0);
    PlayerPrefs::SetInt(PrefKeys::swapX, swapX ? 1 : 0);
    PlayerPrefs::SetFloat(PrefKeys::playerSensitivity, playerSensitivity);
    PlayerPrefs::SetFloat(PrefKeys::musicVolume, musicVolume);
    PlayerPrefs::SetFloat(PrefKeys::audioEffectsVolume, audioEffectsVolume);
    PlayerPrefs::SetFloat(PrefKeys::forwardRestAngle, forwardRestAngle);
    PlayerPrefs::SetFloat(PrefKeys::forwardTiltLimit, forwardTiltLimit);
    if (PlayerPrefs::Save()) return true;
    Log::Warning("The player settings could not be saved", &entity());
    return false;
}

// Callers change the fields first, as Calibrate does, then call this. Subscribers read the fields
// and not the stored keys, so a failed save still lets the new values take effect; WriteKeys logs
// the warning.
void SimplePlayerSettings::SaveSettingsAndFireNotificationEvent() {
    WriteKeys();
    if (UpdateSettingNotificaiton.Count() > 0) UpdateSettingNotificaiton.Raise();
    AudioManager::SetEffectsVolume(audioEffectsVolume);
    AudioManager::SetMusicVolume(musicVolume);
}

// ---------------------------------------------------------------- SimpleInput

void SimpleInput::Start() {
    photonView = GetComponent<NetworkView>();
    // Pulls the settings once at the start; later changes come through the notification. A remote
    // copy takes neither, since its commands do not come from this player.
    if (!IsRemoteInstance(*this)) UpdateSettings();
}

void SimpleInput::OnEnable() {
    // A non-zero subscription_ means already subscribed, which keeps a repeated enable from adding
    // a second handler.
    if (IsRemoteInstance(*this) || subscription_) return;
    engine_ = Engine::Current();
    subscription_ = SimplePlayerSettings::UpdateSettingNotificaiton.SubscribeOwned(this, [this] {
        // The event is static and so not tied to one engine. Comparing with the engine current at
        // subscription ignores a notification raised while another one is current.
        if (Engine::Current() == engine_) UpdateSettings();
    });
}

void SimpleInput::OnDisable() {
    if (IsRemoteInstance(*this) || !subscription_) return;
    SimplePlayerSettings::UpdateSettingNotificaiton.Unsubscribe(subscription_);
    // Zero marks the component as unsubscribed, which lets the next OnEnable subscribe again.
    subscription_ = 0;
}

void SimpleInput::Update() {
    // Without this, the local player's controls would also drive the copies of other players'
    // aircraft.
    if (IsRemoteInstance(*this)) return;
    SimpleInputManager* sim = SimpleInputManager::instance();
    if (!sim) return;
    // Throttle is a setting from 0 to 1 and is passed on unscaled; sensitivity applies to roll,
    // pitch and yaw only.
    throttleInput = sim->throttleAxis;
    float r = sim->rollAxis * sensitivity;
    float p = sim->pitchAxis * sensitivity;
    float y = sim->yawAxis * sensitivity;
    // swapX exchanges the sources of roll and yaw. With sensitivity 0.5, rollAxis 1, yawAxis 0 and
    // swapX on, rollInput is 0 and yawInput is 0.5 under triAxis; without triAxis yaw copies
    // rollInput and both are 0.
    rollInput = swapX ? y : r;
    pitchInput = invertY ? -p : p;
    // Two-axis scheme: the horizontal stick banks and turns together.
    yawInput = triAxis ? (swapX ? r : y) : rollInput;
    fireInput = sim->fireButton;
    cmdInput = sim->cmdButton;
    weaponToggleInput = sim->weaponToggleButton;
    brakeInput = sim->brakeButton;
    gearInput = sim->gearButton;
    camSwitchInput = sim->camSwitchButton;
    camXInput = sim->camXAxis;
    camYInput = sim->camYAxis;
}

// Copies the preferences into the fields Update and the flight model read. With no settings object
// the present values stay.
void SimpleInput::UpdateSettings() {
    SimplePlayerSettings* sps = SimplePlayerSettings::instance();
    if (!sps) return;
    sensitivity = sps->playerSensitivity;
    invertY = sps->invertY;
    triAxis = sps->triAxis;
    swapX = sps->swapX;
}

// ---------------------------------------------------------------- GuiThrottleSlider

void GuiThrottleSlider::Start() {
    thisSlider = GetComponent<Slider>();
    // Without a slider no listener is added, and Update returns early for the same reason.
    if (!thisSlider) return;
    thisSlider->onPointerDown.AddListener([this] { OnPointerDown(); });
    thisSlider->onPointerUp.AddListener([this] { OnPointerUp(); });
}

void GuiThrottleSlider::Update() {
    SimpleInputManager* sim = SimpleInputManager::instance();
    if (!sim || !thisSlider) return;
    // One side leads at a time: a held slider sets the throttle, otherwise it follows the manager,
    // for example to the 0.7 set for a match spawn. Following uses the call without notification
    // so that it does not pass for a user's change.
    if (isHeld) sim->throttleAxis = thisSlider->value();
    else thisSlider->SetValueWithoutNotify(sim->throttleAxis);
}

// ---------------------------------------------------------------- AircraftInputRotate

void AircraftInputRotate::Start() {
    ai = GetComponentInParent<AircraftInput>();
    // The rest pose is kept because Update builds each rotation from it; turning from the current
    // pose would add up frame after frame.
    if (ai) initRot = transform().localRotation();
}

void AircraftInputRotate::Update() {
    if (!ai) return;
    switch (matchInput) {
    case MatchInput::roll: ip = ai->rollInput; break;
    case MatchInput::pitch: ip = ai->pitchInput; break;
    case MatchInput::yaw: ip = ai->yawInput; break;
    case MatchInput::camX: ip = ai->camXInput; break;
    case MatchInput::camY: ip = ai->camYInput; break;
    }
    // The sine eases the part towards its limit. With maxRotation 30, an input of 0.5 gives sin
    // 45° * 30, about 21.2 degrees, and an input of 1 gives the full 30.
    float angle = std::sin(ip * 90.f * Mathf::Deg2Rad) * maxRotation;
    transform().SetLocalRotation(initRot * Quaternion::AngleAxis(angle, rotationAxis));
}

// ---------------------------------------------------------------- CalibrateArtificialHorizon

void CalibrateArtificialHorizon::Start() {
    // The horizon reads input player 0 directly, so the manager's playerID and the sensitivity and
    // inversion settings have no bearing on it.
    player = InputPlayer(0);
    sps = SimplePlayerSettings::instance();
    // A stored limit replaces the component's own, which otherwise stays as the fallback.
    if (PlayerPrefs::HasKey(PrefKeys::forwardTiltLimit))
        maxVerticalTiltAngle = PlayerPrefs::GetFiniteFloat(PrefKeys::forwardTiltLimit, maxVerticalTiltAngle);
}

void CalibrateArtificialHorizon::Update() {
    if (player) {
        pitch = player->GetAxis("Pitch");
        roll = player->GetAxis("Roll");
    }
    if (horizonPivot) horizonPivot->SetLocalRotation(Quaternion::Euler(0, 0, roll * maxHorizTiltAngle));
    // BGmaxMoveAt90 is the shift for a 90 degree tilt, scaled down to the actual limit. With 180,
    // a limit of 45 and pitch 0.5, the background moves 0.5 * 180 * 45 / 90 = 45.
    if (horizonBG) horizonBG->SetLocalPosition(Vec3(0, pitch * BGmaxMoveAt90 * maxVerticalTiltAngle / 90.f, 0));
}

// Makes the present tilt the new rest angle, using the pitch sampled by the last Update. The
// stored angle is the starting point and the result goes back under the same key, so repeated
// calls build on each other.
void CalibrateArtificialHorizon::Calibrate() {
    Log::Info("Calibrating");
    if (!sps) return;
    forwardTilLimit = PlayerPrefs::HasKey(PrefKeys::forwardTiltLimit)
                          ? PlayerPrefs::GetFiniteFloat(PrefKeys::forwardTiltLimit, maxVerticalTiltAngle)
                          : maxVerticalTiltAngle;
    forwardRestAngle = PlayerPrefs::HasKey(PrefKeys::forwardRestAngle)
                           ? PlayerPrefs::GetFiniteFloat(PrefKeys::forwardRestAngle, 40.f)
                           : 40.f;
    // From a rest angle of 40 with a limit of 30, pitch 0.5 gives 55; pitch 1 gives 70, which is
    // held to 65.
    newRestAngle = Mathf::Clamp(forwardRestAngle + pitch * forwardTilLimit, -65.f, 65.f);
    // Must be set before the save, which writes the settings object's fields.
    sps->forwardRestAngle = newRestAngle;
    sps->SaveSettingsAndFireNotificationEvent();
}

// ---------------------------------------------------------------- registration

VEL_REGISTER(SimpleInputManager) {
    // Read only in Start, so a later change does not switch the input player.
    VEL_FIELD(playerID);
    VEL_FIELD(throttleAxis);
    VEL_FIELD(rollAxis);
    VEL_FIELD(pitchAxis);
    VEL_FIELD(yawAxis);
    VEL_FIELD(camXAxis);
    VEL_FIELD(camYAxis);
    VEL_FIELD(gearButton);
    VEL_FIELD(brakeButton);
    VEL_FIELD(fireButton);
    VEL_FIELD(cmdButton);
    VEL_FIELD(camSwitchButton);
    VEL_FIELD(weaponToggleButton);
    VEL_FIELD(throttleSensitivity);
}

VEL_REGISTER(SimplePlayerSettings) {
    VEL_FIELD(triAxis);
    VEL_FIELD(invertY);
    VEL_FIELD(swapX);
    VEL_FIELD(playerSensitivity);
    VEL_FIELD(musicVolume);
    VEL_FIELD(audioEffectsVolume);
    VEL_FIELD(forwardRestAngle);
    VEL_FIELD(forwardTiltLimit);
    t.Operation("SaveSettingsAndFireNotificationEvent", &SimplePlayerSettings::SaveSettingsAndFireNotificationEvent);
}

VEL_REGISTER(SimpleInput) {
    // The command and settings fields belong to AircraftInput and are registered with that role.
    VEL_FIELD(photonView);
    t.Operation("UpdateSettings", &SimpleInput::UpdateSettings);
}

VEL_REGISTER(GuiThrottleSlider) {
    VEL_FIELD(isHeld);
    t.Operation("OnPointerDown", &GuiThrottleSlider::OnPointerDown);
    t.Operation("OnPointerUp", &GuiThrottleSlider::OnPointerUp);
}

VEL_REGISTER(AircraftInputRotate) {
    VEL_FIELD(ai);
    VEL_FIELD(matchInput);
    VEL_FIELD(maxRotation);
    VEL_FIELD(rotationAxis);
}

VEL_REGISTER(CalibrateArtificialHorizon) {
    // The sampled pitch and roll and the angles worked out by Calibrate are left out of the
    // registration.
    VEL_FIELD(horizonPivot);
    VEL_FIELD(horizonBG);
    VEL_FIELD(BGmaxMoveAt90);
    VEL_FIELD(maxHorizTiltAngle);
    VEL_FIELD(maxVerticalTiltAngle);
    t.Operation("Calibrate", &CalibrateArtificialHorizon::Calibrate);
}

} // namespace vel
