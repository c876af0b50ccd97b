#pragma once
// The mission catalogue: one data asset per mission, lists of flyable aircraft, the
// menu's two mission lists, and the entries of an aircraft-selection list.
#include <map>
#include <string>
#include <vector>

#include "platform/core/Entity.h"
#include "platform/core/Scene.h"

namespace vel {

class SOplaneParameters;
class Image;
class Text;

class MissionDataSO : public Asset {
    VEL_OBJECT(MissionDataSO, Asset)
public:
    std::string unlockPP;
    int unlockThreshold = 3;
    std::string missionTitle;
    std::string missionBlurb;
    std::string missionDescription;
    std::vector<std::string> missionObjectives;
    std::string missionPic;               // sprite name
    std::string missionAircraftBlueprint; // sprite name
    std::string sceneName;
    bool isTrainingMission = false;
    int initialPoint = 0;

    // Training missions never lock; the others stay locked while the value stored under
    // unlockPP is below unlockThreshold. The value is read as PlayerPrefArray::GetProgressValue
    // reads it: an integer as it is, a mission's level key ("SP00") as the stars earned there.
    bool IsLocked() const;
    const std::string& MissionTitle() const { return missionTitle; }
    const std::string& MissionBlurb() const { return missionBlurb; }
    const std::string& MissionDescription() const { return missionDescription; }
    const std::vector<std::string>& MissionObjectives() const { return missionObjectives; }
    const std::string& MissionPic() const { return missionPic; }
    const std::string& SceneName() const { return sceneName; }
    bool IsTrainingMission() const { return isTrainingMission; }
    int InitialPoint() const { return initialPoint; }
    const std::string& MissionAircraftBlueprint() const { return missionAircraftBlueprint; }
};

// Flyable aircraft, each the template of a player aircraft whose root carries the flight
// model. The template's name is its networked-creation key and its name in selection lists.
class AircraftListSO : public Asset {
    VEL_OBJECT(AircraftListSO, Asset)
public:
    std::vector<TemplateRef> aircraftList;

    int Count() const { return static_cast<int>(aircraftList.size()); }
    bool IsValidIndex(int index) const { return index >= 0 && index < Count(); }
    // The flight-parameter record of aircraft `index` (its flight model's planeParameters),
    // read from the template without bringing a copy to life. Null when the index is out of
    // range or the template has no flight model or parameters.
    SOplaneParameters* PlaneParameters(int index) const;

private:
    mutable std::map<std::string, Ref<SOplaneParameters>, std::less<>> parameters_;
    mutable std::map<std::string, bool, std::less<>> looked_;
};

// The two mission lists of the main menu, in menu order.
class GameData : public Component {
    VEL_OBJECT(GameData, Component)
public:
    std::vector<Ref<MissionDataSO>> TrainingMissionsData;
    std::vector<Ref<MissionDataSO>> SingleplayerMissionsData;
};

// One entry of an aircraft-selection list: shows or hides that aircraft's display model.
class AircraftToggleData : public Component {
    VEL_OBJECT(AircraftToggleData, Component)
public:
    Ref<Image> thumbnail;
    Ref<Text> aircraftName;
    Ref<Entity> displayMesh;

    // Bound to the toggle's value-changed event.
    void OnToggleStateChange(bool active);
    void DisplayMeshSetActive(bool active);
};

} // namespace vel
