#pragma once
// Engine: the frame loop, component lifecycle, routines, delayed calls, deferred
// destruction and the scene manager.
//
// One frame, in this order:
//   1. time advances (scaled by the time scale)
//   2. input                                       (modules: OnInput)
//   3. pending Start hooks
//   4. physics steps while the fixed-step accumulator allows; each step:
//        FixedUpdate hooks, simulation, contacts and triggers (modules)
//   5. pending Start hooks, then Update hooks
//   6. routines waiting for the next frame, seconds, real seconds or a condition
//   7. delayed calls (Invoke, InvokeRepeating)
//   8. LateUpdate hooks
//   9. rendering (modules: OnRender), then the immediate-mode GUI pass
//      (modules: OnGuiBegin, OnGUI hooks, modules: OnGuiEnd)
//  10. routines waiting for the end of the frame
//  11. deferred destruction (including delayed destroys that came due)
//  12. pending scene loads and unloads advance
// FramePhase names these steps; tests record them in this order.
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <typeindex>
#include <unordered_map>
#include <vector>

#include "platform/core/Entity.h"
#include "platform/core/Routine.h"

namespace vel {

class SceneManager;
class Scene;

enum class FramePhase {
    Time, Input, StartBeforePhysics, FixedUpdate, PhysicsSimulate, PhysicsContacts, Start, Update,
    Routines, DelayedCalls, LateUpdate, Render, Gui, EndOfFrameRoutines, Destruction, SceneLoading
};
const char* ToString(FramePhase p);

// Engine facilities outside core (physics, rendering, input, audio, network) plug in here.
class EngineModule {
public:
    virtual ~EngineModule() = default;
    virtual void OnInput() {}
    virtual void OnPhysicsSimulate(float fixedDt) {}
    virtual void OnPhysicsContacts() {}
    virtual void OnAfterPhysics() {}
    virtual void OnRender() {}
    virtual void OnGuiBegin() {}
    virtual void OnGuiEnd() {}
    virtual void OnEndOfFrame() {}
    // A scene was unloaded or the engine shuts down; drop anything cached for it.
    virtual void OnShutdown() {}
};

// Where the content folder was found, and where the search looked.
struct ContentLocation {
    std::string root;                // "content" (relative) when nothing was found
    bool found = false;              // the folder holds scenes/
    std::vector<std::string> looked; // every folder tried, in order
    // "no content folder: looked in ..." with the ways to name one; empty when found.
    std::string Problem() const;
};

// The content folder: `configured` when given, else $VELTRANE_CONTENT when set (either is
// used as given, found or not), else content/ next to the executable or in a folder above
// it, else <prefix>/share/veltrane/content for an executable installed in <prefix>/bin.
ContentLocation FindContent(const std::string& configured);

struct EngineConfig {
    float fixedDeltaTime = 0.02f;  // 50 Hz physics
    float maximumDeltaTime = 1.f / 3.f;
    std::string contentRoot;       // empty: see FindContent
    bool headless = true;
    // Options the player gave at launch (for example "aircraft"), for game code to honour.
    std::map<std::string, std::string> launchOptions;
};

class Engine {
public:
    explicit Engine(EngineConfig config = {});
    ~Engine();
    Engine(const Engine&) = delete;
    Engine& operator=(const Engine&) = delete;

    // The engine that game code talks to through the static facades (Time, Entity::Create ...).
    static Engine* Current();

    const EngineConfig& config() const { return config_; }
    SceneManager& scenes() { return *scenes_; }
    const std::string& contentRoot() const { return content_.root; }
    const ContentLocation& content() const { return content_; }

    void AddModule(EngineModule* module);
    void RemoveModule(EngineModule* module);
    // The first module of a type; looked up once per type until the modules change.
    template <class T> T* FindModule() const {
        static const size_t slot = NewModuleSlot();
        if (slot < moduleCache_.size() && moduleCache_[slot].generation == modulesGeneration_)
            return static_cast<T*>(moduleCache_[slot].module);
        T* found = nullptr;
        for (auto* m : modules_)
            if ((found = dynamic_cast<T*>(m))) break;
        if (slot >= moduleCache_.size()) moduleCache_.resize(slot + 1);
        moduleCache_[slot] = {found, modulesGeneration_};
        return found;
    }

    // A failure the game cannot run past, such as a scene the start-up needs that did not load.
    // The runners end a headless run with it and show it in the window. The first one stays.
    void ReportFatalError(const std::string& text);
    const std::string& fatalError() const { return fatalError_; }

    // Runs one frame with the given unscaled frame time.
    void Frame(float unscaledDt);
    void RunFrames(int count, float dt) {
        for (int i = 0; i < count; ++i) Frame(dt);
    }
    // Observes the frame steps as they happen (tests pin down the order with it).
    std::function<void(FramePhase)> phaseObserver;

    bool inFrame() const { return inFrame_; }
    // The number of the frame running now, or of the last one between frames.
    long long currentFrame() const { return inFrame_ ? time_.frameCount : time_.frameCount - 1; }

    // Time state (read through Time::).
    struct TimeState {
        float deltaTime = 0, unscaledDeltaTime = 0, fixedDeltaTime = 0.02f, timeScale = 1;
        double time = 0, unscaledTime = 0, fixedTime = 0, realtime = 0, levelLoadTime = 0;
        long long frameCount = 0;
        double fixedAccumulator = 0;
        bool inFixedStep = false;
    };
    TimeState& time() { return time_; }
    // Real time: when set, Frame() advances real time by this clock instead of the frame time.
    std::function<double()> realClock;

