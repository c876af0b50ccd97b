// The aircraft-selection screen: two tiers of toggles, the stored choice and the player's
// "startAircraft", over a fixture of 3 tier-1 and 4 tier-2 aircraft.
#include <gtest/gtest.h>

#include "multiplayer/AircraftSelection.h"
#include "multiplayer/MatchScores.h"
#include "platform/net/NetworkView.h"
#include "multiplayer/NetVocabulary.h"
#include "platform/core/Log.h"
#include "platform/net/NetClient.h"
#include "platform/prefs/Prefs.h"
#include "platform/ui/Controls.h"
#include "platform/ui/Graphics.h"
#include "platform/ui/RectTransform.h"
#include "missions/MissionData.h"
#include "support/TestWorld.h"

using namespace vel;

// Checks how the toggles of the selection screen turn into stored indices and player properties,
// and how a spawner later reads the stored index. Make builds the screen by hand over the fixture
// lists and has to run before a test uses the screen, tiers or pictures. A toggle change or button
// click goes through the screen into PlayerPrefs, with tier-2 indices counted on from the end of
// tier 1, and on into the local player's properties. The spawner test skips the screen and writes
// the stored index itself.
class AircraftSelection : public ::testing::Test {
protected:
    TestWorld w{{.offline = true, .contentRoots = {VELTRANE_SOURCE_DIR "/tests/multiplayer/fixtures"}}};
    Ref<UI_AircraftSelection> screen;
    Ref<Transform> tier[2];
    Ref<Image> starting, respawn;
    Ref<Toggle> order;

    // A negative mode stores nothing, which gives the case of a missing preference. The mode has
    // to be stored before the screen wakes. A failed assertion leaves only this function, so
    // callers wrap it in ASSERT_NO_FATAL_FAILURE.
    void Make(int mpMode) {
        if (mpMode >= 0) PlayerPrefs::SetInt("mpMode", mpMode);
        Entity* root = Entity::Create("Selection");
        // Kept inactive while it is built, so the screen component does not wake before its lists,
        // parents and pictures are assigned.
        root->SetActive(false);
        root->AddComponent<RectTransform>();
        for (int i = 0; i < 2; ++i) {
            Entity* holder = Entity::Create("Tier" + std::to_string(i + 1), root);
            holder->AddComponent<RectTransform>();
            holder->AddComponent<ToggleGroup>();
            tier[i] = &holder->transform();
        }
        // Each picture gets a child named AircraftName that holds the text, and a position of its
        // own, so a swap of the two can be seen.
        auto picture = [&](const char* name, Vec2 at) {
            Entity* e = Entity::Create(name, root);
            e->AddComponent<RectTransform>()->anchoredPosition = at;
            Entity::Create("AircraftName", e)->AddComponent<Text>();
            return e->AddComponent<Image>();
        };
        starting = picture("Starting", {100, 0});
        respawn = picture("Respawn", {300, 0});
        order = Entity::Create("Order", root)->AddComponent<Toggle>();
        auto* s = root->AddComponent<UI_AircraftSelection>();
        s->tier1Aircraft = w.engine.scenes().GetAsset<AircraftListSO>("TestTier1");
        s->tier2Aircraft = w.engine.scenes().GetAsset<AircraftListSO>("TestTier2");
        s->aircraftTogglePrefab = TemplateRef{"TestAircraftToggle"};
        s->tier1AircraftTogglesParent = tier[0];
        s->tier2AircraftTogglesParent = tier[1];
        s->startingAircraftImg = starting;
        s->respawnAircraftImg = respawn;
        s->spawnOrderToggle = order;
        screen = s;
        root->SetActive(true); // wakes, stores the defaults and hides itself
        ASSERT_FALSE(root->activeSelf());
        root->SetActive(true); // the player opens it
        w.RunFrames(2);
    }
    Toggle* ToggleAt(int t, int i) { return tier[t]->GetChild(i)->GetComponent<Toggle>(); }
    // An unset property comes back as an empty string, so a missing choice fails a comparison
    // instead of throwing.
    std::string StartAircraft() {
        auto& p = w.net()->LocalPlayer().properties;
        auto it = p.find(PlayerKey::startAircraft);
        return it == p.end() ? "" : it->second.AsString();
    }
};

TEST_F(AircraftSelection, TeamBattleStoresBothTiersWithTheTierTwoOffset) {
    ASSERT_NO_FATAL_FAILURE(Make(kModeTeamBattle));
    EXPECT_EQ(screen->numTier1Aircraft, 3);
    EXPECT_EQ(tier[0]->childCount(), 3);
    EXPECT_EQ(tier[1]->childCount(), 4);
    EXPECT_EQ(PlayerPrefs::GetInt("SecondAircraftIndex", -1), 3) << "the first tier-2 aircraft";
    // Tier-2 entries are stored after the three of tier 1: toggle 1 becomes 3 + 1 = 4. Tier-1
    // entries need no offset, so toggle 2 below is stored as 2 and shows A3.
    ToggleAt(1, 1)->SetIsOn(true);
    EXPECT_EQ(PlayerPrefs::GetInt("SecondAircraftIndex", -1), 4);
    ToggleAt(0, 2)->SetIsOn(true);
    EXPECT_EQ(PlayerPrefs::GetInt("spawnAircraftIndex", -1), 2);
    EXPECT_EQ(starting->transform().Find("AircraftName")->GetComponent<Text>()->text, "A3");
    // The spawn order on and off twice: "no", and the pictures where they were.
    for (bool on : {true, false, true, false}) {
        order->SetIsOn(on);
        EXPECT_EQ(PlayerPrefs::GetString("ReverseSpawnOrder"), on ? "yes" : "no");
    }
    // After an even number of changes the pictures must be exactly back; an offset added on each
    // change would show up here.
    EXPECT_EQ(starting->GetComponent<RectTransform>()->anchoredPosition, Vec2(100, 0));
    EXPECT_EQ(respawn->GetComponent<RectTransform>()->anchoredPosition, Vec2(300, 0));
    // With the order reversed the start aircraft comes from the tier-2 index: 4 - 3 = 1, the
    // second entry, B2. The tier-1 choice A3 becomes the respawn aircraft.
    order->SetIsOn(true);
    screen->OnTeamBattleStartClicked();
    auto& p = w.net()->LocalPlayer().properties;
    EXPECT_EQ(p.at(PlayerKey::startAircraft).AsString(), "B2") << "reversed: the tier-2 choice first";
    EXPECT_EQ(p.at(PlayerKey::respawnAircraft).AsString(), "A3");
}

