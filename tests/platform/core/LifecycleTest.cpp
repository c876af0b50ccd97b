/*
 * Checks the order in which an engine frame drives component hooks, and what creation, activation,
 * destruction and singletons do around it. Small components write their hooks into one shared log,
 * a probe module adds the physics and render steps, and the tests compare that log, or counters on
 * the components, with exact expected values. Because the log is shared by the whole file, a test
 * clears it just before the stretch it wants to judge. Creating an Engine makes it current, and
 * the entities a test creates afterwards belong to it, so the engine comes first.
 */
#include <gtest/gtest.h>

#include "platform/core/Engine.h"
#include "platform/core/Reflect.h"
#include "platform/core/Singleton.h"
#include "platform/core/Time.h"

using namespace vel;

namespace {
// Order is the point here: hooks of different components and modules land in one list, so a single
// comparison checks how they interleave. Nothing empties it between tests.
std::vector<std::string> g_log;
}

namespace vel {
// Writes every hook it receives into g_log, prefixed with its name.
class Recorder : public Component {
    VEL_OBJECT(Recorder, Component)
public:
    void Awake() override { Note("Awake"); }
    void OnEnable() override { Note("OnEnable"); }
    void Start() override {
        Note("Start");
        // Both routines run at once up to their first co_await and log nothing until they are
        // resumed. Started in frame 0, WaitEnd already logs at the end of that frame, while
        // WaitFrame logs first in frame 1.
        StartRoutine(WaitFrame());
        StartRoutine(WaitEnd());
        // A delay of zero still goes through the delayed calls of the frame: Ping runs after
        // Update and before LateUpdate, not inside Start.
        Invoke("Ping", 0.f);
    }
    void FixedUpdate() override { Note("FixedUpdate"); }
    void Update() override { Note("Update"); }
    void LateUpdate() override { Note("LateUpdate"); }
    void OnGUI() override { Note("OnGUI"); }
    void OnDisable() override { Note("OnDisable"); }
    void OnDestroy() override { Note("OnDestroy"); }
    void Ping() { Note("Invoke"); }
    // Has no exit of its own; it lasts until its component is deactivated or destroyed.
    Routine WaitFrame() {
        for (;;) {
            co_await NextFrame();
            Note("Routine");
        }
    }
    Routine WaitEnd() {
        for (;;) {
            co_await EndOfFrame();
            Note("EndOfFrame");
        }
    }
    // Entity name first, so Update on entity A gives "A:Update" and several recorders can share
    // the log.
    void Note(const char* what) { g_log.push_back(entity().Name() + ":" + what); }
};

// A component that keeps a Ref to a partner and reads it in a later hook.
class Watcher : public Component {
    VEL_OBJECT(Watcher, Component)
public:
    Ref<Component> partner;
    bool sawNullInLateUpdate = false;
    bool destroyInUpdate = false;
    void Update() override {
        // The null test keeps later frames harmless: once the partner is destroyed the Ref reads
        // false and Destroy is not called again.
        if (destroyInUpdate && partner) Destroy(partner.Get());
    }
    // Overwritten on every LateUpdate, so the flag tells about the latest frame only.
    void LateUpdate() override { sawNullInLateUpdate = !partner; }
};

class Manager : public Component {
    VEL_OBJECT(Manager, Component)
public:
    static Manager* instance() { return SingletonSlot<Manager>::Instance(); }
    // Claiming in Awake means the slot is decided by the time AddComponent returns on an active
    // entity. A later claimant loses: its component is destroyed while the first stays in the
    // slot.
    void Awake() override { SingletonSlot<Manager>::Claim(this); }
};

// An engine module that records where the physics and render steps fall.
struct ProbeModule : EngineModule {
    void OnInput() override { g_log.push_back("module:Input"); }
    void OnPhysicsSimulate(float) override { g_log.push_back("module:Simulate"); }
    void OnPhysicsContacts() override { g_log.push_back("module:Contacts"); }
    void OnRender() override { g_log.push_back("module:Render"); }
};

// Hooks reached through a base class, declared in a derived one, or kept private.
class Ticker : public Component {
    VEL_OBJECT(Ticker, Component)
public:
    int updates = 0;
    void Update() override { ++updates; }
};
// Overrides LateUpdate alone and inherits Update, so an engine that looked for hooks only in the
// most derived class would miss its updates.
class LateTicker : public Ticker {
    VEL_OBJECT(LateTicker, Ticker)
public:
    int lateUpdates = 0;
    void LateUpdate() override { ++lateUpdates; }
};
// C++ lets a virtual function be overridden as private and still be called through the base class,
// so access must not decide whether a hook is found.
class PrivateTicker : public Component {
    VEL_OBJECT(PrivateTicker, Component)
public:
    int fixedUpdates = 0, guis = 0;

private:
    void FixedUpdate() override { ++fixedUpdates; }
    void OnGUI() override { ++guis; }
};

// Notes its updates in g_log and, in its own Update, switches others on and off.
class Switcher : public Component {
    VEL_OBJECT(Switcher, Component)
public:
    // Raw pointers: the components listed must still exist when this one next updates.
    std::vector<Component*> switchOn, switchOff;
    void Update() override {
        // Logged before the switching, so the log shows the position of this component in the walk
        // whatever it then changes.
        g_log.push_back(entity().Name());
        for (Component* c : switchOn) c->SetEnabled(true);
        for (Component* c : switchOff) c->SetEnabled(false);
        // Makes each request act once; left filled, the lists would force the same states again in
        // every later frame.
        switchOn.clear();
        switchOff.clear();
    }
};

// Invoke finds its target by the registered name, so Start depends on this "Ping" entry. The empty
// bodies below register a type with no further fields or operations.
VEL_REGISTER(Recorder) { t.Operation("Ping", &Recorder::Ping); }
VEL_REGISTER(Switcher) {}
VEL_REGISTER(Ticker) {}
VEL_REGISTER(LateTicker) {}
VEL_REGISTER(PrivateTicker) {}
VEL_REGISTER(Watcher) {}
VEL_REGISTER(Manager) {}
} // namespace vel