    // Counts changes to the tree and its components (created, destroyed, moved, switched on or
    // off, retagged), so what is worked out from it can tell whether it still holds.
    uint64_t structureVersion() const { return structureVersion_; }
    void NoteStructureChange() { ++structureVersion_; }
    // The same, for a change at one entity: it and those above it take the new version as their
    // treeVersion, so what is worked out from one tree can ignore changes elsewhere.
    void NoteStructureChange(Entity& at);

    // Lifecycle plumbing used by entities, components and the scene loader.
    void BringToLife(Entity& root);               // Awake/OnEnable a freshly built tree
    void OnComponentAdded(Component& c);
    void OnActiveChanged(Entity& e, bool nowActive);
    void OnEnabledChanged(Component& c, bool nowEnabled);
    void RequestDestroy(Object& o, float delay);
    // A component freed while still listed (its engine shutting down): drops it from the lists.
    void Forget(Component& c);
    void DestroyImmediate(Entity& e);            // runs the hooks and frees now (scene unload, shutdown)
    void FlushDestroyed();

    // Routines and delayed calls.
    RoutineId StartRoutine(Component& owner, Routine r);
    void StopRoutine(RoutineId id);
    void StopRoutinesOf(const Component& owner);
    int RunningRoutineCount() const;
    void AddDelayedCall(Component& owner, std::string op, float delay, float period, bool realtime);
    void CancelDelayedCalls(const Component& owner, const std::string* op);
    bool HasDelayedCall(const Component& owner, const std::string& op) const;

    // Scene-wide singletons (Singleton.h) keep their instance here, one slot per type and
    // engine, so two engines in one process never share one.
    Ref<Object>& singletonSlot(std::type_index type) { return singletons_[type]; }
    Object* singleton(std::type_index type) const {
        auto it = singletons_.find(type);
        return it == singletons_.end() ? nullptr : it->second.Get();
    }

    // State a facility keeps per engine without being a module (the state machines' global
    // variables): made on first use, gone with the engine.
    template <class T> T& Service() {
        auto& slot = services_[std::type_index(typeid(T))];
        if (!slot) slot = std::make_shared<T>();
        return *static_cast<T*>(slot.get());
    }

private:
    struct RoutineEntry;
    struct DelayedCall;
    struct PendingDestroy {
        Ref<Object> object;
        double due;
    };
    void Phase(FramePhase p) {
        if (phaseObserver) phaseObserver(p);
    }
    void RunStarts();
    enum Hook { kUpdate, kLateUpdate, kFixedUpdate, kOnGUI, kHookCount };
    template <class F> void ForEachLive(Hook hook, F&& f);
    void Register(Component& c);
    void ListForStart(Component& c); // into the list of components waiting for their Start
    void ResumeRoutines(bool endOfFrame);
    bool ResumeEntry(RoutineEntry& e);
    void RunDelayedCalls();
    void MarkDestroyedTree(Entity& e);
    void RunDisableDestroyHooks(Entity& e);
    void DisableComponent(Component& c);
    void EnableComponent(Component& c);
    void Unregister(Component& c);

    EngineConfig config_;
    ContentLocation content_;
    TimeState time_;
    std::unique_ptr<SceneManager> scenes_;
    std::vector<EngineModule*> modules_;
    static size_t NewModuleSlot();
    struct CachedModule {
        EngineModule* module = nullptr;
        uint64_t generation = 0;
    };
    mutable std::vector<CachedModule> moduleCache_; // by the slot of each type looked up
    uint64_t modulesGeneration_ = 1;
    // Live non-transform components in creation order: per hook the ones whose class has it, and
    // the ones not yet started. Removed ones leave null slots, compacted from time to time.
    // A hook's list also keeps the slots of its switched-on components (in order), so a frame
    // walks those and passes over pooled and hidden ones without touching them.
    struct ComponentList {
        std::vector<Component*> items;
        size_t holes = 0;
        std::vector<int> on;    // ascending slots in items of components between OnEnable and OnDisable
        uint64_t onVersion = 0; // counts changes to `on`, so a walk finds its place again
    };
    void ListSwitchedOn(Component& c, bool on); // adds its slots to the hooks' `on` lists, or takes them out
    ComponentList hooks_[kHookCount];
    ComponentList pendingStart_;
    std::vector<std::unique_ptr<RoutineEntry>> routines_;
    uint64_t nextRoutineId_ = 1;
    std::vector<DelayedCall> delayed_;
    std::vector<PendingDestroy> pendingDestroy_;
    struct QueuedDestroy {
        Object* object;
        std::shared_ptr<ObjectHandle> handle; // tells whether a scene unload freed it meanwhile
    };
    std::vector<QueuedDestroy> destroyQueue_; // already marked, freed at the end of the frame
    std::unordered_map<std::type_index, Ref<Object>> singletons_;
    std::unordered_map<std::type_index, std::shared_ptr<void>> services_;
    bool inFrame_ = false;
    uint64_t structureVersion_ = 1;
    std::string fatalError_;
    Engine* previous_ = nullptr;
};

// Makes an engine the current one while it lives, for work on that engine outside its
// frames when several engines share a process (a network client per engine in tests).
class EngineScope {
public:
    explicit EngineScope(Engine& engine);
    ~EngineScope();
    EngineScope(const EngineScope&) = delete;
    EngineScope& operator=(const EngineScope&) = delete;

private:
    Engine* saved_;
};

} // namespace vel
