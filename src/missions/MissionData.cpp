#include "missions/MissionData.h"

#include "flight/AircraftRoles.h"
#include "flight/PlaneParameters.h"
#include "platform/core/Engine.h"
#include "platform/core/Log.h"
#include "platform/core/Reflect.h"
#include "platform/prefs/Prefs.h"
#include "platform/ui/Graphics.h"

namespace vel {

bool MissionDataSO::IsLocked() const {
    if (isTrainingMission) return false;
    return PlayerPrefs::GetInt(unlockPP, 0) < unlockThreshold;
}

SOplaneParameters* AircraftListSO::PlaneParameters(int index) const {
    if (!IsValidIndex(index)) return nullptr;
    const std::string& name = aircraftList[index].name;
    if (looked_.count(name)) return parameters_[name].Get();
    Engine* engine = Engine::Current();
    if (!engine || name.empty()) return nullptr;
    looked_[name] = true;
    // An inactive copy never wakes, so reading its fields has no side effects; it goes at once.
    Entity* probe = engine->scenes().Instantiate(name, Vec3(0.f), Quat(1, 0, 0, 0), nullptr,
                                                 [](Entity& e) { e.SetActive(false); });
    if (!probe) return nullptr;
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
    t.Field("unlockPP", &MissionDataSO::unlockPP);
    t.Field("unlockThreshold", &MissionDataSO::unlockThreshold);
    t.Field("missionTitle", &MissionDataSO::missionTitle);
    t.Field("missionBlurb", &MissionDataSO::missionBlurb);
    t.Field("missionDescription", &MissionDataSO::missionDescription);
    t.Field("missionObjectives", &MissionDataSO::missionObjectives);
    t.Field("missionPic", &MissionDataSO::missionPic);
    t.Field("missionAircraftBlueprint", &MissionDataSO::missionAircraftBlueprint);
    t.Field("sceneName", &MissionDataSO::sceneName);
    t.Field("isTrainingMission", &MissionDataSO::isTrainingMission);
    t.Field("initialPoint", &MissionDataSO::initialPoint);
}

VEL_REGISTER(AircraftListSO) { t.Field("aircraftList", &AircraftListSO::aircraftList); }

VEL_REGISTER(GameData) {
    t.Field("TrainingMissionsData", &GameData::TrainingMissionsData);
    t.Field("SingleplayerMissionsData", &GameData::SingleplayerMissionsData);
}

VEL_REGISTER(AircraftToggleData) {
    t.Field("thumbnail", &AircraftToggleData::thumbnail);
    t.Field("aircraftName", &AircraftToggleData::aircraftName);
    t.Field("displayMesh", &AircraftToggleData::displayMesh);
    t.Operation("OnToggleStateChange", &AircraftToggleData::OnToggleStateChange);
    t.Operation("DisplayMeshSetActive", &AircraftToggleData::DisplayMeshSetActive);
}

} // namespace vel