TEST(Lifecycle, FrameRunsInTheDocumentedOrder) {
    g_log.clear();
    EngineConfig cfg;
    // As long as the frames passed below, so each frame takes exactly one physics step and the
    // expected lists hold one FixedUpdate.
    cfg.fixedDeltaTime = 0.02f;
    Engine engine(cfg);
    ProbeModule probe;
    engine.AddModule(&probe);
    Entity* e = Entity::Create("A");
    e->AddComponent<Recorder>();
    // Awake and OnEnable run inside AddComponent, before any frame; Start waits for the first
    // frame.
    EXPECT_EQ(g_log, (std::vector<std::string>{"A:Awake", "A:OnEnable"}));

    g_log.clear();
    engine.Frame(0.02f); // frame 0: one physics step; Start runs first
    std::vector<std::string> first{"module:Input", "A:Start",  "A:FixedUpdate", "module:Simulate",
                                   "module:Contacts", "A:Update", "A:Invoke",    "A:LateUpdate",
                                   "module:Render", "A:OnGUI",  "A:EndOfFrame"};
    EXPECT_EQ(g_log, first);

    g_log.clear();
    engine.Frame(0.02f); // frame 1: the NextFrame routine resumes after Update, before LateUpdate
    std::vector<std::string> second{"module:Input", "A:FixedUpdate", "module:Simulate", "module:Contacts",
                                    "A:Update",     "A:Routine",     "A:LateUpdate",    "module:Render",
                                    "A:OnGUI",      "A:EndOfFrame"};
    // Start and the delayed call are absent now because both happen once, while the two endless
    // routines log again in each frame.
    EXPECT_EQ(g_log, second);

    g_log.clear();
    // Called between frames, after the log is cleared. The hooks showing up behind "module:Render"
    // prove that Destroy itself ran none of them.
    Destroy(e);
    engine.Frame(0.02f);
    EXPECT_EQ(g_log, (std::vector<std::string>{"module:Input", "module:Simulate", "module:Contacts", "module:Render",
                                               "A:OnDisable", "A:OnDestroy"}))
        << "a destroyed entity gets no more hooks, and its disable and destroy hooks run at the end of the frame";
}

TEST(Lifecycle, PhaseObserverListsEveryStepInOrder) {
    Engine engine;
    std::vector<FramePhase> phases;
    engine.phaseObserver = [&](FramePhase p) { phases.push_back(p); };
    // One frame of 0.02 s equals the default step of 50 Hz, so the three physics phases appear
    // once each. The engine holds no entities, yet every phase is still reported.
    engine.Frame(0.02f);
    // Starting has two places: before the physics steps, so that a component has started before
    // its first FixedUpdate, and again ahead of Update.
    std::vector<FramePhase> expected{FramePhase::Time,         FramePhase::Input,        FramePhase::StartBeforePhysics,
                                     FramePhase::FixedUpdate,  FramePhase::PhysicsSimulate,
                                     FramePhase::PhysicsContacts, FramePhase::Start,   FramePhase::Update,
                                     FramePhase::Routines,     FramePhase::DelayedCalls, FramePhase::LateUpdate,
                                     FramePhase::Render,       FramePhase::Gui,          FramePhase::EndOfFrameRoutines,
                                     FramePhase::Destruction,  FramePhase::SceneLoading};
    EXPECT_EQ(phases, expected);
}

