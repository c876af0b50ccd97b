#pragma once
// The screen between the multiplayer panel and the lobby: two tiers of aircraft. In a
// deathmatch the player flies one aircraft of either tier; in team battle one of each, in the
// order chosen. The choice goes to the stored preferences the spawners read and to the player
// properties the lobbies show.
#include <string>
#include <vector>

#include "platform/core/Entity.h"
#include "platform/core/Routine.h"
#include "platform/core/Scene.h"

namespace vel {

class AircraftListSO;
class Button;
class Image;
class RectTransform;
class ScrollRect;
class Text;
class Toggle;
class UIManager;

class UI_AircraftSelection : public Component {
    VEL_OBJECT(UI_AircraftSelection, Component)
public:
    static constexpr const char* kTier1Desc = "TIER 1\nAA RADAR RANGE: HIGH\nAG ROCKETS DAMAGE: LOW";
    static constexpr const char* kTier2Desc = "TIER 2\nAA RADAR RANGE: LOW\nAG ROCKETS DAMAGE: HIGH";

    Ref<AircraftListSO> tier1Aircraft;
    Ref<AircraftListSO> tier2Aircraft;
    TemplateRef aircraftTogglePrefab; // carries an AircraftToggleData
    Ref<Toggle> spawnOrderToggle;
    Ref<Button> tier1Button, tier2Button, teamBattleStartBtn, deathmatchStartBtn, backBtn;
    Ref<Transform> tier1AircraftTogglesParent, tier2AircraftTogglesParent; // each with a toggle group
    Ref<Entity> backgroundImg, panel_deathmatchAcSelected, panel_teamBattleAcSelected, scrollViewBg;
    Ref<Transform> displayAircraftParent, setDressing;
    Ref<Image> startingAircraftImg, respawnAircraftImg, deathmatchAircraftImg; // each with a child "AircraftName"
    Ref<Entity> t1BtnHighlight, t2BtnHighlight;
    Ref<Entity> panel_teamBattleLobby, panel_deathmatchLobby, mpPanel;
    Ref<Text> tierAcDesc;
    Ref<ScrollRect> scrollRect;
    Ref<Text> panelTitle; // the main menu's panel title, emptied on the way back

    std::vector<TemplateRef> combinedAircraftList; // tier 1, then tier 2
    int numTier1Aircraft = 0;
    int mpMode = -1;
    Ref<UIManager> uiMgr; // found at creation

    void Awake() override;
    void OnEnable() override;
    void OnDisable() override;

    void OnTier1ButtonClick();
    void OnTier2ButtonClick();
    void OnTier1AircraftToggle(bool active);
    void OnTier2AircraftToggle(bool active);
    void OnSpawnOrderToggle(bool on);
    void OnTeamBattleStartClicked();
    void OnDeathmatchStartClicked();
    void OnBackButtonClicked();
    int InitAircraftToggles(Transform* holder, AircraftListSO* list, void (UI_AircraftSelection::*handler)(bool));
    int GetIndexOfActiveToggle(Transform* holder);
    void ResetDisplayRotation();
    Routine InitToggleDisplay();

private:
    void OnTierButton(int tier);
    void OnAircraftToggle(int tier, bool active);
    void ShowDisplayOf(Transform* holder, bool shown);
    void ShowChoice(Image* img, Transform* holder, int i);
    Vec2 startingPos_{0.f}, respawnPos_{0.f}; // the two pictures' first places
};

} // namespace vel
