#pragma once
// The player's controls: the input singleton reads the named actions once per frame,
// each aircraft's SimpleInput shapes them by the player's control settings, and the
// settings singleton keeps those settings in the stored preferences.
#include "flight/AircraftRoles.h"
#include "platform/core/Event.h"

namespace vel {

class Engine;
class Player;
class NetworkView;
class Slider;

class SimpleInputManager : public Component {
    VEL_OBJECT(SimpleInputManager, Component)
public:
    static SimpleInputManager* instance();

    int playerID = 0;
    float throttleAxis = 0;
    float rollAxis = 0, pitchAxis = 0, yawAxis = 0;
    float camXAxis = 0, camYAxis = 0;
    bool gearButton = false, brakeButton = false, fireButton = false, cmdButton = false, camSwitchButton = false,
         weaponToggleButton = false;
    float throttleSensitivity = 1;
    Player* player = nullptr;

    void Awake() override;
    void Start() override;
    void Update() override;
};

class SimplePlayerSettings : public Component {
    VEL_OBJECT(SimplePlayerSettings, Component)
public:
    static SimplePlayerSettings* instance();
    // Raised after every change of the settings. Class-wide, so shared by the whole process:
    // subscribers of other engines hear it too and skip it (see SimpleInput).
    static inline Event<> UpdateSettingNotificaiton;

    bool triAxis = false;
    bool invertY = false;
    bool swapX = false;
    float playerSensitivity = 0.7f;
    float musicVolume = 1;
    float audioEffectsVolume = 1;
    float forwardRestAngle = 40;
    float forwardTiltLimit = 25;

    void Awake() override;
    void Start() override;
    void SaveSettingsAndFireNotificationEvent();

private:
    // Stores every setting and saves; false (with a warning) when the save failed.
    bool WriteKeys();
};

class SimpleInput : public AircraftInput {
    VEL_OBJECT(SimpleInput, AircraftInput)
public:
    Ref<NetworkView> photonView;

    void Start() override;
    void OnEnable() override;
    void OnDisable() override;
    void Update() override;
    void UpdateSettings();

private:
    int subscription_ = 0;
    Engine* engine_ = nullptr; // the engine whose settings singleton this input follows
};

// An on-screen throttle lever driving the input singleton's throttle while held.
class GuiThrottleSlider : public Component {
    VEL_OBJECT(GuiThrottleSlider, Component)
public:
    Ref<Slider> thisSlider;
    bool isHeld = false;

    void Start() override;
    void Update() override;
    void OnPointerDown() { isHeld = true; }
    void OnPointerUp() { isHeld = false; }
};

// Turns a model part (a control stick, a rudder) with one of the aircraft's inputs.
class AircraftInputRotate : public Component {
    VEL_OBJECT(AircraftInputRotate, Component)
public:
    enum class MatchInput { roll = 0, pitch = 1, yaw = 2, camX = 3, camY = 4 };
    Ref<AircraftInput> ai;
    MatchInput matchInput = MatchInput::roll;
    float maxRotation = 0;
    Vec3 rotationAxis{0, 0, 1};
    Quat initRot{1, 0, 0, 0};
    float ip = 0;

    void Start() override;
    void Update() override;
};

// The tilt-calibration widget: shows the device attitude and makes the present pitch neutral.
class CalibrateArtificialHorizon : public Component {
    VEL_OBJECT(CalibrateArtificialHorizon, Component)
public:
    Ref<Transform> horizonPivot;
    Ref<Transform> horizonBG;
    float BGmaxMoveAt90 = 0;
    float maxHorizTiltAngle = 25;
    float maxVerticalTiltAngle = 25;
    float pitch = 0, roll = 0;
    float forwardTilLimit = 0, forwardRestAngle = 0, newRestAngle = 0;
    Player* player = nullptr;
    Ref<SimplePlayerSettings> sps;

    void Start() override;
    void Update() override;
    void Calibrate();
};

} // namespace vel

VEL_ENUM(vel::AircraftInputRotate::MatchInput, {{"roll", 0}, {"pitch", 1}, {"yaw", 2}, {"camX", 3}, {"camY", 4}})
