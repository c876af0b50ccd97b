/*
 * Keeps objective results and the chosen difficulty in PlayerPrefs and passes them to stars, scene
 * events and settings controls. The difficulty is read through StoredDifficulty: recording turns
 * it into a digit one higher, while EMHevent and EMHsetter copy it when they start, so a later
 * change does not reach an EMHevent that has already run. Recording and star display both take
 * their digits from ReadDigits, which gives them a fixed shape. MissionObjectiveProgress and
 * MissionGoods claim a singleton slot on waking, and the components that look them up there change
 * nothing when the slot is empty.
 */
#include "missions/ObjectiveProgress.h"

#include <algorithm>

#include "platform/core/Log.h"
#include "platform/core/Reflect.h"
#include "platform/core/Singleton.h"
#include "platform/prefs/Prefs.h"
#include "platform/render/Codecs.h"
#include "platform/ui/Controls.h"
#include "platform/ui/Graphics.h"
#include "settings/PlayerPrefArray.h"
#include "settings/PrefKeys.h"

// These numbers must match the enumerators, and KeyOf uses them as positions in PrefKeys::levels.
// A new level therefore needs the same place in all three, and a higher kLevels.
VEL_ENUM(vel::MissionObjectiveProgress::Levels,
         {{"SP00", 0}, {"SP01", 1}, {"SP02", 2}, {"SP03", 3}, {"SP04", 4}, {"SP05", 5},
          {"SP06", 6}, {"SP07", 7}, {"SP08", 8}, {"SP09", 9}, {"SP10", 10}})

