#pragma once
// Objectives, stars and difficulty. Each combat mission stores, per objective, the highest
// difficulty it was completed at, as one digit per objective under the mission's level key
// ("SP00" ... "SP10"): 0 not completed, 1 easy, 2 medium, 3 hard. The stars show those digits.
// The difficulty is the stored "emh" (0 easy, 1 medium, 2 hard). Also here: the mission's
// success patch and text, and the result screen that shows them.
#include <memory>
#include <string>
#include <vector>

#include "platform/core/Entity.h"
#include "platform/core/Event.h"

namespace vel {

class Button;
class Dropdown;
class Image;
class Sprite;
class Text;

// The stored difficulty. With none stored, medium is stored at this first use, so the
// difficulty the settings show is the one the mission plays and records.
int StoredDifficulty();

class MissionObjectiveProgress : public Component {
    VEL_OBJECT(MissionObjectiveProgress, Component)
public:
    // Its value names are the stored keys.
    enum class Levels { SP00, SP01, SP02, SP03, SP04, SP05, SP06, SP07, SP08, SP09, SP10 };
    static constexpr int kLevels = 11;
    static constexpr int kObjectives = 3;

    Levels currentLevel = Levels::SP00;

    static MissionObjectiveProgress* instance();
    static const char* KeyOf(Levels level);
    // The three digits stored for a level: missing digits, and characters that are no digit,
    // read as 0.
    static std::vector<int> ReadDigits(Levels level);

    // Objective number i (1 to 3; below and above clamp to the first and the third) was
    // completed at the current difficulty. A stored digit never goes down.
    void SetCurrentMissionGivenObjectiveProgress(int i);
    // The digit of objective index i (0 to 2, clamped) of this mission.
    int GetCurrentMissionGivenObjectiveProgress(int i) const;
    // Logs each level as "SP02Keys = 310".
    void PrintKeys() const;

    void Awake() override;
    // Stores "000" under every level key not stored yet, with "Setting key for: " and its name.
    void Start() override;
};

// A row of three stars: the stored progress of the running mission, or of `currentLevel`.
class ObjectiveStarsUpdate : public Component {
    VEL_OBJECT(ObjectiveStarsUpdate, Component)
public:
    std::shared_ptr<Sprite> ProgressNone, ProgressEasy, ProgressMedium, ProgressHard;
    Ref<Image> objective1Star, objective2Star, objective3Star;
    Ref<MissionObjectiveProgress> mop;
    bool overrideCurrentMission = false; // menu buttons: show `currentLevel` instead
    MissionObjectiveProgress::Levels currentLevel = MissionObjectiveProgress::Levels::SP00;

    void ShowStars();
    // 0 none, 1 easy, 2 medium, 3 hard; any other value leaves the image as it is.
    void SetSprite(Image* image, int value);
    // The stars of `currentLevel` from the stored key; nothing changes when none is stored.
    void FetchStartStatusFromPlayerPreference();

    void OnEnable() override;
    void Start() override;
};

// What a mission scene does for each difficulty, chosen as the scene starts.
class EMHevent : public Component {
    VEL_OBJECT(EMHevent, Component)
public:
    BoundEvent<> easyEvent, mediumEvent, hardEvent;
    int EasyMediumHard = 0;

    void InitEMH();
    void Start() override;
};

// The difficulty setting of the settings screen.
class EMHsetter : public Component {
    VEL_OBJECT(EMHsetter, Component)
public:
    int EasyMediumHard = 1;
    Ref<Button> easyButton, mediumButton, hardButton;
    Ref<Dropdown> easyMedHardDropDown;

    // Stores the difficulty; values other than 0, 1 and 2 are refused with a warning.
    void SetEMH(int emh);
    void UpdateDropDown();
    // The chosen difficulty's button wears its pressed sprite, the other two their highlighted one.
    void UpdateButtons();

    void Start() override;
};

// One per mission scene: the patch and the text a successful mission earns.
class MissionGoods : public Component {
    VEL_OBJECT(MissionGoods, Component)
public:
    std::shared_ptr<Sprite> missionSuccessPatch;
    std::string missionSuccessText;

    static MissionGoods* instance();
    void Awake() override;
};

// On a result screen: shows the mission's patch and text.
class Mission2BPSF : public Component {
    VEL_OBJECT(Mission2BPSF, Component)
public:
    Ref<Image> SuccessPatchSlot;
    Ref<Text> SuccessText;
    Ref<MissionGoods> thisMissionGood;

    void Start() override;
};

} // namespace vel
