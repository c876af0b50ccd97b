/*
 * Checks how scenes, templates, assets and the build list are read from JSON, and how the loader
 * answers damaged input. Test components register fields of several kinds, and the tests load
 * fixture files or inline text and then examine the resulting entities, bindings and references.
 * Problems come back as a list of issues giving file, place and reason: a scene that loaded
 * carries its own, while lastIssues() serves loads that gave no scene. Other tests follow loading
 * across frames, cloning, and numbers too large for a double or for their field.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>

#include "platform/core/Engine.h"
#include "platform/core/Log.h"
#include "platform/core/Reflect.h"
#include "platform/core/Scene.h"
#include "platform/math/Math.h"

using namespace vel;

namespace vel {
enum class SpinMode { slow = 0, fast = 1 };
}
VEL_ENUM(vel::SpinMode, {{"slow", 0}, {"fast", 1}})

namespace vel {
class Spinner : public Component {
    VEL_OBJECT(Spinner, Component)
public:
    float speed = 0;
    Vec3 axis{0, 0, 1};
    SpinMode mode = SpinMode::slow;
    Ref<Entity> target;
    int total = 0;
    int destroyed = 0;
    // Static because the count must outlive the component whose OnDestroy raises it. It also
    // carries over between tests, so a test sets it to zero before relying on it.
    static inline int destroyCount = 0;
    Transform* aimedAt = nullptr;
    bool aimHeld = false;
    void Add(int n) { total += n; }
    void AimAt(Transform* target) { aimedAt = target; }
    void Aim(Transform* target, bool held) {
        aimedAt = target;
        aimHeld = held;
    }
    void OnDestroy() override { ++destroyCount; }
};
// Its events are bound to operations by the scene data, not in code, so what an Invoke does is
// decided by the fixture file.
class Switch : public Component {
    VEL_OBJECT(Switch, Component)
public:
    BoundEvent<> onPress;
    TriggerEvent onTrigger;
    BoundEvent<> onAim;
    TemplateRef spawn;
    Ref<Spinner> partner;
};
class TestRecord : public Asset {
    VEL_OBJECT(TestRecord, Asset)
public:
    float topSpeed = 0;
    // VEL_FIELD registers the member name as it is spelled, capital letter included, so data must
    // use exactly this key.
    float ToStallSpeed = 0;
    Ref<TestRecord> next;
};
VEL_REGISTER(Spinner) {
    VEL_FIELD(speed);
    VEL_FIELD(axis);
    VEL_FIELD(mode);
    VEL_FIELD(target);
    t.Operation("Add", &Spinner::Add);
    t.Operation("Aim", &Spinner::Aim);
    t.Operation("AimAt", &Spinner::AimAt);
}
VEL_REGISTER(Switch) {
    VEL_FIELD(onPress);
    VEL_FIELD(onTrigger);
    VEL_FIELD(onAim);
    VEL_FIELD(spawn);
    VEL_FIELD(partner);
}
VEL_REGISTER(TestRecord) {
    VEL_FIELD(topSpeed);
    VEL_FIELD(ToStallSpeed);
    VEL_FIELD(next);
}
} // namespace vel

namespace {
// Each test gets its own engine and log capture, so scenes, templates and messages do not leak
// from one to the next.
struct SceneFixture : ::testing::Test {
    Engine engine;
    LogCapture log;
    void SetUp() override {
        // Many of these tests provoke errors on purpose. The switch is global, so TearDown turns
        // the console back on; the capture still receives the messages.
        Log::SetConsoleEnabled(false);
        engine.scenes().AddContentRoot(CORE_FIXTURES);
    }
    void TearDown() override { Log::SetConsoleEnabled(true); }
};
bool Mentions(const std::vector<LoadIssue>& issues, const std::string& a, const std::string& b) {
    for (auto& i : issues) {
        std::string t = i.ToText();
        // Both texts must occur in the same issue. Searching the whole list for each would let the
        // place of one problem pair up with the reason of another.
        if (t.find(a) != std::string::npos && t.find(b) != std::string::npos) return true;
    }
    return false;
}
} // namespace

TEST_F(SceneFixture, SceneLoadsTreeFieldsReferencesBindingsAndTemplates) {
    Scene* s = engine.scenes().LoadSceneNow("Sample");
    ASSERT_NE(s, nullptr);
    // The streamed part is evaluated only if the check fails, so front() is not called on an empty
    // list.
    EXPECT_TRUE(s->issues().empty()) << s->issues().front().ToText();
    Entity* root = s->FindRoot("Root");
    ASSERT_NE(root, nullptr);
    EXPECT_EQ(root->tag(), "Base");
    EXPECT_NEAR(root->transform().eulerAngles().y, 90.f, 1e-3f);
    Entity* tip = s->FindPath("Root/Arm/Tip");
    ASSERT_NE(tip, nullptr);
    EXPECT_EQ(tip->layer(), 4);
    Vec3 tipPos = tip->transform().position();
    // The root is turned 90 degrees about y, so the offset of a child is rotated too; the world
    // position proves that parents are applied.
    EXPECT_NEAR(tipPos.x, 2.f, 1e-4f) << "the arm's +z points along world +x";
    EXPECT_NEAR(tipPos.z, 3.f, 1e-4f);

    auto* spin = root->GetComponent<Spinner>();
    ASSERT_NE(spin, nullptr);
    EXPECT_FLOAT_EQ(spin->speed, 2.5f);
    EXPECT_EQ(spin->axis, Vec3(0, 1, 0));
    EXPECT_EQ(spin->mode, SpinMode::fast);
    EXPECT_EQ(spin->target.Get(), tip);

    auto* sw = s->FindRoot("Panel")->GetComponent<Switch>();
    EXPECT_EQ(sw->partner.Get(), spin);
    EXPECT_EQ(sw->spawn.name, "Crate");
    // One event carries two bindings here: it adds 3 to the spinner and switches the arm off.
    sw->onPress.Invoke();
    EXPECT_EQ(spin->total, 3);
    EXPECT_FALSE(s->FindPath("Root/Arm")->activeSelf());
    // Tip is found although its parent is inactive by now.
    sw->onAim.Invoke();
    EXPECT_EQ(spin->aimedAt, &tip->transform()) << "a fixed entity argument resolves by path";
    sw->onTrigger.Invoke(&tip->transform(), true);
    EXPECT_EQ(spin->aimedAt, &tip->transform()) << "a trigger event passes its transform and bool on";
    // The target was already Tip before the trigger, so it is this flag that shows the call went
    // through.
    EXPECT_TRUE(spin->aimHeld);

    Entity* box = s->FindRoot("Box");
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->tag(), "Cargo") << "the template's own values";
    EXPECT_EQ(box->transform().position(), Vec3(0, 5, 0)) << "the scene's override";
    auto boxSpinners = box->GetComponents<Spinner>();
    ASSERT_EQ(boxSpinners.size(), 1u) << "an override sets the template's component, it does not add one";
    EXPECT_FLOAT_EQ(boxSpinners[0]->speed, 9.f);
    EXPECT_EQ(boxSpinners[0]->target.Get(), box->FindChild("Lid")) << "template paths are relative to its root";

    // The same template that the Switch field names is built at run time. Lid ends up at (10, 1,
    // 0), its own offset of one along y added to the given position.
    Entity* crate = Instantiate(sw->spawn, {10, 0, 0}, Quaternion::Identity());
    ASSERT_NE(crate, nullptr);
    EXPECT_EQ(crate->Name(), "Crate");
    // Each instance points at its own Lid; a reference shared with the template or with Box would
    // fail here.
    EXPECT_EQ(crate->GetComponent<Spinner>()->target.Get(), crate->FindChild("Lid"));
    EXPECT_EQ(crate->FindChild("Lid")->transform().position(), Vec3(10, 1, 0));
}

TEST_F(SceneFixture, BrokenFileReportsFilePlaceAndReasonAndLoadsTheRest) {
    Scene* s = engine.scenes().LoadSceneNow("Broken");
    ASSERT_NE(s, nullptr) << "what can be used still loads";
    const auto& issues = s->issues();
    EXPECT_TRUE(Mentions(issues, "Broken.json", "Spinner.speed: expected a number")) << issues.size();
    // The place is a path into the JSON: first entity, first component, its speed. It is reported
    // along with the file name so the value can be found by hand.
    EXPECT_TRUE(Mentions(issues, "Broken.json", "/entities/0/components/0/speed"));
    EXPECT_TRUE(Mentions(issues, "Broken.json", "no entity at path 'Root/Missing'"));
    EXPECT_TRUE(Mentions(issues, "Broken.json", "unknown component 'Nope'"));
    EXPECT_TRUE(Mentions(issues, "Broken.json", "no template named 'NoSuchTemplate'"));
    EXPECT_TRUE(Mentions(issues, "Broken.json", "Switch has no field 'colour'"));
    EXPECT_TRUE(Mentions(issues, "Broken.json", "type should be a component name"));
    EXPECT_TRUE(Mentions(issues, "Broken.json", "noArgs should be true or false"));
    // The entities and components around the faulty values must still be there.
    EXPECT_NE(s->FindPath("Root/Arm"), nullptr);
    EXPECT_NE(s->FindRoot("Root")->GetComponent<Spinner>(), nullptr);
    EXPECT_TRUE(log.Contains("Broken.json", LogLevel::Error));

    // Text that cannot be parsed yields no scene at all, so its issues are read from the scene
    // system.
    EXPECT_EQ(engine.scenes().LoadSceneNow("SyntaxError"), nullptr);
    EXPECT_TRUE(Mentions(engine.scenes().lastIssues(), "SyntaxError.json", "line 4, column 5"))
        << engine.scenes().lastIssues().front().ToText();
    EXPECT_EQ(engine.scenes().LoadSceneNow("NoSuchScene"), nullptr);
}

TEST_F(SceneFixture, AsyncLoadAdvancesOverFramesAndSingleLoadReplacesScenes) {
    engine.scenes().LoadSceneNow("Second");
    Entity* keeper = Entity::Create("Keeper");
    // Takes the entity out of the reach of single loads; without this it would go when "Second" is
    // unloaded.
    DontDestroyOnLoad(keeper);
    Spinner::destroyCount = 0;
    std::vector<std::string> loaded;
    engine.scenes().sceneLoaded.Subscribe([&](Scene& s, LoadSceneMode) { loaded.push_back(s.name()); });

    auto op = engine.scenes().LoadSceneAsync("Big", LoadSceneMode::Single);
    // Set before the first frame, so the load can be prepared but not finished.
    op->allowSceneActivation = false;
    std::vector<float> progress;
    for (int i = 0; i < 10; ++i) {
        engine.Frame(1 / 60.f);
        progress.push_back(op->progress());
    }
    EXPECT_FALSE(op->isDone());
    EXPECT_FLOAT_EQ(progress.back(), 0.9f) << "held at 0.9 until activation is allowed";
    EXPECT_TRUE(std::is_sorted(progress.begin(), progress.end()));
    EXPECT_LT(progress.front(), 0.9f) << "progress moves over several frames";
    // The old scene stays usable for as long as the new one is held back.
    EXPECT_NE(engine.scenes().GetSceneByName("Second"), nullptr);
    op->allowSceneActivation = true;
    // A single frame is enough to activate, because the reading was completed while the load was
    // held.
    engine.Frame(1 / 60.f);
    EXPECT_TRUE(op->isDone());
    EXPECT_TRUE(op->succeeded());
    EXPECT_EQ(engine.scenes().GetSceneByName("Second"), nullptr);
    EXPECT_EQ(Spinner::destroyCount, 1) << "unload ran the destroy hooks";
    EXPECT_EQ(engine.scenes().GetActiveScene()->name(), "Big");
    EXPECT_EQ(loaded, (std::vector<std::string>{"Big"}));
    EXPECT_TRUE(Ref<Entity>(keeper)) << "persistent entities survive single loads";

    engine.scenes().LoadScene("Second", LoadSceneMode::Additive);
    EXPECT_EQ(engine.scenes().GetSceneByName("Second"), nullptr) << "queued until the end of the frame";
    engine.Frame(1 / 60.f);
    EXPECT_NE(engine.scenes().GetSceneByName("Second"), nullptr);
    EXPECT_EQ(engine.scenes().GetActiveScene()->name(), "Big") << "an additive load keeps the active scene";
    // Only Big and Second are counted; the persistent entity adds no scene to the number.
    EXPECT_EQ(engine.scenes().sceneCount(), 2);
}

TEST_F(SceneFixture, DataAssetsLoadByNameAndReferToEachOther) {
    auto* rec = engine.scenes().GetAsset<TestRecord>("TestRecord");
    ASSERT_NE(rec, nullptr);
    EXPECT_FLOAT_EQ(rec->topSpeed, 200.f);
    EXPECT_FLOAT_EQ(rec->ToStallSpeed, 40.f);
    ASSERT_TRUE(rec->next);
    EXPECT_FLOAT_EQ(rec->next->topSpeed, 120.f);
    // Compares addresses: a second request returns the same object, so a change made through one
    // pointer is seen by the other users.
    EXPECT_EQ(engine.scenes().GetAsset<TestRecord>("TestRecord"), rec) << "shared, created once";
    EXPECT_EQ(engine.scenes().GetAsset("Missing"), nullptr);
}

TEST_F(SceneFixture, CloneCopiesFieldsAndRemapsInnerReferences) {
    Scene* s = engine.scenes().LoadSceneNow("Sample");
    Entity* root = s->FindRoot("Root");
    Entity* copy = engine.scenes().Clone(*root);
    ASSERT_NE(copy, nullptr);
    auto* spin = copy->GetComponent<Spinner>();
    ASSERT_NE(spin, nullptr);
    EXPECT_FLOAT_EQ(spin->speed, 2.5f);
    // The path is looked up from the copy, so a reference still aimed at the original tip would
    // fail.
    EXPECT_EQ(spin->target.Get(), copy->FindChild("Arm/Tip")) << "a reference inside the tree points into the copy";
    auto* sw = s->FindRoot("Panel")->GetComponent<Switch>();
    Entity* panelCopy = engine.scenes().Clone(*s->FindRoot("Panel"));
    EXPECT_EQ(panelCopy->GetComponent<Switch>()->partner.Get(), sw->partner.Get())
        << "a reference outside the tree keeps its target";
}

TEST_F(SceneFixture, MangledScenesNeverCrashTheLoader) {
    std::ifstream in(std::string(CORE_FIXTURES) + "/scenes/Sample.json");
    std::string original((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    ASSERT_FALSE(original.empty());
    // A fixed seed makes the run repeat the same damage, so a failing text can be reproduced.
    std::mt19937 rng(7);
    const char* junk[] = {"null", "5", "\"x\"", "[]", "{}", "true", "-1e9", "[1,2]", "{\"path\": 3}"};
    int loaded = 0;
    for (int i = 0; i < 300; ++i) {
        std::string text = original;
        // Replace a few values with junk of another type, or cut the text short.
        for (int k = 0; k < 3; ++k) {
            // size() - 1 relies on the text not being empty, which the assertion above makes sure
            // of at the start.
            size_t at = std::uniform_int_distribution<size_t>(0, text.size() - 1)(rng);
            size_t colon = text.find(':', at);
            if (colon == std::string::npos) continue;
            // The value is taken to end at the first comma or closing bracket. For a list that is
            // inside it: replacing the value of "axis": [0, 1, 0] with 5 leaves "axis":5, 1, 0],
            // which no longer parses. Damage to both syntax and types is wanted.
            size_t end = text.find_first_of(",}]", colon + 1);
            if (end == std::string::npos) continue;
            text.replace(colon + 1, end - colon - 1, junk[rng() % std::size(junk)]);
        }
        // One text in ten is cut at a random length, which may be zero or the full length.
        if (i % 10 == 0) text.resize(std::uniform_int_distribution<size_t>(0, text.size())(rng));
        Scene* s = nullptr;
        EXPECT_NO_THROW(s = engine.scenes().LoadSceneText("Mangled", text, LoadSceneMode::Single)) << text;
        loaded += s != nullptr;
        // Running a frame exercises whatever was loaded, so half-filled components must survive
        // their hooks too.
        engine.Frame(1 / 60.f);
    }
    // Guards against a loader that passes by rejecting everything.
    EXPECT_GT(loaded, 30) << "copies whose syntax survived still load what they can";
}

namespace {
// Joins the issues into one text for the failure messages, so a failed check shows what was
// reported instead.
std::string AllText(const std::vector<LoadIssue>& issues) {
    std::string s;
    for (auto& i : issues)
        s += i.ToText() + "\n";
    return s;
}
std::string LogText(const LogCapture& log) {
    std::string s;
    for (auto& e : log.Entries())
        s += e.text + "\n";
    return s;
}
} // namespace

// A number that does not fit a double stops the read at its place; one that fits a double
// but not the field it is read into is that field's problem, and the rest loads.
TEST_F(SceneFixture, NumbersTooLargeAreReportedWithFileAndPlaceNeverThrown) {
    const std::string overflow = "{\"entities\": [\n  {\"name\": \"A\",\n   \"position\": [0, 1e400, 0]}]}";
    Scene* s = nullptr;
    EXPECT_NO_THROW(s = engine.scenes().LoadSceneText("Huge", overflow, LoadSceneMode::Single));
    EXPECT_EQ(s, nullptr);
    EXPECT_TRUE(Mentions(engine.scenes().lastIssues(), "line 3, column 20", "1e400"))
        << AllText(engine.scenes().lastIssues());

    engine.scenes().RegisterTemplateText("HugeCrate", "{\"name\": \"Crate\",\n \"layer\": -1e999}");
    // Cleared after the registration, so the error found below must come from Instantiate: the
    // text is judged when it is used.
    log.Clear();
    Entity* crate = nullptr;
    EXPECT_NO_THROW(crate = engine.scenes().Instantiate("HugeCrate"));
    EXPECT_EQ(crate, nullptr);
    EXPECT_TRUE(log.Contains("template 'HugeCrate': line 2, column 11", LogLevel::Error)) << LogText(log);

    // The largest double is about 1.8e308, so 2e308 is just past it.
    engine.scenes().RegisterAssetText("HugeRecord", "{\"type\": \"TestRecord\", \"topSpeed\": 2e308}");
    log.Clear();
    EXPECT_NO_THROW(EXPECT_EQ(engine.scenes().GetAsset("HugeRecord"), nullptr));
    EXPECT_TRUE(log.Contains("asset 'HugeRecord': line 1, column 36", LogLevel::Error)) << LogText(log);

    // Fits a double, not the field.
    struct Case {
        const char* entity;
        const char* place;
    } cases[] = {
        {R"({"name": "A", "position": [1e39, 0, 0]})", "/entities/0/position"},
        {R"({"name": "A", "scale": {"x": 1, "y": -1e300, "z": 1}})", "/entities/0/scale"},
        {R"({"name": "A", "layer": 1e10})", "/entities/0/layer"},
        {R"({"name": "A", "components": [{"type": "Spinner", "speed": 1e300}]})",
         "/entities/0/components/0/speed"},
        {R"({"name": "A", "components": [{"type": "Spinner", "mode": 4294967296}]})",
         "/entities/0/components/0/mode"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.entity);
        Scene* scene = nullptr;
        EXPECT_NO_THROW(
            scene = engine.scenes().LoadSceneText("Wide", std::string("{\"entities\": [") + c.entity + "]}",
                                                  LoadSceneMode::Single));
        ASSERT_NE(scene, nullptr);
        // Place and reason must stand in one issue, so a complaint about some other field does not
        // count.
        EXPECT_TRUE(Mentions(scene->issues(), c.place, "out of range")) << AllText(scene->issues());
        ASSERT_NE(scene->FindRoot("A"), nullptr) << "the entity still loads";
        Vec3 p = scene->FindRoot("A")->transform().position();
        // An out-of-range number must not reach the transform as infinity, which would spread
        // through later position arithmetic.
        EXPECT_TRUE(std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z));
    }
}

// The build list is read when the engine starts.
// What a template's root says about itself, read without building it: its tag and the types
// of its components; gone with a new text, none for a missing or broken template.
TEST_F(SceneFixture, ATemplateSummaryGivesTheRootsTagAndComponentTypes) {
    // The child has a tag of its own to show that only the root is summarised, and the
    // unregistered type must not stop the rest from being read.
    engine.scenes().RegisterTemplateText("Shell", R"({"name": "Shell", "tag": "Ammo",
        "components": [{"type": "Spinner"}, {"type": "NoSuchType"}], "children": [{"name": "Fuse", "tag": "Other"}]})");
    const TemplateSummary* s = engine.scenes().SummarizeTemplate("Shell");
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->tag, "Ammo");
    ASSERT_EQ(s->rootComponents.size(), 1u) << "types nobody registered are left out";
    EXPECT_TRUE(s->RootHas(Spinner::StaticType()));
    EXPECT_TRUE(s->RootHas(Component::StaticType())) << "a base type counts";
    EXPECT_FALSE(s->RootHas(Transform::StaticType()));
    // The same address comes back, so the summary is kept between calls and also shared with the
    // free function.
    EXPECT_EQ(Summarize(TemplateRef{"Shell"}), s);

    engine.scenes().RegisterTemplateText("Shell", R"({"name": "Shell"})");
    // Asked for again because registering a new text replaces the summary; the pointer from before
    // is not used any more.
    s = engine.scenes().SummarizeTemplate("Shell");
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->tag, "Untagged") << "the new text counts";
    EXPECT_TRUE(s->rootComponents.empty());

    engine.scenes().RegisterTemplateText("Cracked", "{\"name\": ");
    EXPECT_EQ(engine.scenes().SummarizeTemplate("Cracked"), nullptr);
    EXPECT_EQ(engine.scenes().SummarizeTemplate("Missing"), nullptr);
    // An empty reference is treated like a missing template.
    EXPECT_EQ(Summarize(TemplateRef{}), nullptr);
}

TEST(BuildList, ANumberTooLargeIsReportedNotThrown) {
    std::string tmpl = (std::filesystem::temp_directory_path() / "vel-build-XXXXXX").string();
    // mkdtemp writes the final name over the X characters in place, so tmpl holds the real path
    // from here on.
    ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
    std::filesystem::create_directories(tmpl + "/scenes");
    // The stream is a temporary that closes at the end of the statement, so the file is complete
    // before the engine reads it.
    std::ofstream(tmpl + "/scenes/build.json") << "[\"Startup\",\n 1e400]\n";
    Log::SetConsoleEnabled(false);
    // Must exist before the engine, since the build list is read in its constructor.
    LogCapture log;
    EngineConfig cfg;
    cfg.contentRoot = tmpl;
    // Held by pointer so that the construction can stand inside the no-throw check and the engine
    // still be there afterwards.
    std::unique_ptr<Engine> engine;
    EXPECT_NO_THROW(engine = std::make_unique<Engine>(cfg));
    EXPECT_TRUE(log.Contains("build.json: line 2, column 2", LogLevel::Error)) << LogText(log);
    // The engine goes first, so its content folder is not removed while it is still running.
    engine.reset();
    Log::SetConsoleEnabled(true);
    std::filesystem::remove_all(tmpl);
}
