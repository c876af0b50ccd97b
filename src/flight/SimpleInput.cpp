#include "flight/SimpleInput.h"

#include <cmath>

#include "menus/PrefKeys.h"
#include "platform/audio/AudioManager.h"
#include "platform/core/Engine.h"
#include "platform/core/Log.h"
#include "platform/core/Singleton.h"
#include "platform/core/Time.h"
#include "platform/input/Input.h"
#include "platform/net/NetworkView.h"
#include "platform/prefs/Prefs.h"
#include "platform/ui/Controls.h"

namespace vel {

namespace {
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
    player = InputPlayer(playerID);
    if (!player) Log::Warning("SimpleInputManager: no input player " + std::to_string(playerID), &entity());
}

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
    if (WriteKeys()) Log::Info("player settings saved.. ");
}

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

void SimplePlayerSettings::SaveSettingsAndFireNotificationEvent() {
    WriteKeys();
    if (UpdateSettingNotificaiton.Count() > 0) UpdateSettingNotificaiton.Raise();
    AudioManager::SetEffectsVolume(audioEffectsVolume);
    AudioManager::SetMusicVolume(musicVolume);
}

// ---------------------------------------------------------------- SimpleInput

void SimpleInput::Start() {
    photonView = GetComponent<NetworkView>();
    if (!IsRemoteInstance(*this)) UpdateSettings();
}

void SimpleInput::OnEnable() {
    if (IsRemoteInstance(*this) || subscription_) return;
    subscription_ = SimplePlayerSettings::UpdateSettingNotificaiton.SubscribeOwned(this, [this] { UpdateSettings(); });
}

void SimpleInput::OnDisable() {
    if (IsRemoteInstance(*this) || !subscription_) return;
    SimplePlayerSettings::UpdateSettingNotificaiton.Unsubscribe(subscription_);
    subscription_ = 0;
}

void SimpleInput::Update() {
    if (IsRemoteInstance(*this)) return;
    SimpleInputManager* sim = SimpleInputManager::instance();
    if (!sim) return;
    throttleInput = sim->throttleAxis;
    float r = sim->rollAxis * sensitivity;
    float p = sim->pitchAxis * sensitivity;
    float y = sim->yawAxis * sensitivity;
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
    if (!thisSlider) return;
    thisSlider->onPointerDown.AddListener([this] { OnPointerDown(); });
    thisSlider->onPointerUp.AddListener([this] { OnPointerUp(); });
}

void GuiThrottleSlider::Update() {
    SimpleInputManager* sim = SimpleInputManager::instance();
    if (!sim || !thisSlider) return;
    if (isHeld) sim->throttleAxis = thisSlider->value();
    else thisSlider->SetValueWithoutNotify(sim->throttleAxis);
}

// ---------------------------------------------------------------- AircraftInputRotate

void AircraftInputRotate::Start() {
    ai = GetComponentInParent<AircraftInput>();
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
    float angle = std::sin(ip * 90.f * Mathf::Deg2Rad) * maxRotation;
    transform().SetLocalRotation(initRot * Quaternion::AngleAxis(angle, rotationAxis));
}

// ---------------------------------------------------------------- CalibrateArtificialHorizon

void CalibrateArtificialHorizon::Start() {
    player = InputPlayer(0);
    sps = SimplePlayerSettings::instance();
    if (PlayerPrefs::HasKey(PrefKeys::forwardTiltLimit))
        maxVerticalTiltAngle = PlayerPrefs::GetFiniteFloat(PrefKeys::forwardTiltLimit, maxVerticalTiltAngle);
}

void CalibrateArtificialHorizon::Update() {
    if (player) {
        pitch = player->GetAxis("Pitch");
        roll = player->GetAxis("Roll");
    }
    if (horizonPivot) horizonPivot->SetLocalRotation(Quaternion::Euler(0, 0, roll * maxHorizTiltAngle));
    if (horizonBG) horizonBG->SetLocalPosition(Vec3(0, pitch * BGmaxMoveAt90 * maxVerticalTiltAngle / 90.f, 0));
}