TEST(Lifecycle, FixedStepsFollowTheAccumulator) {
    Engine engine; // 50 Hz
    g_log.clear();
    Entity::Create("A")->AddComponent<Recorder>();
    // A frame of about 0.0167 s is shorter than a step of 0.02 s, so some frames take no step. The
    // total of 1 / 0.02 = 50 comes out only if the leftover time is carried from frame to frame.
    engine.RunFrames(60, 1.f / 60.f); // one second
    int steps = static_cast<int>(std::count(g_log.begin(), g_log.end(), "A:FixedUpdate"));
    EXPECT_EQ(steps, 50);
}

TEST(Lifecycle, DestroyedComponentRefReadsNullInLaterHooksOfTheSameFrame) {
    Engine engine;
    Entity* a = Entity::Create("A");
    auto* target = a->AddComponent<Recorder>();
    auto* w = Entity::Create("W")->AddComponent<Watcher>();
    w->partner = target;
    // A frame with nothing destroyed comes first, to show that the flag is not simply true from
    // the outset.
    engine.Frame(1 / 60.f);
    EXPECT_FALSE(w->sawNullInLateUpdate);
    w->destroyInUpdate = true;
    engine.Frame(1 / 60.f);
    // Update requested the destruction and LateUpdate of the same frame already read null, so the
    // Ref does not wait for the destruction phase at the end.
    EXPECT_TRUE(w->sawNullInLateUpdate);
    EXPECT_EQ(a->GetComponent<Recorder>(), nullptr);
    // Destroying a component leaves its entity and the other components in place.
    EXPECT_NE(a->GetComponent<Transform>(), nullptr);
}

TEST(Lifecycle, DestructionIsDeferredToTheEndOfTheFrameAndCanBeDelayed) {
    Engine engine;
    Entity* a = Entity::Create("A");
    Entity* child = Entity::Create("Child", a);
    // A Ref may be tested after its entity is gone; the raw pointers a and child must not be used
    // by then.
    Ref<Entity> ra(a), rc(child);
    Destroy(a, 0.5f);
    engine.RunFrames(29, 1 / 60.f); // time 29/60 < 0.5
    EXPECT_TRUE(ra);
    // The thirtieth frame brings the time to 30/60 = 0.5, so the delay counts as over once it is
    // reached, not only once it is passed.
    engine.RunFrames(1, 1 / 60.f);
    EXPECT_FALSE(ra);
    EXPECT_FALSE(rc) << "children go with their parent";
    EXPECT_TRUE(engine.scenes().GetActiveScene()->GetRootEntities().empty());
}

TEST(Lifecycle, ActivationRunsEnableAndDisableHooksAndAwakeOnce) {
    Engine engine;
    g_log.clear();
    Entity* parent = Entity::Create("P");
    Entity* c = Entity::Create("C", parent);
    // The parent is switched off before the component is added, so the component begins under an
    // inactive hierarchy and even Awake is held back.
    parent->SetActive(false);
    c->AddComponent<Recorder>();
    EXPECT_TRUE(g_log.empty()) << "components of inactive entities wait for activation";
    parent->SetActive(true);
    parent->SetActive(false);
    parent->SetActive(true);
    // Three switches of the parent give enable, disable, enable, but Awake only ahead of the first
    // enable.
    EXPECT_EQ(g_log, (std::vector<std::string>{"C:Awake", "C:OnEnable", "C:OnDisable", "C:OnEnable"}));
    EXPECT_TRUE(c->activeSelf());
    parent->SetActive(false);
    // activeSelf is the entity's own flag and ignores the parent; activeInHierarchy also needs the
    // ancestors to be active.
    EXPECT_TRUE(c->activeSelf());
    EXPECT_FALSE(c->activeInHierarchy());
}

