// Objectives, stars and difficulty: the level keys, recording an objective at the stored
// difficulty, the star rows, the difficulty setting and the mission's success goods.
#include <gtest/gtest.h>

#include "missions/ObjectiveProgress.h"
#include "platform/core/Log.h"
#include "platform/core/Scene.h"
#include "platform/prefs/Prefs.h"
#include "platform/render/Texture.h"
#include "platform/ui/Controls.h"
#include "platform/ui/Graphics.h"
#include "settings/PrefKeys.h"
#include "support/TestWorld.h"

namespace vel {
namespace {

using Levels = MissionObjectiveProgress::Levels;

// Builds small missions out of JSON text for the tests below. Both helpers go through Load, so
// each scene made here is called "Mission", is added beside the scenes already loaded, and has had
// one frame run.
struct ObjectivesWorld : TestWorld {
    // Takes the inside of the entities array without its brackets, so several entities are passed
    // as objects joined by commas. Each issue the loader reports becomes a test failure, so a
    // misspelt field does not slip by as a default.
    Scene* Load(const std::string& entities) {
        Scene* s = engine.scenes().LoadSceneText("Mission", R"({"entities": [)" + entities + "]}", LoadSceneMode::Additive);
        for (auto& i : engine.scenes().lastIssues()) ADD_FAILURE() << i.ToText();
        Frame();
        return s;
    }
    // The level goes into the JSON unescaped, so it must be a plain key name. A test that also
    // calls Load has two scenes named "Mission", so entities are best reached through a returned
    // Scene pointer, or looked up before the second load.
    MissionObjectiveProgress* Progress(const char* level = "SP02") {
        Load(std::string(R"({"name": "Objectives", "components": [{"type": "MissionObjectiveProgress", "currentLevel": ")") +
             level + R"("}]})");
        return MissionObjectiveProgress::instance();
    }
};

TEST(MissionObjectiveProgress, CreatesMissingLevelKeysAsThreeZerosAndLeavesTheOthers) {
    ObjectivesWorld w;
    LogCapture log;
    // Stored before the component loads, because loading is what fills in the missing keys. The
    // log capture is already open for the same reason.
    PlayerPrefs::SetString("SP02", "310");
    ASSERT_NE(w.Progress(), nullptr);
    for (const char* key : PrefKeys::levels) {
        SCOPED_TRACE(key);
        const bool was = std::string(key) == "SP02";
        EXPECT_EQ(PlayerPrefs::GetString(key), was ? "310" : "000");
        // The key holds the progress string only: read as an integer it is not there.
        EXPECT_EQ(PlayerPrefs::GetInt(key, -5), -5);
        // The message is expected exactly for the keys that were missing: SP02 already held "310",
        // so it must not be announced as set.
        EXPECT_EQ(log.Contains(std::string("Setting key for: ") + key, LogLevel::Info), !was);
    }
}

// A stored digit is the difficulty plus one, so that 0 can mean not achieved: easy gives 1, medium
// 2, hard 3. From "301", recording objective 2 on medium gives "321", and repeating it on easy
// would give 1, which is below 2 and changes nothing.
TEST(MissionObjectiveProgress, ADigitRisesToTheDifficultyAndNeverFalls) {
    struct Step {
        int emh;
        int objective;
        const char* digits; // stored after the step
    };
    const Step steps[] = {
        {1, 1, "200"}, // medium
        {0, 1, "200"}, // easy keeps medium
        {2, 1, "300"}, // hard raises it
        {0, 0, "300"}, // objective 0 is the first too
        {0, 5, "301"}, // and 5 the third
        {1, 2, "321"},
        {0, 2, "321"},
    };
    ObjectivesWorld w;
    MissionObjectiveProgress* p = w.Progress();
    PlayerPrefs::SetString("SP02", "000");
    for (const Step& s : steps) {
        SCOPED_TRACE(std::to_string(s.emh) + " / " + std::to_string(s.objective));
        // The difficulty is changed between calls on one component, so it has to be read when the
        // objective is recorded and not kept from when the component loaded.
        PlayerPrefs::SetInt(PrefKeys::emh, s.emh);
        p->SetCurrentMissionGivenObjectiveProgress(s.objective);
        EXPECT_EQ(PlayerPrefs::GetString("SP02"), s.digits);
    }
    // Reading counts from zero while recording counts from one: after the table's "321", index 0
    // is the 3 that objective 1 stored, and index 1 is the 2 that objective 2 stored.
    EXPECT_EQ(p->GetCurrentMissionGivenObjectiveProgress(0), 3);
    EXPECT_EQ(p->GetCurrentMissionGivenObjectiveProgress(1), 2);
    EXPECT_EQ(p->GetCurrentMissionGivenObjectiveProgress(7), 1) << "index clamped to the third";
    EXPECT_EQ(PlayerPrefs::GetString("SP00"), "000") << "other missions untouched";
}

