/*
 * Decides whether missions are locked, looks up flight parameters for listed aircraft, and
 * switches display meshes with their toggles.
 */
#include "missions/MissionData.h"

#include "flight/AircraftRoles.h"
#include "flight/PlaneParameters.h"
#include "platform/core/Engine.h"
#include "platform/core/Log.h"
#include "platform/core/Reflect.h"
#include "platform/prefs/Prefs.h"
#include "platform/ui/Graphics.h"
#include "settings/PlayerPrefArray.h"

namespace vel {

// Training missions are never locked. Others open when progress reaches the threshold: with a
// threshold of 3, progress 2 is locked and 3 is open.
bool MissionDataSO::IsLocked() const {
    if (isTrainingMission) return false;
    return PlayerPrefArray::GetProgressValue(unlockPP) < unlockThreshold;
}

// Gets the parameters from a short-lived copy of the aircraft's template and remembers the result
// by name, so each name is instantiated at most once per list.
SOplaneParameters* AircraftListSO::PlaneParameters(int index) const {
    if (!IsValidIndex(index)) return nullptr;
    const std::string& name = aircraftList[index].name;
    if (looked_.count(name)) return parameters_[name].Get();
    Engine* engine = Engine::Current();
    if (!engine || name.empty()) return nullptr;
    // Marked before the attempt, so a failed template is remembered as null and not tried again.
    // The exits above leave no mark, so a call made without an engine can be repeated later.
    looked_[name] = true;
    // An inactive copy never wakes, so reading its fields has no side effects; it goes at once.
    Entity* probe = engine->scenes().Instantiate(name, Vec3(0.f), Quat(1, 0, 0, 0), nullptr,
                                                 [](Entity& e) { e.SetActive(false); });
    if (!probe) return nullptr;
    // Read before the copy is destroyed on the next line; an aircraft without AircraftFlight
    // leaves a null entry.
    if (auto* flight = probe->GetComponent<AircraftFlight>()) parameters_[name] = flight->planeParameters.Get();
    engine->DestroyImmediate(*probe);
    return parameters_[name].Get();
}

void AircraftToggleData::OnToggleStateChange(bool active) { DisplayMeshSetActive(active); }

void AircraftToggleData::DisplayMeshSetActive(bool active) {
    if (!displayMesh) {
        Log::Warning("Display mesh is null", &entity());
        return;
    }
    displayMesh->SetActive(active);
}

VEL_REGISTER(MissionDataSO) {
    VEL_FIELD(unlockPP);
    VEL_FIELD(unlockThreshold);
    VEL_FIELD(missionTitle);
    VEL_FIELD(missionBlurb);
    VEL_FIELD(missionDescription);
    VEL_FIELD(missionObjectives);
    VEL_FIELD(missionPic);
    VEL_FIELD(missionAircraftBlueprint);
    VEL_FIELD(sceneName);
    VEL_FIELD(isTrainingMission);
    VEL_FIELD(initialPoint);
}

VEL_REGISTER(AircraftListSO) { VEL_FIELD(aircraftList); }

VEL_REGISTER(GameData) {
    VEL_FIELD(TrainingMissionsData);
    VEL_FIELD(SingleplayerMissionsData);
}

// Both methods are callable by name and have the same effect, as the toggle handler only forwards
// its flag.
VEL_REGISTER(AircraftToggleData) {
    VEL_FIELD(thumbnail);
    VEL_FIELD(aircraftName);
    VEL_FIELD(displayMesh);
    t.Operation("OnToggleStateChange", &AircraftToggleData::OnToggleStateChange);
    t.Operation("DisplayMeshSetActive", &AircraftToggleData::DisplayMeshSetActive);
}

} // namespace vel