TEST_F(AircraftSelection, InDeathmatchTheLastTierHandledDecides) {
    ASSERT_NO_FATAL_FAILURE(Make(kModeDeathmatch));
    EXPECT_EQ(PlayerPrefs::GetInt("dmSpawnAircraftIndex", -1), 0) << "opening ends on the tier-1 choice";
    EXPECT_EQ(StartAircraft(), "A1");
    // Set without notification, so the index and property can change only through the button click
    // that follows. It stores 3 + 2 = 5, which is B3.
    ToggleAt(1, 2)->SetIsOnWithoutNotify(true);
    screen->OnTier2ButtonClick();
    EXPECT_EQ(PlayerPrefs::GetInt("dmSpawnAircraftIndex", -1), 5);
    EXPECT_EQ(StartAircraft(), "B3");
    // The tier-1 toggle was never changed, so going back to that tier brings its choice A1 back.
    screen->OnTier1ButtonClick();
    EXPECT_EQ(StartAircraft(), "A1");
    // No toggle on never stores index -1.
    tier[0]->GetComponent<ToggleGroup>()->allowSwitchOff = true;
    ToggleAt(0, 0)->SetIsOn(false);
    // The rest of the test means nothing unless the group really let its last toggle go off.
    ASSERT_FALSE(ToggleAt(0, 0)->isOn());
    LogCapture log;
    // Calls the handler directly with no toggle on. It must log the error and leave the stored 0
    // from the tier-1 click alone.
    screen->OnTier1AircraftToggle(true);
    EXPECT_TRUE(log.Contains("Could not get index of active aircraft toggle", LogLevel::Error));
    EXPECT_EQ(PlayerPrefs::GetInt("dmSpawnAircraftIndex", -1), 0);
}

TEST_F(AircraftSelection, WithNoStoredModeItSaysSoAndShowsNoSummary) {
    // Capturing starts before Make, because the errors are logged while the screen wakes and
    // opens.
    LogCapture log;
    ASSERT_NO_FATAL_FAILURE(Make(-1));
    EXPECT_TRUE(log.Contains("Unknown multiplayer match type", LogLevel::Error));
    EXPECT_TRUE(log.Contains("Unhandled multiplayer type", LogLevel::Error));
}

// The spawner offline over the same fixture: the stored choice, and a stored index that no
// longer names an aircraft.
TEST_F(AircraftSelection, TheSpawnerFliesTheStoredChoiceOrTheFirstAircraftWithAWarning) {
    Entity* points = Entity::Create("MpSpawnPositions");
    // Points lie 100 apart at height 500, so the position alone tells which one was used; point 0
    // is at (0, 500, 0).
    for (int i = 0; i < 4; ++i) Entity::Create("P" + std::to_string(i), points)->transform().SetPosition({100.f * i, 500, 0});
    // The lists hold 3 + 4 aircraft, so valid indices run from 0 to 6. Index 5 is tier-2 entry 5 -
    // 3 = 2, B3, while 99 and -1 fall outside at either end and give the first aircraft with a
    // warning.
    struct Case {
        int stored;
        const char* flown;
        bool warned;
    } cases[] = {{5, "B3", false}, {0, "A1", false}, {99, "A1", true}, {-1, "A1", true}};
    for (const Case& c : cases) {
        PlayerPrefs::SetInt("dmSpawnAircraftIndex", c.stored);
        Entity* e = Entity::Create("Spawner");
        // Inactive until both lists are assigned and the log capture is running, so that waking
        // cannot spawn too early or warn unheard.
        e->SetActive(false);
        auto* s = e->AddComponent<DeathmatchSpawner>();
        s->tier1Aircraft = w.engine.scenes().GetAsset<AircraftListSO>("TestTier1");
        s->tier2Aircraft = w.engine.scenes().GetAsset<AircraftListSO>("TestTier2");
        LogCapture log;
        e->SetActive(true);
        w.Frame();
        ASSERT_TRUE(s->lastSpawned()) << c.stored;
        EXPECT_EQ(s->lastSpawned()->GetComponent<NetworkView>()->TemplateName(), c.flown) << c.stored;
        EXPECT_EQ(log.Contains("is not in the lists; spawning the first aircraft", LogLevel::Warning), c.warned);
        EXPECT_EQ(s->lastSpawned()->transform().position(), Vec3(0, 500, 0)) << "the one player takes point 0";
        // Removes the spawner and runs a frame, so the next case starts with a new one that reads
        // the newly stored index.
        Destroy(e);
        w.Frame();
    }
}