TEST(MissionObjectiveProgress, ShortOrBrokenDigitsReadAsZeroAndKeysPrintAsDigits) {
    ObjectivesWorld w;
    LogCapture log;
    PlayerPrefs::SetString("SP02", "310");
    // Malformed text under an existing key. Loading creates missing keys only, so "2" and "x1" are
    // still there when ReadDigits sees them: "2" is filled up with zeros on the right, and the x
    // counts as 0 without shifting the 1 after it.
    PlayerPrefs::SetString("SP03", "2");
    PlayerPrefs::SetString("SP04", "x1");
    MissionObjectiveProgress* p = w.Progress("SP03");
    EXPECT_EQ(MissionObjectiveProgress::ReadDigits(Levels::SP03), (std::vector<int>{2, 0, 0}));
    EXPECT_EQ(MissionObjectiveProgress::ReadDigits(Levels::SP04), (std::vector<int>{0, 1, 0}));
    PlayerPrefs::SetInt(PrefKeys::emh, 2);
    // Hard is stored as 3 and objective 3 is the last place, so the short "2" is read as 2, 0, 0
    // and written back as "203".
    p->SetCurrentMissionGivenObjectiveProgress(3);
    EXPECT_EQ(PlayerPrefs::GetString("SP03"), "203") << "stored back as three digits";
    p->PrintKeys();
    EXPECT_TRUE(log.Contains("SP02Keys = 310", LogLevel::Info));
    EXPECT_TRUE(log.Contains("SP03Keys = 203", LogLevel::Info));
    EXPECT_TRUE(log.Contains("SP00Keys = 000", LogLevel::Info));
}

TEST(Difficulty, WithNoneStoredMediumIsStoredAndEveryoneUsesIt) {
    ObjectivesWorld w;
    ASSERT_FALSE(PlayerPrefs::HasKey(PrefKeys::emh));
    // The scene's own value (easy) and the setting's (medium) no longer differ from what is played.
    w.Load(R"({"name": "Difficulty", "components": [{"type": "EMHevent", "EasyMediumHard": 0}, {"type": "EMHsetter"}]})");
    Entity* d = w.engine.scenes().GetSceneByName("Mission")->FindPath("Difficulty");
    // The fallback of -1 is no difficulty, so reading 1 here proves that medium was really written
    // and did not come from the default.
    EXPECT_EQ(PlayerPrefs::GetInt(PrefKeys::emh, -1), 1);
    EXPECT_EQ(d->GetComponent<EMHevent>()->EasyMediumHard, 1);
    EXPECT_EQ(d->GetComponent<EMHsetter>()->EasyMediumHard, 1);
    MissionObjectiveProgress* p = w.Progress();
    // Closes the loop between showing and recording: the medium that was just stored is 1, which
    // is recorded as digit 2 in the first place.
    p->SetCurrentMissionGivenObjectiveProgress(1);
    EXPECT_EQ(PlayerPrefs::GetString("SP02"), "200") << "recorded as medium, as shown";
}

