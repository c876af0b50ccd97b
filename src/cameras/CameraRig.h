#pragma once
// The camera rig: one rendering camera follows the selected mount of the player's
// aircraft; the camera-switch button cycles through the mounts.
#include "flight/AircraftRoles.h"
#include "platform/core/Routine.h"

namespace vel {

class Camera;
class MeshRenderer;
class NetworkView;

class MainCameraFollow : public Component {
    VEL_OBJECT(MainCameraFollow, Component)
public:
    static MainCameraFollow* instance();
    Ref<Camera> cam2follow;
    Ref<NetworkView> photonView;

    void Awake() override;
    void LateUpdate() override;
    // The camera this component moves (on its own entity).
    Camera* camera() const;
};

class SimpleCameraSwitch : public Component {
    VEL_OBJECT(SimpleCameraSwitch, Component)
public:
    Ref<MainCameraFollow> mcf;
    Ref<AircraftInput> ai;
    Ref<MeshRenderer> mainBodyMesh;
    std::vector<Ref<Camera>> myCameras;
    int currentCam = 0;
    float camSwitchTime = 0.2f;
    bool isCamSwitching = false;
    Ref<NetworkView> photonView;

    void Awake() override;
    void Start() override;
    void OnEnable() override;
    void Update() override;
    void IndexCamera();
    void IndexToFirstCamera();
    void OnDeath();

private:
    Routine SwitchRoutine();
    void Follow(Camera* cam);
    void ActivateOnly(int index);
    bool IsCockpit(int index) const;
};

// Smoothing of the look inputs: linear, sine (sin(i·90°)) or tangent (tan(i·45°)).
enum class SmootheningType { linear = 0, sine = 1, tan = 2 };

class SimpleCamera : public AircraftCamera {
    VEL_OBJECT(SimpleCamera, AircraftCamera)
public:
    void Start() override;
};

// The shared part of the look and orbit mounts: the view turns with the look inputs and
// with the flight commands, and shifts with the commands.
class LookMount : public AircraftCamera {
    VEL_OBJECT(LookMount, AircraftCamera)
public:
    Ref<AircraftInput> ai;
    Ref<AircraftFlight> af;
    Vec3 initPos{0.f};
    Quat initRot{1, 0, 0, 0};
    float maxLookX = 60;
    float maxLookY = 30;
    float yawXContrib = 10;
    float pitchYContrib = 5;
    float lookSensitivity = 10;
    bool useSpeedFraction = true;
    float maxMoveX = 1;
    float maxMoveY = 1;
    float moveSensitivity = 10;

    void Start() override;

protected:
    struct LookInputs {
        float lx, ly, p, y;
        Quat base; // cancels the parent's bank when levelling
    };
    LookInputs ReadInputs(SmootheningType f, bool level) const;
    // Slerps and lerps the mount toward its view rotation and shift.
    void Follow(const LookInputs& in, Vec3 targetPos);
};

// A look mount whose view can keep the horizon level, with a choice of response curve.
class LevelledLookMount : public LookMount {
    VEL_OBJECT(LevelledLookMount, LookMount)
public:
    bool levelZ = true;
    SmootheningType smootheningType = SmootheningType::linear;
};

class LookCameraNew : public LevelledLookMount {
    VEL_OBJECT(LookCameraNew, LevelledLookMount)
public:
    void Update() override;
};

// The older look mount: always the sine curve, no levelling; it may mark the cockpit view.
class LookCamera : public LookMount {
    VEL_OBJECT(LookCamera, LookMount)
public:
    bool isCockpitCam = false;
    void Update() override;
};

class OrbitCameraNew : public LevelledLookMount {
    VEL_OBJECT(OrbitCameraNew, LevelledLookMount)
public:
    float maxMoveZ = 3;
    bool preventCameraPenetraion = true;
    bool doDebug = false;

    void Update() override;
    void UpdatePenetrationCheck(bool doCheck) { preventCameraPenetraion = doCheck; }
};

float Smoothen(SmootheningType type, float i);

} // namespace vel

VEL_ENUM(vel::SmootheningType, {{"linear", 0}, {"sine", 1}, {"tan", 2}})