// Start runs once, in the first frame the component is switched on in, however often it was
// switched off and on before: by its entity, a parent, or its own enabled flag.
TEST(Lifecycle, StartRunsOnceInTheFirstFrameTheComponentIsOnIn) {
    // All three flags must be true for the component to be on. In "off and on between frames" the
    // entity is off in frame 0 and the component in frame 1, so Start comes in frame 2.
    struct Step {
        bool parentActive, selfActive, enabled;
    };
    struct Case {
        const char* name;
        std::vector<Step> frames; // the state set before each frame
        int startFrame;           // the frame Start runs in (-1: never)
    };
    const Case cases[] = {
        {"on from the start", {{true, true, true}, {true, true, true}}, 0},
        {"disabled, then enabled", {{true, true, false}, {true, true, false}, {true, true, true}, {true, true, true}}, 2},
        {"parent off, then on", {{false, true, true}, {false, true, true}, {true, true, true}}, 2},
        {"on, off before a frame, on again", {{true, true, true}}, 0},
        {"off and on between frames", {{true, false, true}, {true, true, false}, {true, true, true}}, 2},
        {"never on", {{false, true, true}, {true, false, true}, {true, true, false}}, -1},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        // A fresh engine for each case, so no entity of an earlier case can write "C:Start" into
        // the log.
        Engine engine;
        g_log.clear();
        Entity* parent = Entity::Create("P");
        Entity* e = Entity::Create("C", parent);
        const Step& first = k.frames[0];
        // Set before the component is added, so that cases beginning inactive really add it to an
        // inactive entity; its own flag can only be set afterwards.
        parent->SetActive(first.parentActive);
        e->SetActive(first.selfActive);
        auto* r = e->AddComponent<Recorder>();
        r->SetEnabled(first.enabled);
        // The case is picked by its name, so renaming it in the table without changing this string
        // would silently drop the extra off and on.
        if (std::string(k.name) == "on, off before a frame, on again") {
            r->SetEnabled(false);
            r->SetEnabled(true);
        }
        int startedIn = -1, starts = 0;
        for (size_t f = 0; f < k.frames.size(); ++f) {
            parent->SetActive(k.frames[f].parentActive);
            e->SetActive(k.frames[f].selfActive);
            r->SetEnabled(k.frames[f].enabled);
            // Cleared after the states are set, so only what the frame itself writes is searched.
            g_log.clear();
            engine.Frame(0.02f);
            for (const std::string& line : g_log)
                if (line == "C:Start") {
                    ++starts;
                    // Keeps the first frame, while starts goes on counting, so a second Start
                    // shows up in the count and does not hide the first.
                    if (startedIn < 0) startedIn = static_cast<int>(f);
                }
        }
        EXPECT_EQ(startedIn, k.startFrame);
        EXPECT_EQ(starts, k.startFrame < 0 ? 0 : 1);
    }
}

TEST(Lifecycle, SecondSingletonDestroysItselfAndTheFirstKeepsServing) {
    Engine engine;
    Entity* first = Entity::Create("First");
    auto* m1 = first->AddComponent<Manager>();
    Entity* second = Entity::Create("Second");
    auto* m2 = second->AddComponent<Manager>();
    EXPECT_EQ(Manager::instance(), m1);
    // The losing component is destroyed in the usual deferred way, so it takes a frame before
    // GetComponent stops finding it.
    engine.Frame(1 / 60.f);
    EXPECT_EQ(second->GetComponent<Manager>(), nullptr) << "the component goes";
    EXPECT_TRUE(Ref<Entity>(second)) << "its entity stays";
    (void)m2;
    EXPECT_EQ(Manager::instance(), m1);
    Destroy(first);
    engine.Frame(1 / 60.f);
    EXPECT_EQ(Manager::instance(), nullptr) << "a destroyed instance counts as none";
    // With the slot empty again, the next component to awake can claim it.
    auto* m3 = Entity::Create("Third")->AddComponent<Manager>();
    EXPECT_EQ(Manager::instance(), m3);
}

TEST(Lifecycle, EachEngineKeepsItsOwnSingletons) {
    Engine a;
    Manager* inA = Entity::Create("Managers")->AddComponent<Manager>();
    // From here on Entity::Create and Manager::instance() work on b, although a is still alive.
    Engine b; // now the current engine
    Manager* inB = Entity::Create("Managers")->AddComponent<Manager>();
    ASSERT_NE(inA, inB);
    EXPECT_EQ(Manager::instance(), inB);
    EXPECT_EQ(inB->entity().GetComponent<Manager>(), inB) << "b's first instance is not a second one of a's";
    {
        // Makes a current until the closing brace, after which b is current again.
        EngineScope scope(a);
        EXPECT_EQ(Manager::instance(), inA);
    }
    // Running a frame makes that engine current only for the length of the frame. Without the
    // restoring, this call would leave a as the current engine.
    a.Frame(1 / 60.f);
    b.Frame(1 / 60.f);
    EXPECT_EQ(Manager::instance(), inB) << "b is current again after a's frame";
    // Declared after both engines, so it is destroyed before them when the test ends.
    EngineScope scope(a);
    EXPECT_EQ(Manager::instance(), inA);
}