TEST(EMHevent, RunsTheEventOfTheStoredDifficulty) {
    for (int emh : {0, 1, 2, 5}) {
        SCOPED_TRACE(emh);
        // A new world for each value, so that listeners and stored settings do not carry over from
        // one difficulty to the next.
        ObjectivesWorld w;
        PlayerPrefs::SetInt(PrefKeys::emh, emh);
        int easy = 0, medium = 0, hard = 0;
        auto* e = Entity::Create("Difficulty")->AddComponent<EMHevent>();
        // The listeners are added before the first frame, since that is when the event is raised.
        e->easyEvent.AddListener([&] { ++easy; });
        e->mediumEvent.AddListener([&] { ++medium; });
        e->hardEvent.AddListener([&] { ++hard; });
        w.Frame();
        // A count is compared with a truth value, so the matching event must run exactly once and
        // the others not at all. With 5 stored, all three counts stay 0.
        EXPECT_EQ(easy, emh == 0);
        EXPECT_EQ(medium, emh == 1);
        EXPECT_EQ(hard, emh == 2);
    }
}

TEST(EMHsetter, StoresTheChoiceShowsItAndRefusesWhatIsNoDifficulty) {
    ObjectivesWorld w;
    PlayerPrefs::SetInt(PrefKeys::emh, 2);
    w.Load(R"({"name": "Setting", "components": [{"type": "EMHsetter",
        "easyButton": "Easy", "mediumButton": "Medium", "hardButton": "Hard", "easyMedHardDropDown": "List"}]},
        {"name": "Easy", "components": [{"type": "Image", "sprite": "white"}, {"type": "Button"}]},
        {"name": "Medium", "components": [{"type": "Image", "sprite": "white"}, {"type": "Button"}]},
        {"name": "Hard", "components": [{"type": "Image", "sprite": "white"}, {"type": "Button"}]},
        {"name": "List", "components": [{"type": "Dropdown", "options": ["Easy", "Medium", "Hard"]}]})");
    Scene* s = w.engine.scenes().GetSceneByName("Mission");
    auto* setter = s->FindPath("Setting")->GetComponent<EMHsetter>();
    // Hard was stored before the scene loaded, so both the setting and its list must have picked
    // up 2 from the store by themselves.
    EXPECT_EQ(setter->EasyMediumHard, 2);
    EXPECT_EQ(s->FindPath("List")->GetComponent<Dropdown>()->value(), 2);
    auto pressed = Textures::GetSprite("ring"), highlighted = Textures::GetSprite("Knob");
    for (const char* b : {"Easy", "Medium", "Hard"}) {
        auto* button = s->FindPath(b)->GetComponent<Button>();
        // The sprites are assigned after the scene has loaded, so UpdateButtons has to take them
        // from the buttons when it is called. The chosen button shows its pressed sprite and the
        // other two their highlighted one.
        button->pressedSprite = pressed;
        button->highlightedSprite = highlighted;
    }
    setter->SetEMH(0);
    setter->UpdateButtons();
    EXPECT_EQ(PlayerPrefs::GetInt(PrefKeys::emh), 0);
    EXPECT_EQ(s->FindPath("Easy")->GetComponent<Image>()->sprite, pressed);
    EXPECT_EQ(s->FindPath("Medium")->GetComponent<Image>()->sprite, highlighted);
    EXPECT_EQ(s->FindPath("Hard")->GetComponent<Image>()->sprite, highlighted);
    LogCapture log;
    // A value outside 0 to 2 must leave the stored choice alone: the 0 from the call above stays,
    // and only a warning is logged.
    setter->SetEMH(7);
    EXPECT_EQ(PlayerPrefs::GetInt(PrefKeys::emh), 0);
    EXPECT_TRUE(log.Contains("SetEMH: 7 is no difficulty", LogLevel::Warning));
}

