// The mission manager: the scene's shared services, the mission content and the player's spawn.
#include <gtest/gtest.h>

#include "FlowTestUtil.h"
#include "flight/SimpleFlight.h"
#include "missions/MissionManager.h"
#include "platform/audio/AudioComponents.h"
#include "platform/net/NetworkView.h"
#include "platform/ui/EventSystem.h"
#include "settings/PrefKeys.h"

namespace vel {
namespace {

// Turns audio output off, so the tests do not depend on a sound device.
AudioConfig Silent() {
    AudioConfig c;
    c.output = AudioConfig::Output::None;
    return c;
}

// `w` must stay declared before `audio`: members are built in declaration order and `audio` takes
// the engine from `w`. Destruction runs in reverse, so the audio manager goes before its engine.
struct MissionWorld {
    FlowWorld w;
    AudioManager audio{w.engine, Silent()};

    // A mission scene with one manager at `pos`, turned by `yaw`, with the given fields.
    MissionManager* Load(const std::string& fields, Vec3 pos = {100, 200, -300}, float yaw = 30) {
        // `fields` is spliced in as raw JSON members after the component's type. The comma is
        // added just when there are fields, which keeps the text valid for an empty string.
        std::string text = R"({"entities": [{"name": "MissionManager", "position": [)" + std::to_string(pos.x) +
                           "," + std::to_string(pos.y) + "," + std::to_string(pos.z) + R"(], "rotation": [0, )" +
                           std::to_string(yaw) + R"(, 0], "components": [{"type": "MissionManager")" +
                           (fields.empty() ? "" : ", " + fields) + "}]}]}";
        Scene* s = w.engine.scenes().LoadSceneText("Mission", text, LoadSceneMode::Single);
        EXPECT_NE(s, nullptr);
        // The expectation above does not stop the function when the load fails, so the pointer is
        // checked again before use.
        if (s) {
            EXPECT_TRUE(s->issues().empty()) << s->issues().front().ToText();
        }
        // One frame lets the manager do its start-up work; callers read `spawnedAircraft` as soon
        // as this returns.
        w.Frames(1);
        return FindObjectOfType<MissionManager>();
    }
};

TEST(MissionManagerSpawn, OfflineSpawnsTheChosenOrFixedAircraft) {
    // The heights 50 and 5 are the listed aircraft's own spawnHeight values. A fixed aircraft is
    // placed with no added height, even TestJetLow, which gets 5 when chosen from the list. An
    // index of 2 or -1 is outside the list of two, so the first aircraft is used and a warning is
    // logged.
    struct Case {
        const char* name;
        const char* fields;
        int storedIndex; // -100: nothing stored
        const char* aircraft;
        float height;
        bool warns;
    } cases[] = {
        {"no stored choice", R"("selectableAircraft": true, "spawnableAircraft": "TestAircraftList")", -100, "TestJet",
         50, false},
        {"second of the list", R"("selectableAircraft": true, "spawnableAircraft": "TestAircraftList")", 1,
         "TestJetLow", 5, false},
        {"index past the list", R"("selectableAircraft": true, "spawnableAircraft": "TestAircraftList")", 2,
         "TestJet", 50, true},
        {"negative index", R"("selectableAircraft": true, "spawnableAircraft": "TestAircraftList")", -1, "TestJet",
         50, true},
        {"fixed aircraft", R"("aircraftPrefab": "TestJetLow", "spawnableAircraft": "TestAircraftList")", 0,
         "TestJetLow", 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MissionWorld m;
        // Offline mode, the stored index and the log capture must all be in place before Load,
        // because the spawn happens during it.
        m.w.net.SetOfflineMode(true);
        // -100 stands for no stored value because -1 is itself one of the tested indices.
        if (c.storedIndex != -100) PlayerPrefs::SetInt(PrefKeys::spawnAircraftIndex, c.storedIndex);
        LogCapture log;
        MissionManager* mm = m.Load(c.fields);
        ASSERT_NE(mm, nullptr);
        Entity* jet = mm->spawnedAircraft.Get();
        ASSERT_NE(jet, nullptr);
        EXPECT_EQ(jet->Name(), c.aircraft);
        EXPECT_EQ(CountRoots(c.aircraft), 1);
        // The height is added straight up in world space. With the manager at (100, 200, -300),
        // the second aircraft belongs at (100, 205, -300).
        Vec3 expected = mm->transform().position() + Vec3(0, c.height, 0);
        EXPECT_NEAR(glm::distance(jet->transform().position(), expected), 0.f, 1e-3f);
        // A dot product of 1 between unit quaternions means equal rotations, so the aircraft has
        // taken over the manager's 30 degree yaw.
        EXPECT_NEAR(glm::dot(jet->transform().rotation(), mm->transform().rotation()), 1.f, 1e-5f);
        // Created at the spawn point, not moved there afterwards.
        EXPECT_NEAR(glm::distance(jet->GetComponent<SimpleFlight>()->oldPos, expected), 0.f, 1e-3f);
        auto* view = jet->GetComponent<NetworkView>();
        ASSERT_NE(view, nullptr);
        EXPECT_TRUE(view->IsMine());
        EXPECT_FALSE(view->IsSceneView());
        // Compared with `c.warns` in both directions, so a warning on a valid or missing choice
        // fails as well.
        EXPECT_EQ(log.Contains("spawnAircraftIndex", LogLevel::Warning), c.warns);
        EXPECT_FALSE(log.Contains("Instantiate", LogLevel::Error));
    }
}

TEST(MissionManagerSpawn, OnlineOrWithoutAnAircraftNothingSpawns) {
    {
        MissionWorld m; // not offline: the match spawners create the aircraft
        LogCapture log;
        MissionManager* mm = m.Load(R"("selectableAircraft": true, "spawnableAircraft": "TestAircraftList")");
        ASSERT_NE(mm, nullptr);
        EXPECT_FALSE(mm->spawnedAircraft);
        EXPECT_EQ(CountRoots("TestJet"), 0);
        EXPECT_FALSE(log.Contains("Instantiate", LogLevel::Error)) << "no networked creation was tried";
    }
    {
        MissionWorld m;
        m.w.net.SetOfflineMode(true);
        LogCapture log;
        // Without any fields there is neither a list nor a fixed aircraft. Being offline, the
        // manager still gets as far as the spawn, warns, and leaves `spawnedAircraft` empty.
        MissionManager* mm = m.Load("");
        ASSERT_NE(mm, nullptr);
        EXPECT_FALSE(mm->spawnedAircraft);
        EXPECT_TRUE(log.Contains("aircraftPrefab is null", LogLevel::Warning));
    }
}

// The null between the two props is deliberate: it must give one log message and must not keep
// TestPropSouth, which follows it, from being created.
constexpr const char* kServices = R"("eventSystem": "TestEventSystem", "masterAudio": "TestAudio",
    "dynSoundGrpCreator": "TestSoundGroupCreator", "playlistController": "TestPlaylist",
    "missionPrefabs": ["TestPropNorth", null, "TestPropSouth"])";

TEST(MissionManagerServices, CreatesServicesAndMissionContentAtTheirOwnPoses) {
    MissionWorld m;
    LogCapture log;
    ASSERT_NE(m.Load(kServices), nullptr);
    EXPECT_EQ(FindObjectsOfType<EventSystem>().size(), 1u);
    EXPECT_EQ(FindObjectsOfType<AudioManagerHost>().size(), 1u);
    EXPECT_EQ(CountRoots("TestSoundGroupCreator"), 1);
    EXPECT_EQ(CountRoots("TestPlaylist"), 1);
    Entity* north = FindEntity("TestPropNorth");
    ASSERT_NE(north, nullptr);
    EXPECT_EQ(north->parent(), nullptr);
    // The manager stands at (100, 200, -300) with a yaw of 30, so a position of (10, 20, 300) and
    // a yaw of 90 show that the prop keeps its own pose and takes nothing from the manager's.
    EXPECT_NEAR(glm::distance(north->transform().position(), Vec3(10, 20, 300)), 0.f, 1e-4f);
    EXPECT_NEAR(north->transform().eulerAngles().y, 90.f, 1e-3f);
    EXPECT_NE(FindEntity("TestPropSouth"), nullptr);
    int empties = 0;
    // The whole text is compared and the matches are counted, so a repeated message would fail
    // too.
    for (auto& e : log.Entries()) empties += e.text == "Empty entry in mission prefabs list";
    EXPECT_EQ(empties, 1);
}

TEST(MissionManagerServices, KeepsACarriedEventSystemAndAudioButAddsTheOthersAgain) {
    MissionWorld m;
    // The first two have names unlike the service prefabs and are recognised by their component.
    // The last two share the prefabs' names and carry no component, so they can be told apart by
    // count alone.
    for (const char* name : {"CarriedEventSystem", "CarriedAudio", "TestSoundGroupCreator", "TestPlaylist"}) {
        Entity* e = Entity::Create(name);
        if (std::string(name) == "CarriedEventSystem") e->AddComponent<EventSystem>();
        if (std::string(name) == "CarriedAudio") e->AddComponent<AudioManagerHost>();
        // Load replaces the current scene with a single load, so these entities must be made
        // persistent to still be there when the manager starts.
        DontDestroyOnLoad(e);
    }
    ASSERT_NE(m.Load(kServices), nullptr);
    EXPECT_EQ(FindObjectsOfType<EventSystem>().size(), 1u);
    // A zero here shows that the one event system left is the carried one, not a replacement
    // created by the manager.
    EXPECT_EQ(CountRoots("TestEventSystem"), 0);
    EXPECT_EQ(FindObjectsOfType<AudioManagerHost>().size(), 1u);
    EXPECT_EQ(CountRoots("TestAudio"), 0);
    // Two means the carried entity plus a new one: an existing sound group creator or playlist
    // does not stop the manager from adding its own.
    EXPECT_EQ(CountRoots("TestSoundGroupCreator"), 2);
    EXPECT_EQ(CountRoots("TestPlaylist"), 2);
}

} // namespace
} // namespace vel