TEST(Lifecycle, EachHookReachesEveryComponentWhoseClassHasItInheritedOrPrivate) {
    Engine engine;
    Entity* e = Entity::Create("Tickers");
    auto* plain = e->AddComponent<Ticker>();
    auto* late = e->AddComponent<LateTicker>();
    auto* hidden = e->AddComponent<PrivateTicker>();
    engine.RunFrames(3, 0.02f); // one physics step a frame
    EXPECT_EQ(plain->updates, 3);
    EXPECT_EQ(late->updates, 3) << "Update comes from the base class";
    EXPECT_EQ(late->lateUpdates, 3);
    EXPECT_EQ(hidden->fixedUpdates, 3);
    EXPECT_EQ(hidden->guis, 3);
    // Switched off, the hooks stop; switched on again, they resume.
    late->SetEnabled(false);
    engine.RunFrames(2, 0.02f);
    EXPECT_EQ(late->lateUpdates, 3);
    late->SetEnabled(true);
    engine.RunFrames(1, 0.02f);
    EXPECT_EQ(late->lateUpdates, 4);
}

// The update walk follows creation order while components are switched on and off under it:
// one switched on behind the walk waits for the next frame, one ahead of it is updated in its
// place, one switched off ahead of it is passed over; pooled ones switched off by the hundred
// and removed keep the order of the rest.
TEST(Lifecycle, UpdateWalkFollowsCreationOrderWhileComponentsSwitchOnAndOff) {
    Engine engine;
    std::vector<Switcher*> s;
    for (const char* name : {"A", "B", "C", "D", "E"})
        s.push_back(Entity::Create(name)->AddComponent<Switcher>());
    std::vector<Entity*> pool;
    // The 200 switched-off components lie between E and F in creation order, so F keeps its place
    // only if the walk copes with a long idle stretch.
    for (int i = 0; i < 200; ++i) {
        pool.push_back(Entity::Create("pooled"));
        pool.back()->AddComponent<Switcher>()->SetEnabled(false);
    }
    Switcher* f = Entity::Create("F")->AddComponent<Switcher>();
    engine.Frame(0.02f); // all started
    s[0]->SetEnabled(false);
    s[3]->SetEnabled(false);
    // Lets a whole frame pass with A and D off, so the next one switches on components that the
    // previous walk had already left out.
    engine.Frame(0.02f);
    g_log.clear();
    s[2]->switchOn = {s[0], s[3]}; // A is behind C, D ahead of it
    s[1]->switchOff = {s[4]};      // E is ahead of B
    engine.Frame(0.02f);
    // B runs and switches E off; C switches on A, whose turn has passed, and D, which is next; E
    // is skipped and F ends the walk.
    EXPECT_EQ(g_log, (std::vector<std::string>{"B", "C", "D", "F"}));
    g_log.clear();
    // Destroys the 100 entities at even indices. Their pointers stay in the vector and must not be
    // used after the next frame; pool[1] survives.
    for (size_t i = 0; i < pool.size(); i += 2) Destroy(pool[i]);
    engine.Frame(0.02f);
    g_log.clear();
    s[4]->SetEnabled(true);
    pool[1]->GetComponent<Switcher>()->SetEnabled(true);
    engine.Frame(0.02f);
    // A runs now that a new walk has begun, and the surviving pooled component sits between E and
    // F, where it was created.
    EXPECT_EQ(g_log, (std::vector<std::string>{"A", "B", "C", "D", "E", "pooled", "F"}));
    f->switchOff = {s[0]};
    g_log.clear();
    engine.Frame(0.02f);
    engine.Frame(0.02f);
    // F switches A off after A has had its turn, so the first frame logs seven names and the
    // second the six without A.
    EXPECT_EQ(g_log, (std::vector<std::string>{"A", "B", "C", "D", "E", "pooled", "F", "B", "C", "D", "E", "pooled", "F"}));
}