void CalibrateArtificialHorizon::Calibrate() {
    Log::Info("Calibrating");
    if (!sps) return;
    forwardTilLimit = PlayerPrefs::HasKey(PrefKeys::forwardTiltLimit)
                          ? PlayerPrefs::GetFiniteFloat(PrefKeys::forwardTiltLimit, maxVerticalTiltAngle)
                          : maxVerticalTiltAngle;
    forwardRestAngle = PlayerPrefs::HasKey(PrefKeys::forwardRestAngle)
                           ? PlayerPrefs::GetFiniteFloat(PrefKeys::forwardRestAngle, 40.f)
                           : 40.f;
    newRestAngle = Mathf::Clamp(forwardRestAngle + pitch * forwardTilLimit, -65.f, 65.f);
    sps->forwardRestAngle = newRestAngle;
    sps->SaveSettingsAndFireNotificationEvent();
}

// ---------------------------------------------------------------- registration

VEL_REGISTER(SimpleInputManager) {
    t.Field("playerID", &SimpleInputManager::playerID);
    t.Field("throttleAxis", &SimpleInputManager::throttleAxis);
    t.Field("rollAxis", &SimpleInputManager::rollAxis);
    t.Field("pitchAxis", &SimpleInputManager::pitchAxis);
    t.Field("yawAxis", &SimpleInputManager::yawAxis);
    t.Field("camXAxis", &SimpleInputManager::camXAxis);
    t.Field("camYAxis", &SimpleInputManager::camYAxis);
    t.Field("gearButton", &SimpleInputManager::gearButton);
    t.Field("brakeButton", &SimpleInputManager::brakeButton);
    t.Field("fireButton", &SimpleInputManager::fireButton);
    t.Field("cmdButton", &SimpleInputManager::cmdButton);
    t.Field("camSwitchButton", &SimpleInputManager::camSwitchButton);
    t.Field("weaponToggleButton", &SimpleInputManager::weaponToggleButton);
    t.Field("throttleSensitivity", &SimpleInputManager::throttleSensitivity);
}

VEL_REGISTER(SimplePlayerSettings) {
    t.Field("triAxis", &SimplePlayerSettings::triAxis);
    t.Field("invertY", &SimplePlayerSettings::invertY);
    t.Field("swapX", &SimplePlayerSettings::swapX);
    t.Field("playerSensitivity", &SimplePlayerSettings::playerSensitivity);
    t.Field("musicVolume", &SimplePlayerSettings::musicVolume);
    t.Field("audioEffectsVolume", &SimplePlayerSettings::audioEffectsVolume);
    t.Field("forwardRestAngle", &SimplePlayerSettings::forwardRestAngle);
    t.Field("forwardTiltLimit", &SimplePlayerSettings::forwardTiltLimit);
    t.Operation("SaveSettingsAndFireNotificationEvent", &SimplePlayerSettings::SaveSettingsAndFireNotificationEvent);
}

VEL_REGISTER(SimpleInput) {
    t.Field("photonView", &SimpleInput::photonView);
    t.Operation("UpdateSettings", &SimpleInput::UpdateSettings);
}

VEL_REGISTER(GuiThrottleSlider) {
    t.Field("isHeld", &GuiThrottleSlider::isHeld);
    t.Operation("OnPointerDown", &GuiThrottleSlider::OnPointerDown);
    t.Operation("OnPointerUp", &GuiThrottleSlider::OnPointerUp);
}

VEL_REGISTER(AircraftInputRotate) {
    t.Field("ai", &AircraftInputRotate::ai);
    t.Field("matchInput", &AircraftInputRotate::matchInput);
    t.Field("maxRotation", &AircraftInputRotate::maxRotation);
    t.Field("rotationAxis", &AircraftInputRotate::rotationAxis);
}

VEL_REGISTER(CalibrateArtificialHorizon) {
    t.Field("horizonPivot", &CalibrateArtificialHorizon::horizonPivot);
    t.Field("horizonBG", &CalibrateArtificialHorizon::horizonBG);
    t.Field("BGmaxMoveAt90", &CalibrateArtificialHorizon::BGmaxMoveAt90);
    t.Field("maxHorizTiltAngle", &CalibrateArtificialHorizon::maxHorizTiltAngle);
    t.Field("maxVerticalTiltAngle", &CalibrateArtificialHorizon::maxVerticalTiltAngle);
    t.Operation("Calibrate", &CalibrateArtificialHorizon::Calibrate);
}

} // namespace vel
