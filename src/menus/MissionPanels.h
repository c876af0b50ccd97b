#pragma once
// The panels between the main menu and a flight: the list of missions of a catalogue, one
// button per mission (its picture, the lock and, for combat, the stars), the briefing with
// its objectives and the start, the story screen before a mission, and the aircraft choice
// of free flight.
#include <string>
#include <vector>

#include "platform/core/Entity.h"
#include "platform/core/Scene.h"

namespace vel {

class AircraftListSO;
class Button;
class Image;
class MissionDataSO;
class Text;
class Toggle;
class ToggleGroup;
class UIManager;
class UI_BriefingPanel;

class UI_MissionButton : public Component {
    VEL_OBJECT(UI_MissionButton, Component)
public:
    Ref<Text> missionTitle, missionDescription;
    Ref<Image> missionPic;
    Ref<Image> lockPic; // the lock overlay
    Ref<Entity> starsOff, starsOn;
    Ref<UI_BriefingPanel> briefingPnl;
    Ref<UIManager> uiMgr; // found at creation
    Ref<MissionDataSO> myMissionData;

    void Awake() override;
    void SetContent(MissionDataSO* mission);
    // A locked mission does nothing; else the briefing opens as a modal window with the mission.
    void ShowMissionBriefing();
};

class UI_MissionsPanel : public Component {
    VEL_OBJECT(UI_MissionsPanel, Component)
public:
    Ref<Entity> freeFlightCard; // the free-flight entry of the training list
    TemplateRef missionButtonPrefab;
    // Found among the active children at creation, grown on demand.
    std::vector<Ref<UI_MissionButton>> missionButtons;

    void Awake() override;
    // One active button per mission, in order; buttons past the list are hidden.
    void SetContent(const std::vector<Ref<MissionDataSO>>& missions, bool showFreeFlight);
};

class UI_BriefingObjectiveElement : public Component {
    VEL_OBJECT(UI_BriefingObjectiveElement, Component)
public:
    Ref<Text> objectiveDescription;

    void SetContent(const std::string& text);
};

class UI_BriefingPanel : public Component {
    VEL_OBJECT(UI_BriefingPanel, Component)
public:
    bool autoPopulate = false;
    int missionDataIndex = -1;
    Ref<Button> missionStartButton, briefingCloseButton;
    Ref<Text> briefingTitle, briefingDescription;
    Ref<Entity> objectivesHolder;
    TemplateRef objectiveElementPrefab;
    Ref<Image> missionAircraftBluePrint; // may be empty
    std::vector<Ref<UI_BriefingObjectiveElement>> objectiveElements;
    Ref<MissionDataSO> myMissionData;
    Ref<UIManager> uiMgr; // found at creation

    void Awake() override;
    void Start() override;
    void SetContent(MissionDataSO* mission);
    // Stores "initialPoint" (the mission's own for training, 0 for combat) and loads the
    // mission with its script scene.
    void OnClickMissionStartButton();
};

// In a mission's story scene: its start button loads the mission.
class UI_StoryPanel : public Component {
    VEL_OBJECT(UI_StoryPanel, Component)
public:
    std::string sceneToLoad;
    Ref<UIManager> uiMgr; // found at creation

    void Awake() override;
    void OnStartMissionButtonClicked();
};

class UI_FreeFlightPanel : public Component {
    VEL_OBJECT(UI_FreeFlightPanel, Component)
public:
    Ref<AircraftListSO> selectableAircraft;
    Ref<Button> closeButton, startButton;
    Ref<Transform> toggleListParent;
    Ref<ToggleGroup> aircraftToggleGroup;
    Ref<Image> blueprintImage;
    TemplateRef aircraftTogglePrefab;
    std::vector<Ref<Toggle>> aircraftToggles;
    int selectedAircraftIndex = -1;
    Ref<UIManager> uiMgr; // found at creation

    void Awake() override;
    void Start() override;
    void InitializeToggles();
    // The position of the first switched-on toggle of the group, -1 (with an error) for none.
    int GetIndexOfActiveToggle();
    void OnAircraftSelectionToggle(bool active);
    // No aircraft chosen: the start button cannot be pressed.
    void OnStartButtonClicked();
    void UpdateBlueprint();

private:
    void CollectToggles();
};

} // namespace vel