namespace vel {

using Levels = MissionObjectiveProgress::Levels;

// The key test tells "never chosen" from a stored 0, which is easy. The result is not
// range-checked, so each caller has to deal with values outside 0 to 2 itself.
int StoredDifficulty() {
    if (!PlayerPrefs::HasKey(PrefKeys::emh)) {
        PlayerPrefs::SetInt(PrefKeys::emh, 1);
        if (!PlayerPrefs::Save()) Log::Warning("The difficulty could not be saved");
    }
    return PlayerPrefs::GetInt(PrefKeys::emh, 1);
}

// ---------------------------------------------------------------- MissionObjectiveProgress

MissionObjectiveProgress* MissionObjectiveProgress::instance() {
    return SingletonSlot<MissionObjectiveProgress>::Instance();
}

// A level outside the enumeration still gets a valid key: 12 is clamped to 10 and so uses the last
// level's key.
const char* MissionObjectiveProgress::KeyOf(Levels level) {
    int i = std::clamp(static_cast<int>(level), 0, kLevels - 1);
    return PrefKeys::levels[i];
}

std::vector<int> MissionObjectiveProgress::ReadDigits(Levels level) {
    std::vector<int> digits = PlayerPrefArray::GetIntArray(KeyOf(level));
    // Leaves exactly three entries whatever was stored: {3, 1} becomes {3, 1, 0} and a longer list
    // is cut. Callers index 0 to 2 without checking because of this.
    digits.resize(kObjectives, 0);
    for (int& d : digits)
        if (d < 0 || d > 9) d = 0;
    return digits;
}

void MissionObjectiveProgress::Awake() { SingletonSlot<MissionObjectiveProgress>::Claim(this); }

void MissionObjectiveProgress::Start() {
    if (IsDestroyed()) return;
    bool wrote = false;
    for (const char* key : PrefKeys::levels) {
        if (PlayerPrefs::HasKey(key)) continue;
        Log::Info(std::string("Setting key for: ") + key, this);
        // The progress string only: a level key holds one form.
        PlayerPrefArray::SetIntArray(key, {0, 0, 0});
        wrote = true;
    }
    // One save covers all the keys added by the loop, and a start that finds every key present
    // saves nothing.
    if (wrote && !PlayerPrefs::Save()) Log::Warning("The mission progress keys could not be saved", this);
}

// Objectives count from 1 here but from 0 in the matching getter. For example, objective 2
// completed on medium (1) gives index 1 and digit 2, so stored digits 3, 1, 0 become 3, 2, 0.
// Repeating it on easy compares 2 with 1 and keeps the 2.
void MissionObjectiveProgress::SetCurrentMissionGivenObjectiveProgress(int i) {
    const int index = std::clamp(i - 1, 0, kObjectives - 1);
    // A difficulty outside 0..2 (an edited file) counts as the nearest one.
    const int d = std::clamp(StoredDifficulty(), 0, 2);
    std::vector<int> digits = ReadDigits(currentLevel);
    digits[static_cast<size_t>(index)] = std::max(digits[static_cast<size_t>(index)], d + 1);
    PlayerPrefArray::SetIntArray(KeyOf(currentLevel), digits);
    if (!PlayerPrefs::Save()) Log::Warning("The mission progress could not be saved", this);
}

int MissionObjectiveProgress::GetCurrentMissionGivenObjectiveProgress(int i) const {
    return ReadDigits(currentLevel)[static_cast<size_t>(std::clamp(i, 0, kObjectives - 1))];
}

// Reads the stored arrays directly instead of through ReadDigits, so the log shows them before
// padding or correction.
void MissionObjectiveProgress::PrintKeys() const {
    for (int l = 0; l < kLevels; ++l) {
        std::string digits;
        for (int d : PlayerPrefArray::GetIntArray(PrefKeys::levels[l])) digits += std::to_string(d);
        Log::Info(std::string(PrefKeys::levels[l]) + "Keys = " + digits, this);
    }
}

// ---------------------------------------------------------------- ObjectiveStarsUpdate

void ObjectiveStarsUpdate::SetSprite(Image* image, int value) {
    if (IsNone(image)) return;
    // The array order is the digit's meaning, so the value can serve as the index. ReadDigits lets
    // 4 to 9 through, hence the range check before indexing.
    const std::shared_ptr<Sprite>* sprites[] = {&ProgressNone, &ProgressEasy, &ProgressMedium, &ProgressHard};
    if (value < 0 || value > 3) return;
    image->sprite = *sprites[value];
}

void ObjectiveStarsUpdate::FetchStartStatusFromPlayerPreference() {
    if (!PlayerPrefs::HasKey(MissionObjectiveProgress::KeyOf(currentLevel))) return;
    std::vector<int> digits = MissionObjectiveProgress::ReadDigits(currentLevel);
    SetSprite(objective1Star.Get(), digits[0]);
    SetSprite(objective2Star.Get(), digits[1]);
    SetSprite(objective3Star.Get(), digits[2]);
}

void ObjectiveStarsUpdate::ShowStars() {
    if (overrideCurrentMission) {
        FetchStartStatusFromPlayerPreference();
        return;
    }
    // Looked up on every call instead of being kept from the first, so a call made before the
    // progress component claimed its slot does no lasting harm.
    mop = MissionObjectiveProgress::instance();
    MissionObjectiveProgress* m = mop.Get();
    if (!m) return;
    SetSprite(objective1Star.Get(), m->GetCurrentMissionGivenObjectiveProgress(0));
    SetSprite(objective2Star.Get(), m->GetCurrentMissionGivenObjectiveProgress(1));
    SetSprite(objective3Star.Get(), m->GetCurrentMissionGivenObjectiveProgress(2));
}

// Enabling refreshes the row each time it is shown again; Start gives a second try if the
// singleton was not there at the first.
void ObjectiveStarsUpdate::OnEnable() { ShowStars(); }
void ObjectiveStarsUpdate::Start() { ShowStars(); }

// ---------------------------------------------------------------- EMHevent, EMHsetter

void EMHevent::InitEMH() {
    EasyMediumHard = StoredDifficulty();
    // At most one event is raised per call, and a stored value outside 0 to 2 raises none.
    switch (EasyMediumHard) {
    case 0: easyEvent.Invoke(); break;
    case 1: mediumEvent.Invoke(); break;
    case 2: hardEvent.Invoke(); break;
    default: break;
    }
}

void EMHevent::Start() { InitEMH(); }

void EMHsetter::Start() {
    EasyMediumHard = StoredDifficulty();
    UpdateDropDown();
}

// The check comes first so that a refused value changes neither the field nor the store. The
// dropdown and the buttons are not redrawn here; that takes a call to UpdateDropDown or
// UpdateButtons.
void EMHsetter::SetEMH(int emh) {
    if (emh < 0 || emh > 2) {
        Log::Warning("SetEMH: " + std::to_string(emh) + " is no difficulty (0 easy, 1 medium, 2 hard)", this);
        return;
    }
    EasyMediumHard = emh;
    PlayerPrefs::SetInt(PrefKeys::emh, emh);
    if (!PlayerPrefs::Save()) Log::Warning("The difficulty could not be saved", this);
}

void EMHsetter::UpdateDropDown() {
    // Showing the stored value must not raise the dropdown's change event, or it would pass for a
    // new choice by the player.
    if (easyMedHardDropDown) easyMedHardDropDown->SetValueWithoutNotify(EasyMediumHard);
}

void EMHsetter::UpdateButtons() {
    if (EasyMediumHard < 0 || EasyMediumHard > 2) return;
    // The array order is the difficulty number, which lets i be compared with EasyMediumHard. An
    // unset button is skipped, and one whose graphic is no Image, or whose wanted sprite is unset,
    // keeps its look.
    Button* buttons[] = {easyButton.Get(), mediumButton.Get(), hardButton.Get()};
    for (int i = 0; i < 3; ++i) {
        Button* b = buttons[i];
        if (!b) continue;
        auto* image = dynamic_cast<Image*>(b->graphic());
        const std::shared_ptr<Sprite>& look = i == EasyMediumHard ? b->pressedSprite : b->highlightedSprite;
        if (image && look) image->sprite = look;
    }
}

// ---------------------------------------------------------------- MissionGoods, Mission2BPSF

MissionGoods* MissionGoods::instance() { return SingletonSlot<MissionGoods>::Instance(); }
void MissionGoods::Awake() { SingletonSlot<MissionGoods>::Claim(this); }

void Mission2BPSF::Start() {
    // Patch and text are copied once, so changes made to the goods afterwards do not show. Without
    // goods, the slots keep what the scene gave them.
    thisMissionGood = MissionGoods::instance();
    MissionGoods* goods = thisMissionGood.Get();
    if (!goods) return;
    if (SuccessPatchSlot) SuccessPatchSlot->sprite = goods->missionSuccessPatch;
    if (SuccessText) SuccessText->SetText(goods->missionSuccessText);
}

// ---------------------------------------------------------------- registration

VEL_REGISTER(MissionObjectiveProgress) {
    VEL_FIELD(currentLevel);
    t.Operation("SetCurrentMissionGivenObjectiveProgress", &MissionObjectiveProgress::SetCurrentMissionGivenObjectiveProgress);
    t.Operation("GetCurrentMissionGivenObjectiveProgress", &MissionObjectiveProgress::GetCurrentMissionGivenObjectiveProgress);
    t.Operation("PrintKeys", &MissionObjectiveProgress::PrintKeys);
}

// mop is not registered, since ShowStars fills it from the singleton before using it.
VEL_REGISTER(ObjectiveStarsUpdate) {
    VEL_FIELD(ProgressNone);
    VEL_FIELD(ProgressEasy);
    VEL_FIELD(ProgressMedium);
    VEL_FIELD(ProgressHard);
    VEL_FIELD(objective1Star);
    VEL_FIELD(objective2Star);
    VEL_FIELD(objective3Star);
    VEL_FIELD(overrideCurrentMission);
    VEL_FIELD(currentLevel);
    t.Operation("ShowStars", &ObjectiveStarsUpdate::ShowStars);
    t.Operation("SetSprite", &ObjectiveStarsUpdate::SetSprite);
    t.Operation("FetchStartStatusFromPlayerPreference", &ObjectiveStarsUpdate::FetchStartStatusFromPlayerPreference);
}

VEL_REGISTER(EMHevent) {
    VEL_FIELD(easyEvent);
    VEL_FIELD(mediumEvent);
    VEL_FIELD(hardEvent);
    VEL_FIELD(EasyMediumHard);
    t.Operation("InitEMH", &EMHevent::InitEMH);
}

VEL_REGISTER(EMHsetter) {
    VEL_FIELD(EasyMediumHard);
    VEL_FIELD(easyButton);
    VEL_FIELD(mediumButton);
    VEL_FIELD(hardButton);
    VEL_FIELD(easyMedHardDropDown);
    t.Operation("SetEMH", &EMHsetter::SetEMH);
    t.Operation("UpdateDropDown", &EMHsetter::UpdateDropDown);
    t.Operation("UpdateButtons", &EMHsetter::UpdateButtons);
}

VEL_REGISTER(MissionGoods) {
    VEL_FIELD(missionSuccessPatch);
    VEL_FIELD(missionSuccessText);
}

VEL_REGISTER(Mission2BPSF) {
    VEL_FIELD(SuccessPatchSlot);
    VEL_FIELD(SuccessText);
}

} // namespace vel
