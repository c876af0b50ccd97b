/*
 * Lets a player choose aircraft from two tiers of toggles, and keeps the choice in the preferences
 * and in the network properties of the local player. Awake joins the two lists, matches the
 * toggles to them, adds the listeners and hides the panel. Each later showing reads the match mode
 * again and replays the handlers, so that pictures, preferences and toggles agree. Choices travel
 * as indices into the joined list, where tier 2 starts at numTier1Aircraft. Team battle keeps one
 * choice per tier and sends both on start; deathmatch has a single choice and sends it at every
 * change.
 */
#include "multiplayer/AircraftSelection.h"

#include "flight/PlaneParameters.h"
#include "missions/MissionData.h"
#include "missions/UIManager.h"
#include "multiplayer/NetVocabulary.h"
#include "platform/core/Log.h"
#include "platform/core/Reflect.h"
#include "platform/net/NetClient.h"
#include "platform/prefs/Prefs.h"
#include "platform/render/Texture.h"
#include "platform/ui/Controls.h"
#include "platform/ui/Graphics.h"
#include "platform/ui/RectTransform.h"

namespace vel {

namespace {
// Looks at direct children and skips those without a Toggle. ShowChoice and ShowDisplayOf use a
// position in this list as a child index, so a holder should contain nothing but toggles, or the
// two no longer agree.
std::vector<Toggle*> TogglesOf(Transform* holder) {
    std::vector<Toggle*> out;
    if (!holder) return out;
    for (int i = 0; i < holder->childCount(); ++i)
        if (Toggle* t = holder->GetChild(i)->GetComponent<Toggle>()) out.push_back(t);
    return out;
}
const SOplaneParameters* ParamsOf(AircraftListSO* list, int i) { return list ? list->PlaneParameters(i) : nullptr; }
} // namespace

void UI_AircraftSelection::Awake() {
    uiMgr = FindObjectOfType<UIManager>();
    combinedAircraftList.clear();
    // Tier 1 has to go in first. With four tier 1 aircraft, each with its toggle, the second of
    // tier 2 is found at 1 + 4 = 5.
    for (AircraftListSO* list : {tier1Aircraft.Get(), tier2Aircraft.Get()})
        if (list) combinedAircraftList.insert(combinedAircraftList.end(), list->aircraftList.begin(), list->aircraftList.end());
    // The listeners hold a Ref, so an event that arrives after this panel is destroyed does
    // nothing.
    Ref<UI_AircraftSelection> self(this);
    auto wire = [&](Button* b, void (UI_AircraftSelection::*handler)()) {
        if (b)
            b->onClick.AddListener([self, handler] {
                if (self) (self.Get()->*handler)();
            });
    };
    wire(tier1Button, &UI_AircraftSelection::OnTier1ButtonClick);
    wire(tier2Button, &UI_AircraftSelection::OnTier2ButtonClick);
    wire(teamBattleStartBtn, &UI_AircraftSelection::OnTeamBattleStartClicked);
    wire(deathmatchStartBtn, &UI_AircraftSelection::OnDeathmatchStartClicked);
    wire(backBtn, &UI_AircraftSelection::OnBackButtonClicked);
    if (spawnOrderToggle)
        spawnOrderToggle->onValueChanged.AddListener([self](bool on) {
            if (self) self->OnSpawnOrderToggle(on);
        });
    // Both places are noted before the spawn-order toggle can swap the pictures.
    // OnSpawnOrderToggle sets them from these values, so repeated switching cannot make them
    // drift.
    if (startingAircraftImg)
        if (auto* r = startingAircraftImg->GetComponent<RectTransform>()) startingPos_ = r->anchoredPosition;
    if (respawnAircraftImg)
        if (auto* r = respawnAircraftImg->GetComponent<RectTransform>()) respawnPos_ = r->anchoredPosition;
    numTier1Aircraft = InitAircraftToggles(tier1AircraftTogglesParent, tier1Aircraft, &UI_AircraftSelection::OnTier1AircraftToggle);
    InitAircraftToggles(tier2AircraftTogglesParent, tier2Aircraft, &UI_AircraftSelection::OnTier2AircraftToggle);
    // Replaces whatever an earlier run stored with the first aircraft of each tier: with four in
    // tier 1 that is 0 and 4.
    PlayerPrefs::SetInt("spawnAircraftIndex", 0);
    PlayerPrefs::SetInt("SecondAircraftIndex", numTier1Aircraft);
    PlayerPrefs::SetString("ReverseSpawnOrder", "no");
    // Comes last, when all is wired; from here on OnEnable does the work of each showing.
    entity().SetActive(false);
}

// Fits the number of toggles to the list and returns it. Three toggles for five aircraft means two
// more from the prefab; six means the last is destroyed. For tier 1 the result becomes the offset
// of tier 2.
int UI_AircraftSelection::InitAircraftToggles(Transform* holder, AircraftListSO* list,
                                               void (UI_AircraftSelection::*handler)(bool)) {
    if (!holder || !list) return 0;
    std::vector<Toggle*> toggles = TogglesOf(holder);
    // Remembered before the loop adds any. Only the first toggle of a holder that began empty is
    // switched on; a holder that came with toggles keeps its own selection.
    const bool hadNone = toggles.empty();
    ToggleGroup* group = holder->GetComponent<ToggleGroup>();
    Engine* engine = Engine::Current();
    while (static_cast<int>(toggles.size()) < list->Count() && engine && !aircraftTogglePrefab.empty()) {
        Entity* row = engine->scenes().Instantiate(aircraftTogglePrefab.name, &holder->entity());
        Toggle* t = row ? row->GetComponent<Toggle>() : nullptr;
        // Without this the list would not grow and the loop would never end.
        if (!t) break;
        t->SetIsOnWithoutNotify(hadNone && toggles.empty());
        if (group) t->SetGroup(group);
        toggles.push_back(t);
    }
    // Taken from the back, so that the toggles that stay keep their index.
    while (static_cast<int>(toggles.size()) > list->Count()) {
        Destroy(&toggles.back()->entity());
        toggles.pop_back();
    }
    Ref<UI_AircraftSelection> self(this);
    // There are no more toggles than aircraft by now, which keeps k within the list. There may be
    // fewer, if the prefab is not set or could not be used.
    for (int k = 0; k < static_cast<int>(toggles.size()); ++k) {
        Toggle* t = toggles[k];
        auto* data = t->GetComponent<AircraftToggleData>();
        if (data && data->aircraftName) data->aircraftName->SetText(list->aircraftList[k].name);
        else Log::Warning("Text field null in aircraft toggle data", &entity());
        // The picture is the side profile, or the blueprint for an aircraft that has none.
        // OnAircraftToggle later passes on this same sprite through ShowChoice.
        const SOplaneParameters* p = ParamsOf(list, k);
        if (data && data->thumbnail && p)
            data->thumbnail->sprite = Textures::GetSprite(p->sideProfile.empty() ? p->blueprint : p->sideProfile);
        else Log::Warning("Thumbnail field null in aircraft toggle data", &entity());
        // Set by hand once, because the listener below hears changes only and not the state the
        // toggle starts in.
        if (data) data->DisplayMeshSetActive(t->isOn());
        t->onValueChanged.AddListener([self, handler](bool on) {
            if (self) (self.Get()->*handler)(on);
        });
        if (data) {
            Ref<AircraftToggleData> d(data);
            t->onValueChanged.AddListener([d](bool on) {
                if (d) d->DisplayMeshSetActive(on);
            });
        }
    }
    return static_cast<int>(toggles.size());
}

void UI_AircraftSelection::OnEnable() {
    // All are hidden first, since the mode may differ from that of the last showing.
    for (Entity* e : {backgroundImg.Get(), panel_deathmatchAcSelected.Get(), panel_teamBattleAcSelected.Get()})
        if (e) e->SetActive(false);
    // OnTierButton and OnAircraftToggle branch on this value, so it must be read before the
    // routine below calls them.
    mpMode = PlayerPrefs::GetInt(RoomKey::mpMode, -1);
    if (mpMode == kModeTeamBattle && panel_teamBattleAcSelected) panel_teamBattleAcSelected->SetActive(true);
    else if (mpMode == kModeDeathmatch && panel_deathmatchAcSelected) panel_deathmatchAcSelected->SetActive(true);
    else if (mpMode != kModeTeamBattle && mpMode != kModeDeathmatch) Log::Error("Unknown multiplayer match type", &entity());
    StartRoutine(InitToggleDisplay());
}

void UI_AircraftSelection::OnDisable() {
    // Undoes the hiding in OnEnable for whatever is shown next.
    if (backgroundImg) backgroundImg->SetActive(true);
}

// The order counts in deathmatch, where both tiers write the same preference and picture: tier 1
// is called last, so its aircraft is the one that stands. In team battle each tier has its own
// slot.
Routine UI_AircraftSelection::InitToggleDisplay() {
    co_await NextFrame();
    OnTier1ButtonClick();
    OnTier2AircraftToggle(true);
    OnTier1AircraftToggle(true);
}

// Each newly shown aircraft starts from the same angle, however far the previous one was turned.
void UI_AircraftSelection::ResetDisplayRotation() {
    if (displayAircraftParent) displayAircraftParent->SetLocalRotation(Quat(1, 0, 0, 0));
    if (setDressing) setDressing->SetLocalRotation(Quat(1, 0, 0, 0));
}

void UI_AircraftSelection::ShowDisplayOf(Transform* holder, bool shown) {
    int i = holder ? GetIndexOfActiveToggle(holder) : -1;
    if (i < 0) return;
    if (auto* data = holder->GetChild(i)->GetComponent<AircraftToggleData>()) data->DisplayMeshSetActive(shown);
}

void UI_AircraftSelection::OnTierButton(int tier) {
    Transform* mine = tier == 1 ? tier1AircraftTogglesParent.Get() : tier2AircraftTogglesParent.Get();
    Transform* other = tier == 1 ? tier2AircraftTogglesParent.Get() : tier1AircraftTogglesParent.Get();
    // The background is raised before the chosen list, so that among siblings the list lies on top
    // and the other tier ends up behind both.
    if (scrollViewBg) scrollViewBg->transform().SetAsLastSibling();
    if (mine) {
        mine->SetAsLastSibling();
        if (scrollRect) scrollRect->content = mine->GetComponent<RectTransform>();
    }
    ResetDisplayRotation();
    if (tierAcDesc) tierAcDesc->SetText(tier == 1 ? kTier1Desc : kTier2Desc);
    if (t1BtnHighlight) t1BtnHighlight->SetActive(tier == 1);
    if (t2BtnHighlight) t2BtnHighlight->SetActive(tier == 2);
    // Each tier has its own active toggle and thus its own visible mesh, so the other tier's must
    // go or two aircraft would stand in the display.
    ShowDisplayOf(other, false);
    ShowDisplayOf(mine, true);
    // With one choice for both tiers, changing the tier already changes the aircraft. In team
    // battle the button only changes the view.
    if (mpMode == kModeDeathmatch) OnAircraftToggle(tier, true);
}

void UI_AircraftSelection::OnTier1ButtonClick() { OnTierButton(1); }
void UI_AircraftSelection::OnTier2ButtonClick() { OnTierButton(2); }

// Gives the first toggle that is on. For a null holder, or with none on, it logs an error and
// gives -1, which callers must test before using it as an index.
int UI_AircraftSelection::GetIndexOfActiveToggle(Transform* holder) {
    std::vector<Toggle*> toggles = TogglesOf(holder);
    for (int i = 0; i < static_cast<int>(toggles.size()); ++i)
        if (toggles[i]->isOn()) return i;
    Log::Error("Could not get index of active aircraft toggle", &entity());
    return -1;
}

// Copies picture and name from the toggle's own widgets, so InitAircraftToggles must have filled
// them. The holder must not be null and i must be one of its children; OnAircraftToggle has tested
// both by way of the index.
void UI_AircraftSelection::ShowChoice(Image* img, Transform* holder, int i) {
    if (!img) return;
    auto* data = holder->GetChild(i)->GetComponent<AircraftToggleData>();
    if (!data) return;
    if (data->thumbnail) img->sprite = data->thumbnail->sprite;
    if (Transform* label = img->transform().Find("AircraftName"))
        if (Text* t = label->GetComponent<Text>(); t && data->aircraftName) t->SetText(data->aircraftName->text);
}

void UI_AircraftSelection::OnAircraftToggle(int tier, bool active) {
    // A toggle going off carries no choice; the one that comes on does.
    if (!active) return;
    ResetDisplayRotation();
    Transform* holder = tier == 1 ? tier1AircraftTogglesParent.Get() : tier2AircraftTogglesParent.Get();
    int i = GetIndexOfActiveToggle(holder);
    // With no toggle on there is no choice to store: the last one stands.
    if (i < 0) return;
    // Tier 2 moves up past tier 1: its toggle 1 after four tier 1 aircraft gives 5.
    const int index = tier == 1 ? i : i + numTier1Aircraft;
    if (mpMode == kModeTeamBattle) {
        PlayerPrefs::SetInt(tier == 1 ? "spawnAircraftIndex" : "SecondAircraftIndex", index);
        ShowChoice(tier == 1 ? startingAircraftImg.Get() : respawnAircraftImg.Get(), holder, i);
    } else if (mpMode == kModeDeathmatch) {
        PlayerPrefs::SetInt("dmSpawnAircraftIndex", index);
        ShowChoice(deathmatchAircraftImg, holder, i);
        // Sent at every change, because the deathmatch start button only opens the lobby. The
        // bound check covers a joined list shorter than the toggles suggest.
        if (NetClient* net = NetClient::Current(); net && index < static_cast<int>(combinedAircraftList.size()))
            (void)net->SetLocalPlayerProperties({{PlayerKey::startAircraft, Value(combinedAircraftList[index].name)}});
    } else {
        Log::Error("Unhandled multiplayer type", &entity());
    }
}

void UI_AircraftSelection::OnTier1AircraftToggle(bool active) { OnAircraftToggle(1, active); }
void UI_AircraftSelection::OnTier2AircraftToggle(bool active) { OnAircraftToggle(2, active); }

// Swaps the two pictures and stores the flag. The stored indices stay with their tiers; the real
// exchange waits for OnTeamBattleStartClicked.
void UI_AircraftSelection::OnSpawnOrderToggle(bool on) {
    auto* a = startingAircraftImg ? startingAircraftImg->GetComponent<RectTransform>() : nullptr;
    auto* b = respawnAircraftImg ? respawnAircraftImg->GetComponent<RectTransform>() : nullptr;
    if (a && b) {
        a->anchoredPosition = on ? respawnPos_ : startingPos_;
        b->anchoredPosition = on ? startingPos_ : respawnPos_;
    }
    PlayerPrefs::SetString("ReverseSpawnOrder", on ? "yes" : "no");
}

void UI_AircraftSelection::OnTeamBattleStartClicked() {
    int i1 = GetIndexOfActiveToggle(tier1AircraftTogglesParent);
    int i2 = GetIndexOfActiveToggle(tier2AircraftTogglesParent);
    // If either tier has no valid choice, nothing is sent and the lobby stays closed.
    if (i1 < 0 || i2 < 0 || i2 + numTier1Aircraft >= static_cast<int>(combinedAircraftList.size())) return;
    std::string first = combinedAircraftList[i1].name, second = combinedAircraftList[i2 + numTier1Aircraft].name;
    // With A chosen in tier 1 and B in tier 2, "yes" makes the player start in B and respawn in A.
    if (PlayerPrefs::GetString("ReverseSpawnOrder", "no") != "no") std::swap(first, second);
    if (NetClient* net = NetClient::Current())
        (void)net->SetLocalPlayerProperties(
            {{PlayerKey::startAircraft, Value(first)}, {PlayerKey::respawnAircraft, Value(second)}});
    // Opens the lobby even when there is no network client to take the properties.
    if (uiMgr && panel_teamBattleLobby) uiMgr->ShowUIElement(panel_teamBattleLobby, true, true);
}

void UI_AircraftSelection::OnDeathmatchStartClicked() {
    // Additive, so the lobby's siblings stay as they are. Without a UI manager the panel is simply
    // activated.
    if (uiMgr && panel_deathmatchLobby) uiMgr->ShowUIElement(panel_deathmatchLobby, true, true);
    else if (panel_deathmatchLobby) panel_deathmatchLobby->SetActive(true);
}

void UI_AircraftSelection::OnBackButtonClicked() {
    // Not additive, unlike the lobby buttons: every sibling of mpPanel is hidden before it is
    // shown. The fallback without a manager hides nothing.
    if (uiMgr && mpPanel) uiMgr->ShowUIElement(mpPanel, false, true);
    else if (mpPanel) mpPanel->SetActive(true);
    if (panelTitle) panelTitle->SetText("");
}

// The joined list, the tier 1 count and the two picture positions are not registered, since Awake
// works them out.
VEL_REGISTER(UI_AircraftSelection) {
    VEL_FIELD(tier1Aircraft);
    VEL_FIELD(tier2Aircraft);
    VEL_FIELD(aircraftTogglePrefab);
    VEL_FIELD(spawnOrderToggle);
    VEL_FIELD(tier1Button);
    VEL_FIELD(tier2Button);
    VEL_FIELD(teamBattleStartBtn);
    VEL_FIELD(deathmatchStartBtn);
    VEL_FIELD(backBtn);
    VEL_FIELD(tier1AircraftTogglesParent);
    VEL_FIELD(tier2AircraftTogglesParent);
    VEL_FIELD(backgroundImg);
    VEL_FIELD(panel_deathmatchAcSelected);
    VEL_FIELD(panel_teamBattleAcSelected);
    VEL_FIELD(scrollViewBg);
    VEL_FIELD(displayAircraftParent);
    VEL_FIELD(setDressing);
    VEL_FIELD(startingAircraftImg);
    VEL_FIELD(respawnAircraftImg);
    VEL_FIELD(deathmatchAircraftImg);
    VEL_FIELD(t1BtnHighlight);
    VEL_FIELD(t2BtnHighlight);
    VEL_FIELD(panel_teamBattleLobby);
    VEL_FIELD(panel_deathmatchLobby);
    VEL_FIELD(mpPanel);
    VEL_FIELD(tierAcDesc);
    VEL_FIELD(scrollRect);
    VEL_FIELD(panelTitle);
    t.Operation("OnTier1ButtonClick", &UI_AircraftSelection::OnTier1ButtonClick);
    t.Operation("OnTier2ButtonClick", &UI_AircraftSelection::OnTier2ButtonClick);
    t.Operation("OnTeamBattleStartClicked", &UI_AircraftSelection::OnTeamBattleStartClicked);
    t.Operation("OnDeathmatchStartClicked", &UI_AircraftSelection::OnDeathmatchStartClicked);
    t.Operation("OnBackButtonClicked", &UI_AircraftSelection::OnBackButtonClicked);
}

} // namespace vel
