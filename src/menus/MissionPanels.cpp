/*
 * Fills the menu panels a player passes through before a flight and hands the chosen scene to
 * UIManager. Mission data flows from UI_MissionsPanel into one UI_MissionButton per mission, then
 * on a click into UI_BriefingPanel, whose start button loads the mission's scene. The list and the
 * briefing share a pattern: collect the active rows in Awake, add rows from a template when there
 * are too few, then hide the surplus. Free flight takes a separate path, where the position of the
 * active toggle doubles as the index into selectableAircraft. Choices go into PlayerPrefs before
 * the load is requested.
 */
#include "menus/MissionPanels.h"

#include "flight/PlaneParameters.h"
#include "missions/MissionData.h"
#include "missions/ObjectiveProgress.h"
#include "missions/SceneNames.h"
#include "missions/UIManager.h"
#include "platform/core/Engine.h"
#include "platform/core/Log.h"
#include "platform/core/Reflect.h"
#include "platform/online/OnlineServices.h"
#include "platform/prefs/Prefs.h"
#include "platform/render/Texture.h"
#include "platform/ui/Controls.h"
#include "platform/ui/Graphics.h"

namespace vel {

namespace {

// A copy of a UI template under `parent`, at the pose the template gives itself.
Entity* MakeUnder(const TemplateRef& t, Entity* parent) {
    Engine* engine = Engine::Current();
    // No engine or an empty template reference gives null silently; a failed instantiation gives
    // null with an error, so callers need not log that case again.
    if (!engine || t.empty()) return nullptr;
    Entity* e = engine->scenes().Instantiate(t.name, parent);
    if (!e) Log::Error("UI template not found: " + t.name);
    return e;
}

// An empty name clears the picture instead of leaving the previous sprite, which matters when a
// button or blueprint is reused.
void SetSpriteByName(Image* image, const std::string& sprite) {
    if (!image) return;
    image->sprite = sprite.empty() ? nullptr : Textures::GetSprite(sprite);
}

// The stars of a combat mission read the level key its scene is named by ("SP00" ...).
bool LevelOfScene(const std::string& scene, MissionObjectiveProgress::Levels& out) {
    // Compares the scene with the key of each level in turn. `out` is written only on a match, so
    // the caller must test the result before reading it.
    for (int i = 0; i < MissionObjectiveProgress::kLevels; ++i) {
        auto level = static_cast<MissionObjectiveProgress::Levels>(i);
        if (scene == MissionObjectiveProgress::KeyOf(level)) {
            out = level;
            return true;
        }
    }
    return false;
}

// Rebuilds `out` from the direct children that are live, active and carry a T, in child order.
// Positions count only the accepted children: with A active, B inactive and C active, the result
// is [A, C] and C has index 1.
template <class T>
void CollectActive(Entity& parent, std::vector<Ref<T>>& out) {
    out.clear();
    for (auto& child : parent.children())
        if (!child->IsDestroyed() && child->activeSelf())
            if (T* c = child->GetComponent<T>()) out.emplace_back(c);
}

} // namespace

// ---------------------------------------------------------------- mission button

void UI_MissionButton::Awake() {
    uiMgr = FindObjectOfType<UIManager>();
    // Buttons made from the template find the menu's one briefing.
    if (!briefingPnl) briefingPnl = FindObjectOfType<UI_BriefingPanel>(true);
    // The listener holds a Ref and tests it on each click, so a click that arrives after this
    // component is gone does nothing.
    if (auto* button = GetComponent<Button>()) {
        Ref<UI_MissionButton> self(this);
        button->onClick.AddListener([self] {
            if (self) self->ShowMissionBriefing();
        });
    }
}

void UI_MissionButton::SetContent(MissionDataSO* mission) {
    // Stored before the null test, so passing null also drops the old mission and a later click
    // opens no briefing.
    myMissionData = mission;
    if (!mission) return;
    if (missionTitle) missionTitle->SetText(mission->MissionTitle());
    if (missionDescription) missionDescription->SetText(mission->MissionBlurb());
    SetSpriteByName(missionPic, mission->MissionPic());
    if (lockPic) lockPic->SetEnabled(mission->IsLocked());
    const bool combat = !mission->IsTrainingMission();
    if (starsOff) starsOff->SetActive(combat);
    if (starsOn) starsOn->SetActive(combat);
    MissionObjectiveProgress::Levels level;
    // `level` has no value until LevelOfScene returns true; the tests run left to right, so the
    // loop below is reached only with a level set.
    if (!combat || !starsOn || !LevelOfScene(mission->SceneName(), level)) return;
    // A reused button shows this mission's stars, not those of the one it showed before.
    for (auto* stars : starsOn->GetComponentsInChildren<ObjectiveStarsUpdate>(true)) {
        // The order matters: the component is pointed at this button's level, its three stars go
        // back to sprite 0, and only then is the stored progress fetched on top.
        stars->overrideCurrentMission = true;
        stars->currentLevel = level;
        for (Image* star : {stars->objective1Star.Get(), stars->objective2Star.Get(), stars->objective3Star.Get()})
            stars->SetSprite(star, 0);
        stars->FetchStartStatusFromPlayerPreference();
    }
}

void UI_MissionButton::ShowMissionBriefing() {
    MissionDataSO* mission = myMissionData.Get();
    // The lock is evaluated again at the click rather than taken from the overlay, so progress
    // made since SetContent counts.
    if (!mission || mission->IsLocked()) return;
    if (!briefingPnl) {
        Log::Warning("No briefing panel for " + mission->MissionTitle(), &entity());
        return;
    }
    // The window is opened before it is filled because the panel's Awake rebuilds
    // objectiveElements from its active rows; SetContent then counts those rows and adds only what
    // is lacking. Without a UIManager the panel is simply switched on.
    if (uiMgr) uiMgr->ShowModalWindow(&briefingPnl->entity(), nullptr, briefingPnl->briefingCloseButton);
    else briefingPnl->entity().SetActive(true);
    briefingPnl->SetContent(mission);
}

// ---------------------------------------------------------------- missions panel

void UI_MissionsPanel::Awake() { CollectActive(entity(), missionButtons); }

void UI_MissionsPanel::SetContent(const std::vector<Ref<MissionDataSO>>& missions, bool showFreeFlight) {
    // Buttons are only ever added here, so a long list followed by a short one keeps its buttons
    // for reuse. With 3 buttons and 5 missions two are made; with 5 buttons and 3 missions none
    // are, and those at index 3 and 4 are hidden below.
    while (missionButtons.size() < missions.size()) {
        Entity* made = MakeUnder(missionButtonPrefab, &entity());
        UI_MissionButton* button = made ? made->GetComponent<UI_MissionButton>() : nullptr;
        if (!button) {
            if (made) Log::Error("The mission button template has no UI_MissionButton", &entity());
            // Without this exit a bad template would loop forever, since the button count would
            // never reach the mission count.
            break;
        }
        missionButtons.emplace_back(button);
    }
    for (size_t i = 0; i < missionButtons.size(); ++i) {
        UI_MissionButton* button = missionButtons[i].Get();
        // A button destroyed elsewhere leaves an empty Ref; its slot is skipped but still counts
        // as a position.
        if (!button) continue;
        const bool used = i < missions.size();
        button->entity().SetActive(used);
        if (!used) continue;
        button->SetContent(missions[i].Get());
        // Named after its mission's scene, so a dump or a script finds it by path.
        if (missions[i]) button->entity().SetName(missions[i]->SceneName());
    }
    if (freeFlightCard) freeFlightCard->SetActive(showFreeFlight);
}

// ---------------------------------------------------------------- briefing

void UI_BriefingObjectiveElement::SetContent(const std::string& text) {
    if (objectiveDescription) objectiveDescription->SetText(text);
}

void UI_BriefingPanel::Awake() {
    // Rows are looked for under the same entity that SetContent adds them to: the holder when
    // there is one, else the panel itself.
    CollectActive(objectivesHolder ? *objectivesHolder.Get() : entity(), objectiveElements);
    uiMgr = FindObjectOfType<UIManager>();
}

void UI_BriefingPanel::Start() {
    // Wired ahead of the autoPopulate exit, so a panel filled by a mission button can start its
    // mission too.
    if (missionStartButton) {
        Ref<UI_BriefingPanel> self(this);
        missionStartButton->onClick.AddListener([self] {
            if (self) self->OnClickMissionStartButton();
        });
    }
    if (!autoPopulate) return;
    // Checked before the scene search, as a negative index, including the default -1, is wrong
    // whatever GameData holds.
    if (missionDataIndex < 0) {
        Log::Error("Invalid mission data index", &entity());
        return;
    }
    auto* gameData = FindObjectOfType<GameData>();
    if (!gameData) {
        Log::Error("GameData not found. Cannot display briefing info.", &entity());
        return;
    }
    // Valid indices run from 0 to size - 1: with 5 missions 4 is the last one accepted, and with
    // an empty list even 0 is refused.
    if (missionDataIndex >= static_cast<int>(gameData->SingleplayerMissionsData.size())) {
        Log::Error("Invalid mission data index", &entity());
        return;
    }
    SetContent(gameData->SingleplayerMissionsData[missionDataIndex].Get());
}

void UI_BriefingPanel::SetContent(MissionDataSO* mission) {
    // Kept for the start button, which reads the mission from here and not from the texts on
    // screen. After a null mission the start button only logs an error.
    myMissionData = mission;
    if (!mission) return;
    if (briefingTitle) briefingTitle->SetText(mission->MissionTitle());
    if (briefingDescription) briefingDescription->SetText(mission->MissionDescription());
    const auto& objectives = mission->MissionObjectives();
    Entity* holder = objectivesHolder ? objectivesHolder.Get() : &entity();
    while (objectiveElements.size() < objectives.size()) {
        Entity* made = MakeUnder(objectiveElementPrefab, holder);
        auto* line = made ? made->GetComponent<UI_BriefingObjectiveElement>() : nullptr;
        // Ends the loop when no row can be made, as the count would otherwise never reach the
        // number of objectives. The rows that do exist are still filled.
        if (!line) break;
        objectiveElements.emplace_back(line);
    }
    // Row i shows objective i. Rows past the last objective are hidden, not destroyed, and come
    // back for a mission with more objectives.
    for (size_t i = 0; i < objectiveElements.size(); ++i) {
        UI_BriefingObjectiveElement* line = objectiveElements[i].Get();
        if (!line) continue;
        const bool used = i < objectives.size();
        line->entity().SetActive(used);
        if (used) line->SetContent(objectives[i]);
    }
    if (missionAircraftBluePrint) SetSpriteByName(missionAircraftBluePrint, mission->MissionAircraftBlueprint());
}

void UI_BriefingPanel::OnClickMissionStartButton() {
    MissionDataSO* mission = myMissionData.Get();
    if (!mission) {
        Log::Error("No mission to start", &entity());
        return;
    }
    // Written for combat as well, so a value left by training does not linger: after a training
    // mission with initial point 3, starting a combat mission puts 0 back. It is stored before the
    // load is requested.
    PlayerPrefs::SetInt("initialPoint", mission->IsTrainingMission() ? mission->InitialPoint() : 0);
    if (!uiMgr) uiMgr = FindObjectOfType<UIManager>(); // a panel filled before it was first shown
    if (!uiMgr) {
        Log::Error("Cannot load scene, UIManager not found", &entity());
        return;
    }
    // Loads as a mission scene, fading in over 1 s and out over 0.5 s with the loading screen.
    uiMgr->LoadScene(mission->SceneName(), true, LoadSceneMode::Single, 1.f, 0.5f, true, false);
}

// ---------------------------------------------------------------- story

void UI_StoryPanel::Awake() { uiMgr = FindObjectOfType<UIManager>(); }

// No listener is added for this here; it is reached by name through the operation registered
// below.
void UI_StoryPanel::OnStartMissionButtonClicked() {
    if (!uiMgr) {
        Log::Error("Cannot load scene, UIManager not found", &entity());
        return;
    }
    uiMgr->LoadScene(sceneToLoad, true, LoadSceneMode::Single, 1.f, 0.5f, true, false);
}

// ---------------------------------------------------------------- free flight

void UI_FreeFlightPanel::Awake() {
    // The toggles are set up in Awake so that they are collected and labelled by the time Start
    // asks which one is on.
    if (startButton) {
        Ref<UI_FreeFlightPanel> self(this);
        startButton->onClick.AddListener([self] {
            if (self) self->OnStartButtonClicked();
        });
    }
    uiMgr = FindObjectOfType<UIManager>();
    InitializeToggles();
}

// Discards the old list in both cases, so without a parent there are no toggles and no aircraft
// can be chosen.
void UI_FreeFlightPanel::CollectToggles() {
    if (toggleListParent) CollectActive(toggleListParent->entity(), aircraftToggles);
    else aircraftToggles.clear();
}

// Makes sure there is a toggle for each aircraft, then labels and wires them. Toggle j stands for
// aircraft j, so the order of the children under toggleListParent must match the order of
// aircraftList.
void UI_FreeFlightPanel::InitializeToggles() {
    CollectToggles();
    const int aircraft = selectableAircraft ? selectableAircraft->Count() : 0;
    if (static_cast<int>(aircraftToggles.size()) < aircraft && toggleListParent) {
        // Starts at the number already present: with 2 toggles and 5 aircraft, i runs from 2 to 4
        // and three are made.
        for (int i = static_cast<int>(aircraftToggles.size()); i < aircraft; ++i) {
            Entity* made = MakeUnder(aircraftTogglePrefab, &toggleListParent->entity());
            auto* toggle = made ? made->GetComponent<Toggle>() : nullptr;
            if (!toggle) break;
            // Switched off silently before it joins the group, so a template saved as on neither
            // raises a change event nor disturbs the current selection.
            toggle->SetIsOnWithoutNotify(false);
            toggle->group = aircraftToggleGroup;
            if (aircraftToggleGroup) aircraftToggleGroup->RegisterToggle(toggle);
        }
        // The new toggles were not appended above; collecting again takes them in by child order,
        // the order the indices rely on.
        CollectToggles();
    }
    Ref<UI_FreeFlightPanel> self(this);
    for (size_t j = 0; j < aircraftToggles.size(); ++j) {
        Toggle* toggle = aircraftToggles[j].Get();
        if (!toggle) continue;
        Text* label = nullptr;
        // The label must sit on the toggle's first child. A toggle without one still gets its
        // listener and can be chosen.
        if (!toggle->entity().children().empty()) label = toggle->entity().children()[0]->GetComponent<Text>();
        if (!label) Log::Warning("Text field missing from aircraft toggle", &toggle->entity());
        else if (selectableAircraft && selectableAircraft->IsValidIndex(static_cast<int>(j)))
            label->SetText(selectableAircraft->aircraftList[j].name);
        toggle->onValueChanged.AddListener([self](bool on) {
            if (self) self->OnAircraftSelectionToggle(on);
        });
    }
}

// A toggle that is on from the beginning raises no event to this panel, so the first selection is
// read here.
void UI_FreeFlightPanel::Start() {
    selectedAircraftIndex = GetIndexOfActiveToggle();
    UpdateBlueprint();
}

// Asks the group for its first active toggle and finds that same object in aircraftToggles; the
// position found is the aircraft index. With no active toggle, or one outside the list, the result
// is -1.
int UI_FreeFlightPanel::GetIndexOfActiveToggle() {
    Toggle* on = nullptr;
    if (aircraftToggleGroup) {
        auto active = aircraftToggleGroup->ActiveToggles();
        if (!active.empty()) on = active.front();
    }
    for (size_t i = 0; on && i < aircraftToggles.size(); ++i)
        if (aircraftToggles[i].Get() == on) return static_cast<int>(i);
    Log::Error("Could not get index of active aircraft toggle", &entity());
    return -1;
}

void UI_FreeFlightPanel::OnAircraftSelectionToggle(bool active) {
    // Changing the choice within a group switches one toggle off and another on; only the second
    // event is acted on. The flag does not tell which toggle sent it, so the group is asked.
    if (!active) return;
    selectedAircraftIndex = GetIndexOfActiveToggle();
    UpdateBlueprint();
}

void UI_FreeFlightPanel::UpdateBlueprint() {
    const bool chosen = selectableAircraft && selectableAircraft->IsValidIndex(selectedAircraftIndex);
    // Nothing chosen, nothing to fly: the start stays off until a toggle is on.
    if (startButton) startButton->SetInteractable(chosen);
    // The blueprint is optional, so this exit comes after the start button has been updated.
    if (!blueprintImage) return;
    SOplaneParameters* params = chosen ? selectableAircraft->PlaneParameters(selectedAircraftIndex) : nullptr;
    // An empty name clears the image, so no blueprint from an earlier choice remains when nothing
    // valid is chosen.
    SetSpriteByName(blueprintImage, params ? params->blueprint : std::string());
}

void UI_FreeFlightPanel::OnStartButtonClicked() {
    // Tested again although the button is disabled without a choice, because the method is also a
    // registered operation and can be called without the button.
    if (!selectableAircraft || !selectableAircraft->IsValidIndex(selectedAircraftIndex)) {
        Log::Warning("No aircraft chosen for free flight", &entity());
        return;
    }
    // Stored before the load is requested, as the index would otherwise live only in this panel.
    PlayerPrefs::SetInt("spawnAircraftIndex", selectedAircraftIndex);
    if (!uiMgr) {
        Log::Error("Cannot load scene, UIManager not found", &entity());
        return;
    }
    uiMgr->LoadScene(SceneNames::FreeFlight, true, LoadSceneMode::Single, 1.f, 0.5f, true, false);
    Analytics::CustomEvent("FreeFlightStarted",
                           {{"Aircraft", Value(selectableAircraft->aircraftList[selectedAircraftIndex].name)}});
}

// uiMgr is left out because Awake looks it up. The operation strings are the names callers use, so
// they must stay in step with those callers.
VEL_REGISTER(UI_MissionButton) {
    VEL_FIELD(missionTitle);
    VEL_FIELD(missionDescription);
    VEL_FIELD(missionPic);
    VEL_FIELD(lockPic);
    VEL_FIELD(starsOff);
    VEL_FIELD(starsOn);
    VEL_FIELD(briefingPnl);
    VEL_FIELD(myMissionData);
    t.Operation("ShowMissionBriefing", &UI_MissionButton::ShowMissionBriefing);
}

// missionButtons is registered, yet Awake clears and rebuilds it from the active children, so a
// value set beforehand does not last.
VEL_REGISTER(UI_MissionsPanel) {
    VEL_FIELD(freeFlightCard);
    VEL_FIELD(missionButtonPrefab);
    VEL_FIELD(missionButtons);
}

VEL_REGISTER(UI_BriefingObjectiveElement) {
    VEL_FIELD(objectiveDescription);
    t.Operation("SetContent", &UI_BriefingObjectiveElement::SetContent);
}

VEL_REGISTER(UI_BriefingPanel) {
    VEL_FIELD(autoPopulate);
    VEL_FIELD(missionDataIndex);
    VEL_FIELD(missionStartButton);
    VEL_FIELD(briefingCloseButton);
    VEL_FIELD(briefingTitle);
    VEL_FIELD(briefingDescription);
    VEL_FIELD(objectivesHolder);
    VEL_FIELD(objectiveElementPrefab);
    VEL_FIELD(missionAircraftBluePrint);
    VEL_FIELD(objectiveElements);
    VEL_FIELD(myMissionData);
    t.Operation("OnClickMissionStartButton", &UI_BriefingPanel::OnClickMissionStartButton);
}

VEL_REGISTER(UI_StoryPanel) {
    VEL_FIELD(sceneToLoad);
    t.Operation("OnStartMissionButtonClicked", &UI_StoryPanel::OnStartMissionButtonClicked);
}

// aircraftToggles and selectedAircraftIndex are recomputed in Awake and Start, so values set
// before then are replaced.
VEL_REGISTER(UI_FreeFlightPanel) {
    VEL_FIELD(selectableAircraft);
    VEL_FIELD(closeButton);
    VEL_FIELD(startButton);
    VEL_FIELD(toggleListParent);
    VEL_FIELD(aircraftToggleGroup);
    VEL_FIELD(blueprintImage);
    VEL_FIELD(aircraftTogglePrefab);
    VEL_FIELD(aircraftToggles);
    VEL_FIELD(selectedAircraftIndex);
    t.Operation("InitializeToggles", &UI_FreeFlightPanel::InitializeToggles);
    t.Operation("OnAircraftSelectionToggle", &UI_FreeFlightPanel::OnAircraftSelectionToggle);
    t.Operation("OnStartButtonClicked", &UI_FreeFlightPanel::OnStartButtonClicked);
    t.Operation("UpdateBlueprint", &UI_FreeFlightPanel::UpdateBlueprint);
}

} // namespace vel