TEST(ObjectiveStarsUpdate, ShowsTheStoredStarsOrKeepsTheEditorsWhenThereAreNone) {
    // Each digit has a sprite of its own, so the names read back tell the digits: 0 is white, 1
    // ring, 2 Knob and 3 UISprite.
    const std::string stars = R"("ProgressNone": "white", "ProgressEasy": "ring", "ProgressMedium": "Knob",
        "ProgressHard": "UISprite", "objective1Star": "Row/1", "objective2Star": "Row/2", "objective3Star": "Row/3")";
    // Begins with a comma and closes the entity's brace, so it must directly follow the components
    // array. The stars start with UIOutline, which stands for no digit, so an untouched star can
    // be told from one that shows 0.
    const std::string row = R"(, "children": [
        {"name": "1", "components": [{"type": "Image", "sprite": "UIOutline"}]},
        {"name": "2", "components": [{"type": "Image", "sprite": "UIOutline"}]},
        {"name": "3", "components": [{"type": "Image", "sprite": "UIOutline"}]}]})";
    auto shown = [](Scene* s) {
        std::string names;
        for (const char* i : {"Row/1", "Row/2", "Row/3"}) {
            auto& sp = s->FindPath(i)->GetComponent<Image>()->sprite;
            names += (names.empty() ? "" : " ") + (sp ? sp->name : std::string("none"));
        }
        return names;
    };
    {
        // A menu button's row for a mission never played: the editor's sprites stay.
        ObjectivesWorld w;
        Scene* s = w.Load(R"({"name": "Row", "components": [{"type": "ObjectiveStarsUpdate", "overrideCurrentMission": true,
            "currentLevel": "SP05", )" + stars + "}]" + row);
        EXPECT_EQ(shown(s), "UIOutline UIOutline UIOutline");
        PlayerPrefs::SetString("SP05", "130");
        Entity* r = s->FindPath("Row");
        // Writing the key does not redraw the row by itself here; switching it off and on makes it
        // read again. "130" then gives ring for 1, UISprite for 3 and white for 0.
        r->SetActive(false);
        r->SetActive(true);
        EXPECT_EQ(shown(s), "ring UISprite white") << "shown again each time it is enabled";
    }
    {
        // In the running mission: that mission's progress.
        ObjectivesWorld w;
        PlayerPrefs::SetString("SP02", "021");
        w.Progress("SP02");
        // Without the override the row follows the running mission, SP02, whose "021" gives white,
        // Knob and ring.
        Scene* s = w.Load(R"({"name": "Row", "components": [{"type": "ObjectiveStarsUpdate", )" + stars + "}]" + row);
        EXPECT_EQ(shown(s), "white Knob ring");
        auto* update = s->FindPath("Row")->GetComponent<ObjectiveStarsUpdate>();
        update->SetSprite(s->FindPath("Row/1")->GetComponent<Image>(), 9);
        EXPECT_EQ(shown(s), "white Knob ring") << "a value past hard changes nothing";
    }
}

TEST(Mission2BPSF, ShowsTheMissionsPatchAndTextWhenItHasThem) {
    ObjectivesWorld w;
    w.Load(R"({"name": "Result", "components": [{"type": "Mission2BPSF", "SuccessPatchSlot": "Patch", "SuccessText": "Words"}]},
        {"name": "Patch", "components": [{"type": "Image"}]},
        {"name": "Words", "components": [{"type": "Text", "text": "?"}]})");
    Scene* s = w.engine.scenes().GetSceneByName("Mission");
    EXPECT_EQ(s->FindPath("Words")->GetComponent<Text>()->text, "?") << "no goods, nothing shown";
    // The same result screen with goods beside it. The first world is still in scope, so the
    // checks below go through the scene that v returned.
    ObjectivesWorld v;
    Scene* t = v.Load(R"({"name": "Goods", "components": [{"type": "MissionGoods", "missionSuccessPatch": "ring",
            "missionSuccessText": "Coast secured"}]},
        {"name": "Result", "components": [{"type": "Mission2BPSF", "SuccessPatchSlot": "Patch", "SuccessText": "Words"}]},
        {"name": "Patch", "components": [{"type": "Image"}]},
        {"name": "Words", "components": [{"type": "Text"}]})");
    EXPECT_EQ(t->FindPath("Words")->GetComponent<Text>()->text, "Coast secured");
    EXPECT_EQ(t->FindPath("Patch")->GetComponent<Image>()->sprite, Textures::GetSprite("ring"));
}

} // namespace
} // namespace vel
