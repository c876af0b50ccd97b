/*
 * Moves one main camera between viewpoints mounted on an aircraft. SimpleCameraSwitch gathers the
 * cameras below it, chooses one and hands it to MainCameraFollow, which copies that camera's pose
 * in LateUpdate. The mounts turn and shift themselves from the pilot's input through ReadInputs
 * and Follow in LookMount; their own cameras are switched off and serve as a source of pose and
 * field of view. For remote instances the switch turns its cameras off and the follower stays
 * idle.
 */
#include "cameras/CameraRig.h"

#include <cmath>

#include "platform/audio/AudioComponents.h"
#include "platform/core/Log.h"
#include "platform/core/Singleton.h"
#include "platform/core/Time.h"
#include "platform/net/NetworkView.h"
#include "platform/physics/Physics.h"
#include "platform/render/Camera.h"
#include "platform/render/Components.h"

namespace vel {

// All three curves keep the sign and map 0 to 0 and 1 to 1, for input from -1 to 1. They differ in
// between: 0.5 gives about 0.71 with sine, 0.41 with tan and 0.5 with linear.
float Smoothen(SmootheningType type, float i) {
    switch (type) {
    case SmootheningType::sine: return std::sin(i * 90.f * Mathf::Deg2Rad);
    case SmootheningType::tan: return std::tan(i * 45.f * Mathf::Deg2Rad);
    case SmootheningType::linear: break;
    }
    return i;
}

// ---------------------------------------------------------------- MainCameraFollow

MainCameraFollow* MainCameraFollow::instance() { return SingletonSlot<MainCameraFollow>::Instance(); }

void MainCameraFollow::Awake() {
    photonView = GetComponent<NetworkView>();
    // Leaves before the claim, so a remote player's camera never becomes the shared instance.
    if (IsRemoteInstance(*this)) return;
    SingletonSlot<MainCameraFollow>::Claim(this);
}

Camera* MainCameraFollow::camera() const { return GetComponent<Camera>(); }

void MainCameraFollow::LateUpdate() {
    if (IsRemoteInstance(*this)) return;
    Camera* cam = cam2follow.Get();
    // With nothing to follow the main camera rests at its last pose, as after OnDeath.
    if (!cam) return;
    transform().SetPositionAndRotation(cam->transform().position(), cam->transform().rotation());
}

// ---------------------------------------------------------------- SimpleCameraSwitch

void SimpleCameraSwitch::Awake() {
    photonView = GetComponentInParent<NetworkView>();
    if (IsRemoteInstance(*this))
        for (auto& c : myCameras)
            if (c) c->entity().SetActive(false);
}

void SimpleCameraSwitch::Start() {
    // Rebuilt from the children, replacing entries set beforehand; the order found here is the
    // order in which IndexCamera steps.
    myCameras.clear();
    for (Camera* c : GetComponentsInChildren<Camera>()) myCameras.emplace_back(c);
    ai = GetComponentInParent<AircraftInput>();
    mcf = MainCameraFollow::instance();
    if (IsRemoteInstance(*this)) {
        for (auto& c : myCameras)
            if (c) c->entity().SetActive(false);
        return;
    }
    if (mcf && ai && !myCameras.empty()) {
        // A stored index may not fit the cameras found: 7 with three cameras becomes 2.
        currentCam = Mathf::Clamp(currentCam, 0, static_cast<int>(myCameras.size()) - 1);
        Follow(myCameras[currentCam].Get());
        ActivateOnly(currentCam);
    }
}

void SimpleCameraSwitch::OnEnable() {
    // Before Start has found the follower this does nothing; on a later enable it points the main
    // camera back at the current view.
    if (IsRemoteInstance(*this) || !mcf || myCameras.empty()) return;
    if (currentCam >= 0 && currentCam < static_cast<int>(myCameras.size())) Follow(myCameras[currentCam].Get());
}

void SimpleCameraSwitch::Follow(Camera* cam) {
    MainCameraFollow* m = mcf.Get();
    if (!m) return;
    m->cam2follow = cam;
    // The field of view is copied only at this handover, so a later change on the mounted camera
    // shows after the next Follow.
    if (cam)
        if (Camera* main = m->camera()) main->fieldOfView = cam->fieldOfView;
}

void SimpleCameraSwitch::ActivateOnly(int index) {
    for (int i = 0; i < static_cast<int>(myCameras.size()); ++i)
        if (Camera* c = myCameras[i].Get()) c->entity().SetActive(i == index);
}

bool SimpleCameraSwitch::IsCockpit(int index) const {
    if (index < 0 || index >= static_cast<int>(myCameras.size()) || !myCameras[index]) return false;
    auto* look = myCameras[index]->GetComponent<LookCamera>();
    return look && look->isCockpitCam;
}

void SimpleCameraSwitch::Update() {
    if (IsRemoteInstance(*this) || !mcf || !ai) return;
    // The flag stays set until the switch is done, so input held over several frames starts only
    // one routine.
    if (ai->camSwitchInput && !isCamSwitching) StartRoutine(SwitchRoutine());
}

Routine SimpleCameraSwitch::SwitchRoutine() {
    isCamSwitching = true;
    // The wait comes first: the view changes camSwitchTime seconds after the input.
    co_await Seconds(camSwitchTime);
    IndexCamera();
    isCamSwitching = false;
}

void SimpleCameraSwitch::IndexCamera() {
    if (myCameras.empty()) return;
    // The body is shown before the step and hidden after it. With a single cockpit camera the step
    // leads back to the same view, and this order leaves the body hidden, as it should be there.
    if (IsCockpit(currentCam) && mainBodyMesh) mainBodyMesh->SetEnabled(true);
    currentCam = (currentCam + 1) % static_cast<int>(myCameras.size());
    Follow(myCameras[currentCam].Get());
    ActivateOnly(currentCam);
    if (IsCockpit(currentCam) && mainBodyMesh) mainBodyMesh->SetEnabled(false);
}

void SimpleCameraSwitch::IndexToFirstCamera() {
    // Steps through IndexCamera instead of setting the index, so the body mesh, the active camera
    // and the follower stay in agreement. The guard ends the loop when the list is empty and the
    // index cannot change.
    for (size_t guard = 0; guard <= myCameras.size() && currentCam != 0; ++guard) IndexCamera();
}

void SimpleCameraSwitch::OnDeath() {
    if (IsRemoteInstance(*this)) return;
    if (MainCameraFollow* m = mcf.Get()) m->cam2follow = nullptr;
}

// ---------------------------------------------------------------- mounts

static void SwitchOffOwnCamera(Component& mount) {
    // Only the components are disabled; the entity is left as it is, so the mount can go on
    // moving.
    if (auto* cam = mount.GetComponent<Camera>()) cam->SetEnabled(false);
    if (auto* listener = mount.GetComponent<AudioListener>()) listener->SetEnabled(false);
}

void SimpleCamera::Start() { SwitchOffOwnCamera(*this); }

void LookMount::Start() {
    SwitchOffOwnCamera(*this);
    ai = GetComponentInParent<AircraftInput>();
    if (!ai) return;
    // The rest pose is taken once. Targets are built from it every frame, so the offsets do not
    // add up over time.
    initPos = transform().localPosition();
    initRot = transform().localRotation();
    af = GetComponentInParent<AircraftFlight>();
}

LookMount::LookInputs LookMount::ReadInputs(SmootheningType f, bool level) const {
    LookInputs in{Smoothen(f, ai->camXInput), Smoothen(f, ai->camYInput), Smoothen(f, ai->pitchInput),
                  Smoothen(f, ai->yawInput), Quat(1, 0, 0, 0)};
    // Pitch and yaw are scaled by the speed fraction, the look inputs are not: at 0.5 a full yaw
    // of 1 counts as 0.5.
    if (useSpeedFraction && af) {
        in.p *= af->spFraction;
        in.y *= af->spFraction;
    }
    if (level && !ai->triAxis) {
        if (Transform* parent = transform().parent()) {
            Quat r = parent->rotation();
            Vec3 e = Quaternion::EulerAngles(r);
            // Undoes the parent's rotation and puts back its pitch and yaw without the roll. For a
            // parent rolled by 30 degrees and otherwise level, the base is a roll of -30, which
            // holds the view upright.
            in.base = glm::inverse(r) * Quaternion::Euler(e.x, e.y, 0);
        }
    }
    return in;
}

// Eases the mount towards its target by a share of the remaining gap: a sensitivity of 5 and a
// frame of 0.02 seconds close about a tenth of it. Rotation and position have separate
// sensitivities.
void LookMount::Follow(const LookInputs& in, Vec3 targetPos) {
    float dt = Time::deltaTime();
    Quat target = in.base * initRot *
                  Quaternion::Euler(in.ly * maxLookY + in.p * pitchYContrib, in.lx * maxLookX + in.y * yawXContrib, 0);
    Transform& t = transform();
    t.SetLocalRotation(Quaternion::Slerp(t.localRotation(), target, lookSensitivity * dt));
    t.SetLocalPosition(Vector3::Lerp(t.localPosition(), targetPos, moveSensitivity * dt));
}

void LookCameraNew::Update() {
    if (!ai) return;
    LookInputs in = ReadInputs(smootheningType, levelZ);
    Follow(in, initPos + Vec3(in.y * maxMoveX, -in.p * maxMoveY, 0));
}

void LookCamera::Update() {
    if (!ai) return;
    // Always sine and without levelling, where LookCameraNew takes both from its fields.
    LookInputs in = ReadInputs(SmootheningType::sine, false);
    Follow(in, initPos + Vec3(in.y * maxMoveX, -in.p * maxMoveY, 0));
}

void OrbitCameraNew::Update() {
    if (!ai) return;
    LookInputs in = ReadInputs(smootheningType, levelZ);
    Transform& t = transform();
    // The look inputs alone carry the camera round the aircraft.
    Quat orbit = in.base * Quaternion::Euler(in.ly * maxLookY, in.lx * maxLookX, 0);
    // Moves the target along negative z in proportion to speed, up to maxMoveZ at a fraction of 1;
    // without flight data there is no pull.
    float zPull = af ? -maxMoveZ * af->spFraction : 0.f;
    Vec3 target = orbit * initPos + Vec3(in.y * maxMoveX, -in.p * maxMoveY, zPull);
    if (preventCameraPenetraion) {
        RaycastHit hit;
        // With something within 0.5 below the camera, the orbit's height is replaced by one
        // slightly above the present height, so the camera stops sinking.
        if (Physics::Raycast(t.position(), Vec3(0, -1, 0), hit, 0.5f)) {
            target.y = t.localPosition().y + 0.01f;
            if (doDebug && hit.entity) Log::Info(hit.entity->Name(), &entity());
        }
    }
    // Follow applies the same look angles to the rotation, so the camera turns as it is carried
    // round.
    Follow(in, target);
}

// ---------------------------------------------------------------- registration

VEL_REGISTER(MainCameraFollow) { VEL_FIELD(cam2follow); }

VEL_REGISTER(SimpleCameraSwitch) {
    VEL_FIELD(mainBodyMesh);
    VEL_FIELD(myCameras);
    VEL_FIELD(currentCam);
    VEL_FIELD(camSwitchTime);
    VEL_FIELD(isCamSwitching);
    t.Operation("IndexCamera", &SimpleCameraSwitch::IndexCamera);
    t.Operation("IndexToFirstCamera", &SimpleCameraSwitch::IndexToFirstCamera);
    t.Operation("OnDeath", &SimpleCameraSwitch::OnDeath);
}

VEL_REGISTER(SimpleCamera) {}

VEL_REGISTER(LookMount) {
    VEL_FIELD(maxLookX);
    VEL_FIELD(maxLookY);
    VEL_FIELD(yawXContrib);
    VEL_FIELD(pitchYContrib);
    VEL_FIELD(lookSensitivity);
    VEL_FIELD(useSpeedFraction);
    VEL_FIELD(maxMoveX);
    VEL_FIELD(maxMoveY);
    VEL_FIELD(moveSensitivity);
}
// Kept apart from the fields shared by all mounts, because LookCamera uses neither of these.
VEL_REGISTER(LevelledLookMount) {
    VEL_FIELD(levelZ);
    VEL_FIELD(smootheningType);
}
VEL_REGISTER(LookCameraNew) {}
VEL_REGISTER(LookCamera) { VEL_FIELD(isCockpitCam); }
VEL_REGISTER(OrbitCameraNew) {
    VEL_FIELD(maxMoveZ);
    VEL_FIELD(preventCameraPenetraion);
    VEL_FIELD(doDebug);
    t.Operation("UpdatePenetrationCheck", &OrbitCameraNew::UpdatePenetrationCheck);
}

} // namespace vel
