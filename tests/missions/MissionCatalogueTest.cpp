// Mission records, aircraft lists and aircraft-selection entries.
#include <gtest/gtest.h>

#include "FlowTestUtil.h"
#include "flight/PlaneParameters.h"
#include "missions/MissionData.h"

namespace vel {
namespace {

// Outside training, a mission is locked while the stored value is below the threshold: 2 against 3
// is locked, 3 against 3 is open.
TEST(MissionDataSO, LockFollowsTheStoredValueExceptForTraining) {
    struct Case {
        bool training;
        bool stored;
        int value;
        int threshold;
        bool locked;
    } cases[] = {
        {true, true, 0, 3, false},  // training never locks, whatever its key holds
        {true, false, 0, 3, false},
        {false, false, 0, 3, true}, // absent reads as 0
        {false, true, 2, 3, true},
        {false, true, 3, 3, false},
        {false, true, 7, 3, false},
        {false, true, 1, 1, false},
    };
    for (const Case& c : cases) {
        // Fresh preferences for each row, so a value stored under SP03 by one case cannot unlock
        // the next.
        TempPrefs prefs;
        MissionDataSO mission;
        mission.unlockPP = "SP03";
        mission.isTrainingMission = c.training;
        mission.unlockThreshold = c.threshold;
        // Rows with `stored` false write nothing, which tests a missing key and not a stored 0.
        if (c.stored) PlayerPrefs::SetInt("SP03", c.value);
        EXPECT_EQ(mission.IsLocked(), c.locked)
            << "training " << c.training << ", stored " << c.stored << " " << c.value << ", threshold " << c.threshold;
    }
}

// A mission opens on the stars of the one before it: its key is that mission's level key,
// whose digits add up to the stars earned there.
TEST(MissionDataSO, ALevelKeyUnlocksByTheStarsEarnedThere) {
    // The digits are summed, not read as one number: "210" gives 2+1+0 = 3 and meets a threshold
    // of 3, while "200" gives 2 and stays locked. Characters that are not digits are skipped, so
    // "x1y" counts as 1.
    struct Case {
        const char* stored; // null: nothing stored
        int threshold;
        bool locked;
    } cases[] = {
        {nullptr, 1, true}, {"000", 1, true}, {"100", 1, false}, {"001", 1, false},
        {"210", 3, false},  {"200", 3, true}, {"333", 9, false}, {"", 1, true}, {"x1y", 1, false},
    };
    for (const Case& c : cases) {
        TempPrefs prefs;
        MissionDataSO mission;
        mission.unlockPP = "SP00";
        mission.unlockThreshold = c.threshold;
        // A null leaves the key absent, which must lock the mission just as "000" does.
        if (c.stored) PlayerPrefs::SetString("SP00", c.stored);
        EXPECT_EQ(mission.IsLocked(), c.locked) << (c.stored ? c.stored : "(none)") << " against " << c.threshold;
    }
    // A float under the key counts as its whole part.
    TempPrefs prefs;
    MissionDataSO mission;
    mission.unlockPP = "score";
    // 2.9 is cut to 2 and stays below 3; rounding would give 3 and wrongly open the mission. The
    // 3.2 below becomes 3 and opens it.
    PlayerPrefs::SetFloat("score", 2.9f);
    mission.unlockThreshold = 3;
    EXPECT_TRUE(mission.IsLocked());
    // The same mission object is asked again, so the lock has to be worked out from the stored
    // value on each call and not remembered.
    PlayerPrefs::SetFloat("score", 3.2f);
    EXPECT_FALSE(mission.IsLocked());
}

TEST(MissionDataSO, ReadsItsFieldsFromData) {
    FlowWorld w;
    w.engine.scenes().RegisterAssetText("TestMission", R"({"type": "MissionDataSO", "unlockPP": "SP01",
        "missionTitle": "STRIKE", "missionObjectives": ["One", "Two"], "sceneName": "Alpha", "initialPoint": 2})");
    auto* m = w.engine.scenes().GetAsset<MissionDataSO>("TestMission");
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m->MissionTitle(), "STRIKE");
    EXPECT_EQ(m->MissionObjectives(), (std::vector<std::string>{"One", "Two"}));
    EXPECT_EQ(m->SceneName(), "Alpha");
    EXPECT_EQ(m->InitialPoint(), 2);
    // The data gives neither a threshold nor a training flag, so this and the next check pin the
    // defaults: 3 and false. With those defaults and no stars under SP01, the mission is locked.
    EXPECT_EQ(m->unlockThreshold, 3);
    EXPECT_FALSE(m->IsTrainingMission());
    EXPECT_TRUE(m->IsLocked());
}

TEST(AircraftListSO, FindsEachAircraftsParametersWithoutLeavingACopy) {
    FlowWorld w;
    auto* list = w.engine.scenes().GetAsset<AircraftListSO>("TestAircraftList");
    ASSERT_NE(list, nullptr);
    ASSERT_EQ(list->Count(), 2);
    ASSERT_NE(list->PlaneParameters(0), nullptr);
    EXPECT_FLOAT_EQ(list->PlaneParameters(0)->spawnHeight, 50.f);
    ASSERT_NE(list->PlaneParameters(1), nullptr);
    EXPECT_FLOAT_EQ(list->PlaneParameters(1)->spawnHeight, 5.f);
    // The list holds two aircraft, so index 2 is the first one past the end. Both it and a
    // negative index give null, and callers must check for that.
    EXPECT_EQ(list->PlaneParameters(2), nullptr);
    EXPECT_EQ(list->PlaneParameters(-1), nullptr);
    // Reading the parameters must leave nothing behind: no root entity by either name, and no
    // registered network view.
    EXPECT_EQ(CountRoots("TestJet"), 0);
    EXPECT_EQ(CountRoots("TestJetLow"), 0);
    EXPECT_EQ(w.net.FindView(1), nullptr);
}

TEST(AircraftToggleData, ToggleShowsAndHidesTheDisplayModel) {
    FlowWorld w;
    Entity* entry = Entity::Create("Toggle");
    auto* data = entry->AddComponent<AircraftToggleData>();
    Entity* mesh = Entity::Create("DisplayMesh");
    // Hidden to begin with, so the first toggle has to do the showing itself.
    mesh->SetActive(false);
    data->displayMesh = mesh;
    data->OnToggleStateChange(true);
    EXPECT_TRUE(mesh->activeSelf());
    data->OnToggleStateChange(false);
    EXPECT_FALSE(mesh->activeSelf());

    LogCapture log;
    // With no mesh set, the call must log a warning and return instead of using the null
    // reference.
    data->displayMesh = nullptr;
    data->DisplayMeshSetActive(true);
    EXPECT_TRUE(log.Contains("Display mesh is null", LogLevel::Warning));
}

} // namespace
} // namespace vel
