/*
 * Runs the program one frame at a time: Frame goes through a fixed sequence of phases that call
 * component hooks, modules, routines and delayed calls, then frees destroyed objects and advances
 * scene loading. Components sit in one list per hook as raw pointers, with null for a removed one
 * and a sorted list of slots for those switched on. Destruction has two steps: RequestDestroy
 * marks and queues, and FlushDestroyed later runs the last hooks and frees. Creation, activation
 * and enabling all lead to EnableComponent, whose counterpart DisableComponent keeps OnEnable and
 * OnDisable paired.
 */
#include "platform/core/Engine.h"

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <filesystem>

#include "platform/core/Log.h"
#include "platform/core/Scene.h"
#include "platform/core/TypeInfo.h"

namespace vel {

namespace {
Engine* currentEngine = nullptr;
// Slack for time comparisons, so rounding does not push something due now into the next frame.
// With a step of 0.02 and 0.0199995 accumulated, the step still runs.
constexpr double kTimeEpsilon = 1e-6;

} // namespace

// A folder named in the configuration, or else in VELTRANE_CONTENT, is the only one tried.
// Otherwise the search climbs from the executable's folder: for /opt/game/bin/app it tries
// /opt/game/bin/content, /opt/game/content, /opt/content and /content, then
// /opt/game/share/veltrane/content.
ContentLocation FindContent(const std::string& configured) {
    namespace fs = std::filesystem;
    ContentLocation loc;
    std::error_code ec;
    auto tryDir = [&](const fs::path& dir) {
        loc.looked.push_back(dir.string());
        if (!fs::is_directory(dir / "scenes", ec)) return false;
        loc.root = dir.string();
        loc.found = true;
        return true;
    };
    // A folder the player names is the one to use, even when it turns out wrong.
    std::string named = configured;
    if (named.empty())
        if (const char* env = std::getenv("VELTRANE_CONTENT"); env && *env) named = env;
    if (!named.empty()) {
        if (!tryDir(named)) loc.root = named;
        return loc;
    }
    loc.root = "content";
    // This link exists on Linux. If it cannot be read, `looked` stays empty, which Problem reports
    // in its own words, and the root stays the relative "content".
    fs::path exe = fs::read_symlink("/proc/self/exe", ec);
    if (ec || exe.empty()) return loc;
    fs::path bin = exe.parent_path();
    for (fs::path p = bin; !p.empty(); p = p.parent_path()) {
        if (tryDir(p / "content")) return loc;
        // The parent of the root path is the root itself, so the loop would never end without this
        // break.
        if (p == p.root_path()) break;
    }
    tryDir(bin.parent_path() / "share" / "veltrane" / "content");
    return loc;
}

std::string ContentLocation::Problem() const {
    if (found) return {};
    std::string s = "no content folder (one with a scenes folder) at ";
    for (size_t i = 0; i < looked.size(); ++i)
        s += (i ? ", " : "") + looked[i];
    if (looked.empty()) s += "any place: the executable's own folder is unknown";
    return s + "; name one with --content DIR or VELTRANE_CONTENT";
}

const char* ToString(FramePhase p) {
    switch (p) {
    case FramePhase::Time: return "Time";
    case FramePhase::Input: return "Input";
    case FramePhase::StartBeforePhysics: return "StartBeforePhysics";
    case FramePhase::FixedUpdate: return "FixedUpdate";
    case FramePhase::PhysicsSimulate: return "PhysicsSimulate";
    case FramePhase::PhysicsContacts: return "PhysicsContacts";
    case FramePhase::Start: return "Start";
    case FramePhase::Update: return "Update";
    case FramePhase::Routines: return "Routines";
    case FramePhase::DelayedCalls: return "DelayedCalls";
    case FramePhase::LateUpdate: return "LateUpdate";
    case FramePhase::Render: return "Render";
    case FramePhase::Gui: return "Gui";
    case FramePhase::EndOfFrameRoutines: return "EndOfFrameRoutines";
    case FramePhase::Destruction: return "Destruction";
    case FramePhase::SceneLoading: return "SceneLoading";
    }
    return "?";
}

// One started routine. `stack` holds its coroutine and the children it is waiting on, innermost
// last. `ownerRaw` is only compared as an address, never followed. `running` keeps the frames from
// being freed while one of them is being resumed.
struct Engine::RoutineEntry {
    uint64_t id = 0;
    Ref<Component> owner;
    const Component* ownerRaw = nullptr;
    std::vector<Routine::Handle> stack;
    bool dead = false;
    bool running = false;
};

// A call waiting for its time. `due` is measured on real time or scaled time, as `realtime` says,
// and a period of 0 means it runs once. Cancelling only sets `dead`; RunDelayedCalls removes the
// entry after its loop.
struct Engine::DelayedCall {
    Ref<Component> owner;
    const Component* ownerRaw = nullptr;
    std::string op;
    double due = 0;
    float period = 0;
    bool realtime = false;
    bool dead = false;
};

Engine::Engine(EngineConfig config) : config_(std::move(config)) {
    // Engines can nest: the one that was current is remembered here and becomes current again when
    // this one is destroyed.
    previous_ = currentEngine;
    currentEngine = this;
    time_.fixedDeltaTime = config_.fixedDeltaTime;
    content_ = FindContent(config_.contentRoot);
    scenes_ = std::make_unique<SceneManager>(*this);
}

void Engine::ReportFatalError(const std::string& text) {
    Log::Error(text);
    if (fatalError_.empty()) fatalError_ = text;
}

Engine::~Engine() {
    Engine* saved = currentEngine;
    // Hooks that run during shutdown find their engine through Current, so this engine has to be
    // current until they are done.
    currentEngine = this;
    FlushDestroyed();
    scenes_->Shutdown();
    // The second flush takes whatever was queued while the scenes shut down. After it, routine
    // frames are destroyed and modules shut down while the scene manager still exists.
    FlushDestroyed();
    for (auto& e : routines_)
        for (auto h : e->stack) h.destroy();
    routines_.clear();
    for (auto* m : modules_) m->OnShutdown();
    scenes_.reset();
    currentEngine = saved == this ? previous_ : saved;
}

Engine* Engine::Current() { return currentEngine; }

EngineScope::EngineScope(Engine& engine) : saved_(currentEngine) { currentEngine = &engine; }
EngineScope::~EngineScope() { currentEngine = saved_; }

void Engine::AddModule(EngineModule* module) {
    if (module && std::find(modules_.begin(), modules_.end(), module) == modules_.end()) {
        modules_.push_back(module);
        ++modulesGeneration_;
    }
}
void Engine::RemoveModule(EngineModule* module) {
    std::erase(modules_, module);
    ++modulesGeneration_;
}

size_t Engine::NewModuleSlot() {
    static std::atomic<size_t> next{0};
    return next++;
}

// ---------------------------------------------------------------- frame

namespace {
// Drops the null slots of a list once they are many, renumbering what stays.
template <class Slot>
void Compact(std::vector<Component*>& items, size_t& holes, Slot slot) {
    // Compacts only with more than 64 holes that also fill over half of the list: 100 holes in 150
    // slots are dropped, 100 in 200 are kept. Slots change here, so this must not run while the
    // list is being walked.
    if (holes <= 64 || holes * 2 <= items.size()) return;
    std::erase(items, nullptr);
    for (size_t i = 0; i < items.size(); ++i) slot(*items[i]) = static_cast<int>(i);
    holes = 0;
}
} // namespace

// Calls `f` on the live components of one hook list in slot order. The hooks called may add,
// remove, enable or disable components, so the lists are read again at each step and nothing is
// erased until the walk is over.
template <class F>
void Engine::ForEachLive(Hook hook, F&& f) {
    ComponentList& list = hooks_[hook];
    // Components listed while the walk runs wait for the next frame, as do those switched on
    // behind it; those switched on ahead of it are called in their place.
    const int n = static_cast<int>(list.items.size());
    const std::vector<int>& on = list.on;
    uint64_t version = list.onVersion;
    int last = -1;
    for (size_t k = 0;; ++k) {
        if (list.onVersion != version) {
            version = list.onVersion;
            // The switched-on list has changed, so `k` may point elsewhere; carry on with the
            // first slot above the last one visited. If slot 5 of {2, 5, 9} switches on slot 3,
            // the list becomes {2, 3, 5, 9} and the walk goes on at 9, neither repeating 5 nor
            // going back to 3.
            k = static_cast<size_t>(std::upper_bound(on.begin(), on.end(), last) - on.begin());
        }
        if (k >= on.size() || on[k] >= n) break;
        last = on[k];
        Component* c = list.items[static_cast<size_t>(last)];
        // IsActiveAndEnabled, spelt out so the walk makes no call for it.
        if (!c || !c->enableNotified_ || c->IsDestroyed() || !c->awoken_ || !c->started_ || !c->enabled_ ||
            !c->entity_->activeInHierarchy())
            continue;
        f(*c);
    }
    const size_t holesBefore = list.holes;
    Compact(list.items, list.holes, [hook](Component& c) -> int& { return c.hookSlots_[hook]; });
    if (list.holes != holesBefore) {
        // Renumbered: list the switched-on ones again under their new slots.
        list.on.clear();
        for (size_t i = 0; i < list.items.size(); ++i)
            if (list.items[i]->enableNotified_) list.on.push_back(static_cast<int>(i));
        ++list.onVersion;
    }
}

// Brings the sorted slot lists in line with the component's state. A slot of -1 means it is not in
// that hook's list. Repeating a call changes nothing, so Register and EnableComponent may both
// make it in either order.
void Engine::ListSwitchedOn(Component& c, bool on) {
    for (int h = 0; h < kHookCount; ++h) {
        const int slot = c.hookSlots_[h];
        if (slot < 0) continue;
        std::vector<int>& slots = hooks_[h].on;
        auto it = std::lower_bound(slots.begin(), slots.end(), slot);
        const bool listed = it != slots.end() && *it == slot;
        if (listed == on) continue;
        if (on) slots.insert(it, slot);
        else slots.erase(it);
        ++hooks_[h].onVersion;
    }
}

void Engine::RunStarts() {
    // Start may create components that also need their Start before the next update.
    std::vector<Component*>& items = pendingStart_.items;
    // The size is read on each pass, so a component listed by another's Start is started in this
    // same run.
    for (size_t i = 0; i < items.size(); ++i) {
        Component* c = items[i];
        if (!c) continue;
        if (!c->started_ && !c->IsDestroyed() && (!c->awoken_ || !c->IsActiveAndEnabled())) {
            // Switched off before it started: enabling it again lists it again. One still marked
            // enabled stays, since nothing may list it again.
            if (c->enableNotified_) continue;
            items[i] = nullptr;
            c->startSlot_ = -1;
            ++pendingStart_.holes;
            continue;
        }
        items[i] = nullptr;
        c->startSlot_ = -1;
        ++pendingStart_.holes;
        if (c->started_ || c->IsDestroyed()) continue;
        // Set before the call, because Start may switch its own component off and on again;
        // ListForStart then sees it as started and does not list it twice.
        c->started_ = true;
        c->Start();
    }
    Compact(items, pendingStart_.holes, [](Component& c) -> int& { return c.startSlot_; });
}

void Engine::Register(Component& c) {
    if (c.registered_) return;
    c.registered_ = true;
    // An object of a class the registry does not know by itself may override any hook.
    const TypeInfo& type = c.GetType();
    const uint32_t hooks = type.cppType() && *type.cppType() == typeid(c) ? type.hooks() : kHookAll;
    // The order must match the Hook values, since ForEachLive uses them to index both hooks_ and
    // hookSlots_.
    static constexpr uint32_t bits[kHookCount] = {kHookUpdate, kHookLateUpdate, kHookFixedUpdate, kHookOnGUI};
    for (int h = 0; h < kHookCount; ++h)
        if (hooks & bits[h]) {
            c.hookSlots_[h] = static_cast<int>(hooks_[h].items.size());
            hooks_[h].items.push_back(&c);
        }
    if (c.enableNotified_) ListSwitchedOn(c, true);
}

void Engine::ListForStart(Component& c) {
    // Leaves out components that have started, are already waiting or are not registered, so each
    // has at most one place in the list.
    if (c.started_ || c.startSlot_ >= 0 || !c.registered_) return;
    c.startSlot_ = static_cast<int>(pendingStart_.items.size());
    pendingStart_.items.push_back(&c);
}

void Engine::Frame(float unscaledDt) {
    Engine* saved = currentEngine;
    currentEngine = this;
    inFrame_ = true;

    Phase(FramePhase::Time);
    float dt = std::max(0.f, unscaledDt);
    time_.unscaledDeltaTime = dt;
    // The cap applies before the time scale. With a maximum of 0.1 and a scale of 2, a frame of
    // 0.5 s gives a deltaTime of 0.2, while unscaledDeltaTime stays 0.5.
    time_.deltaTime = std::min(dt, config_.maximumDeltaTime) * time_.timeScale;
    time_.time += time_.deltaTime;
    time_.unscaledTime += dt;
    time_.realtime = realClock ? realClock() : time_.realtime + dt;

    Phase(FramePhase::Input);
    for (auto* m : modules_) m->OnInput();

    Phase(FramePhase::StartBeforePhysics);
    RunStarts();

    time_.fixedAccumulator += time_.deltaTime;
    const float fdt = time_.fixedDeltaTime;
    int steps = 0;
    // The time scale can ask for more steps than the capped frame would. With a maximum of 0.25
    // and a step of 0.125 the limit is 3; at a scale of 4 the frame brings 1.0 s, three steps use
    // 0.375, and the other 0.625 is dropped so that slow frames do not pile up work.
    const int maxSteps = std::max(1, static_cast<int>(config_.maximumDeltaTime / fdt) + 1);
    while (fdt > 0 && time_.fixedAccumulator + kTimeEpsilon >= fdt) {
        if (steps++ >= maxSteps) {
            time_.fixedAccumulator = 0;
            break;
        }
        time_.fixedAccumulator -= fdt;
        time_.fixedTime += fdt;
        time_.inFixedStep = true;
        // During a fixed step deltaTime holds the step length, so FixedUpdate code can read it as
        // usual. The frame's own value is put back before Update.
        float savedDt = time_.deltaTime;
        time_.deltaTime = fdt;
        Phase(FramePhase::FixedUpdate);
        ForEachLive(kFixedUpdate, [](Component& c) { c.FixedUpdate(); });
        Phase(FramePhase::PhysicsSimulate);
        for (auto* m : modules_) m->OnPhysicsSimulate(fdt);
        Phase(FramePhase::PhysicsContacts);
        for (auto* m : modules_) m->OnPhysicsContacts();
        time_.deltaTime = savedDt;
        time_.inFixedStep = false;
    }
    // A step taken thanks to the epsilon can leave a tiny negative remainder.
    if (time_.fixedAccumulator < 0) time_.fixedAccumulator = 0;
    for (auto* m : modules_) m->OnAfterPhysics();

    Phase(FramePhase::Start);
    RunStarts();
    Phase(FramePhase::Update);
    ForEachLive(kUpdate, [](Component& c) { c.Update(); });

    Phase(FramePhase::Routines);
    ResumeRoutines(false);

    Phase(FramePhase::DelayedCalls);
    RunDelayedCalls();

    Phase(FramePhase::LateUpdate);
    ForEachLive(kLateUpdate, [](Component& c) { c.LateUpdate(); });

    Phase(FramePhase::Render);
    for (auto* m : modules_) m->OnRender();
    Phase(FramePhase::Gui);
    for (auto* m : modules_) m->OnGuiBegin();
    ForEachLive(kOnGUI, [](Component& c) { c.OnGUI(); });
    for (auto* m : modules_) m->OnGuiEnd();

    Phase(FramePhase::EndOfFrameRoutines);
    ResumeRoutines(true);
    for (auto* m : modules_) m->OnEndOfFrame();

    Phase(FramePhase::Destruction);
    // Delayed destroys that are due are moved to the queue that is flushed just below. Erasing
    // brings the next entry to index `i`, so `i` only advances past an entry that stays. The
    // object is read out first because erasing invalidates `p`.
    for (size_t i = 0; i < pendingDestroy_.size();) {
        auto& p = pendingDestroy_[i];
        if (!p.object) {
            pendingDestroy_.erase(pendingDestroy_.begin() + i);
        } else if (time_.time + kTimeEpsilon >= p.due) {
            Object* o = p.object.Get();
            pendingDestroy_.erase(pendingDestroy_.begin() + i);
            RequestDestroy(*o, 0.f);
        } else {
            ++i;
        }
    }
    FlushDestroyed();

    Phase(FramePhase::SceneLoading);
    scenes_->Advance();

    ++time_.frameCount;
    inFrame_ = false;
    currentEngine = saved;
}

// ---------------------------------------------------------------- lifecycle

void Engine::EnableComponent(Component& c) {
    // This flag, and its mirror in DisableComponent, make repeated calls harmless, so OnEnable and
    // OnDisable strictly alternate. It is set before the hook runs, so a hook that comes back here
    // returns at once.
    if (c.enableNotified_) return;
    c.enableNotified_ = true;
    ListSwitchedOn(c, true);
    // Only what is switched on waits for its Start: pooled and hidden objects cost no frame time.
    ListForStart(c);
    c.OnEnable();
}

void Engine::DisableComponent(Component& c) {
    if (!c.enableNotified_) return;
    c.enableNotified_ = false;
    ListSwitchedOn(c, false);
    c.OnDisable();
}

void Engine::NoteStructureChange(Entity& at) {
    ++structureVersion_;
    // Stamping the ancestors too means an entity's treeVersion_ changes whenever something is
    // noted anywhere below it.
    for (Entity* e = &at; e; e = e->parent_) e->treeVersion_ = structureVersion_;
}

void Engine::OnComponentAdded(Component& c) {
    NoteStructureChange(c.entity());
    if (&c == &c.entity().transform()) return;
    Register(c);
    Entity& e = c.entity();
    // An entity not yet brought to life, or inactive, gets no hooks now; BringToLife or
    // OnActiveChanged calls Awake on its components later.
    if (!e.awoken_ || !e.activeInHierarchy()) return;
    c.awoken_ = true;
    c.Awake();
    // Awake may have destroyed or disabled the component, or deactivated its entity, so all three
    // are checked again.
    if (!c.IsDestroyed() && c.enabled_ && e.activeInHierarchy()) EnableComponent(c);
}

void Engine::BringToLife(Entity& root) {
    NoteStructureChange(root);
    std::vector<Entity*> order;
    std::vector<Entity*> stack{&root};
    while (!stack.empty()) {
        Entity* e = stack.back();
        stack.pop_back();
        e->awoken_ = true;
        order.push_back(e);
        // Pushed in reverse so that the first child is popped first: parents come before children,
        // and siblings keep their order.
        for (auto it = e->children_.rbegin(); it != e->children_.rend(); ++it) stack.push_back(it->get());
    }
    // Register everything first, so Awake hooks can find any component of the tree.
    for (Entity* e : order)
        for (auto& c : e->components_)
            if (c.get() != e->transform_) Register(*c);
    for (Entity* e : order) {
        if (e->IsDestroyed() || !e->activeInHierarchy()) continue;
        // Walked by index because Awake may add components and so move the vector's storage. Those
        // added here have usually been woken by OnComponentAdded and are then skipped.
        for (size_t i = 0; i < e->components_.size(); ++i) {
            Component* c = e->components_[i].get();
            if (c == e->transform_ || c->awoken_ || c->IsDestroyed()) continue;
            c->awoken_ = true;
            c->Awake();
            if (!c->IsDestroyed() && c->enabled_ && e->activeInHierarchy()) EnableComponent(*c);
        }
    }
}

void Engine::OnActiveChanged(Entity& root, bool nowActive) {
    NoteStructureChange(root);
    std::vector<Entity*> order;
    std::vector<Entity*> stack{&root};
    while (!stack.empty()) {
        Entity* e = stack.back();
        stack.pop_back();
        if (e != &root && !e->activeSelf_) continue; // its state does not change
        order.push_back(e);
        for (auto it = e->children_.rbegin(); it != e->children_.rend(); ++it) stack.push_back(it->get());
    }
    for (Entity* e : order) {
        for (size_t i = 0; i < e->components_.size(); ++i) {
            Component* c = e->components_[i].get();
            if (c == e->transform_ || c->IsDestroyed()) continue;
            if (nowActive) {
                if (!e->activeInHierarchy()) break; // a hook switched it off again
                if (!c->awoken_) {
                    c->awoken_ = true;
                    c->Awake();
                }
                if (!c->IsDestroyed() && c->enabled_ && e->activeInHierarchy()) EnableComponent(*c);
            } else {
                DisableComponent(*c);
                // Deactivating an entity stops its routines, whereas disabling a single component
                // through OnEnabledChanged leaves them running.
                StopRoutinesOf(*c);
            }
        }
    }
}

void Engine::OnEnabledChanged(Component& c, bool nowEnabled) {
    NoteStructureChange(c.entity());
    // While the entity is inactive only the flag changes; OnActiveChanged reads it when the entity
    // is switched on.
    if (!c.entity().awoken_ || c.IsDestroyed() || !c.entity().activeInHierarchy()) return;
    if (nowEnabled) {
        if (!c.awoken_) {
            c.awoken_ = true;
            c.Awake();
        }
        EnableComponent(c);
    } else {
        DisableComponent(c);
    }
}

// Marks the whole tree at once, so IsDestroyed is true for all of it straight away, although hooks
// and freeing wait for the flush.
void Engine::MarkDestroyedTree(Entity& e) {
    for (auto& c : e.children_) MarkDestroyedTree(*c);
    for (auto& c : e.components_) c->MarkDestroyed();
    e.MarkDestroyed();
}

void Engine::RequestDestroy(Object& o, float delay) {
    if (auto* e = dynamic_cast<Entity*>(&o)) NoteStructureChange(*e);
    else if (auto* c = dynamic_cast<Component*>(&o)) NoteStructureChange(c->entity());
    else ++structureVersion_;
    if (o.IsDestroyed()) return;
    // A delayed destroy leaves the object alive and unmarked until Frame finds it due on scaled
    // time.
    if (delay > 0) {
        pendingDestroy_.push_back({Ref<Object>(&o), time_.time + delay});
        return;
    }
    if (auto* e = dynamic_cast<Entity*>(&o)) {
        MarkDestroyedTree(*e);
    } else if (auto* t = dynamic_cast<Transform*>(&o)) {
        Log::Error("A transform cannot be destroyed on its own; destroy its entity", &t->entity());
        return;
    } else {
        o.MarkDestroyed();
    }
    // The handle goes along with the pointer so that FlushDestroyed can tell whether the object
    // has been freed without touching it.
    destroyQueue_.push_back({&o, o.Handle()});
}

void Engine::Unregister(Component& c) {
    StopRoutinesOf(c);
    CancelDelayedCalls(c, nullptr);
    Forget(c);
}

void Engine::Forget(Component& c) {
    // Has to come first, because it finds the entries through hookSlots_, which the drops below
    // reset to -1.
    ListSwitchedOn(c, false);
    auto drop = [&c](ComponentList& list, int& slot) {
        if (slot >= 0 && slot < static_cast<int>(list.items.size()) && list.items[slot] == &c) {
            // The slot is emptied rather than erased, since a walk may be under way and other
            // components keep their slot numbers.
            list.items[slot] = nullptr;
            ++list.holes;
        }
        slot = -1;
    };
    for (int h = 0; h < kHookCount; ++h) drop(hooks_[h], c.hookSlots_[h]);
    drop(pendingStart_, c.startSlot_);
    if (c.registered_) StopRoutinesOf(c);
    c.registered_ = false;
}

void Engine::RunDisableDestroyHooks(Entity& root) {
    std::vector<Entity*> order;
    std::vector<Entity*> stack{&root};
    while (!stack.empty()) {
        Entity* e = stack.back();
        stack.pop_back();
        order.push_back(e);
        for (auto it = e->children_.rbegin(); it != e->children_.rend(); ++it) stack.push_back(it->get());
    }
    // Two passes: every OnDisable in the tree runs before the first OnDestroy, while all the
    // components of the tree are still registered. OnDestroy is kept for components that were
    // awoken.
    for (Entity* e : order)
        for (auto& c : e->components_)
            if (c.get() != e->transform_) DisableComponent(*c);
    for (Entity* e : order)
        for (auto& c : e->components_)
            if (c.get() != e->transform_) {
                if (c->awoken_) c->OnDestroy();
                Unregister(*c);
            }
}

static void DetachAndFree(Entity& e) {
    std::vector<std::unique_ptr<Entity>>* list = nullptr;
    if (e.parent()) list = const_cast<std::vector<std::unique_ptr<Entity>>*>(&e.parent()->children());
    else if (e.scene()) list = const_cast<std::vector<std::unique_ptr<Entity>>*>(&e.scene()->roots());
    if (!list) return;
    auto it = std::find_if(list->begin(), list->end(), [&](auto& p) { return p.get() == &e; });
    if (it == list->end()) return;
    // Ownership is taken out before the list entry is erased, so the entity's destructor runs when
    // the list no longer contains it.
    std::unique_ptr<Entity> owned = std::move(*it);
    list->erase(it);
    owned.reset();
}

void Engine::DestroyImmediate(Entity& e) {
    NoteStructureChange(e);
    if (!e.IsDestroyed()) MarkDestroyedTree(e);
    RunDisableDestroyHooks(e);
    DetachAndFree(e);
}

void Engine::FlushDestroyed() {
    // Hooks may destroy more; keep going until the queue stays empty.
    for (int round = 0; round < 16 && !destroyQueue_.empty(); ++round) {
        ++structureVersion_;
        // The queue is moved aside so that requests made by the hooks below go into a fresh one,
        // handled in the next round.
        std::vector<QueuedDestroy> queue = std::move(destroyQueue_);
        destroyQueue_.clear();
        std::vector<Entity*> entities;
        std::vector<Component*> components;
        for (auto& q : queue) {
            if (q.handle->freed) continue;
            Object* o = q.object;
            if (auto* e = dynamic_cast<Entity*>(o)) {
                if (e->parent_ && e->parent_->IsDestroyed()) continue; // freed with its parent
                if (std::find(entities.begin(), entities.end(), e) == entities.end()) entities.push_back(e);
            } else if (auto* c = dynamic_cast<Component*>(o)) {
                // The entity takes its components with it, so only components whose entity
                // survives are handled one by one.
                if (c->entity_->IsDestroyed()) continue;
                if (std::find(components.begin(), components.end(), c) == components.end()) components.push_back(c);
            }
            // Other objects (assets) stay with their owner; marking them was all there was to do.
        }
        for (Component* c : components) {
            NoteStructureChange(*c->entity_);
            DisableComponent(*c);
            if (c->awoken_) c->OnDestroy();
            Unregister(*c);
            auto& list = c->entity_->components_;
            auto it = std::find_if(list.begin(), list.end(), [c](auto& p) { return p.get() == c; });
            if (it != list.end()) list.erase(it);
            c->entity_->ForgetFoundComponents();
        }
        for (Entity* e : entities) {
            NoteStructureChange(*e);
            RunDisableDestroyHooks(*e);
            DetachAndFree(*e);
        }
    }
}

// ---------------------------------------------------------------- routines

void Routine::promise_type::unhandled_exception() {
    // Once this returns, the coroutine counts as finished, so ResumeEntry frees it and a routine
    // waiting on it goes on as after a normal end.
    Log::Error("A routine threw an exception; it has been stopped");
}

static Routine::WaitState& Prepare(Routine::WaitState& w, WaitKind k) {
    Engine* e = Engine::Current();
    // Clears what the previous wait left behind, such as its predicate. The frame number recorded
    // below is what keeps most waits from ending in the frame they began.
    w = {};
    w.kind = k;
    w.setFrame = e ? e->currentFrame() : 0;
    return w;
}

std::suspend_always Routine::promise_type::await_transform(Seconds s) {
    auto& w = Prepare(wait, WaitKind::Seconds);
    Engine* e = Engine::Current();
    // Stored as an absolute moment: waiting 2 seconds at time 10 wakes at 12. This is scaled time,
    // so it stands still at a time scale of 0, unlike RealSeconds.
    w.wakeTime = (e ? e->time().time : 0) + s.seconds;
    return {};
}
std::suspend_always Routine::promise_type::await_transform(RealSeconds s) {
    auto& w = Prepare(wait, WaitKind::RealSeconds);
    Engine* e = Engine::Current();
    w.wakeTime = (e ? e->time().realtime : 0) + s.seconds;
    return {};
}
std::suspend_always Routine::promise_type::await_transform(NextFrame) {
    Prepare(wait, WaitKind::NextFrame);
    return {};
}
std::suspend_always Routine::promise_type::await_transform(EndOfFrame) {
    Prepare(wait, WaitKind::EndOfFrame);
    return {};
}
std::suspend_always Routine::promise_type::await_transform(Until u) {
    auto& w = Prepare(wait, WaitKind::Until);
    w.pred = std::move(u.pred);
    return {};
}
std::suspend_always Routine::promise_type::await_transform(Routine&& child) {
    auto& w = Prepare(wait, WaitKind::Child);
    // Release hands the child's frame over to the wait state; ResumeEntry then moves it onto the
    // stack.
    w.child = child.Release();
    return {};
}

RoutineId Engine::StartRoutine(Component& owner, Routine r) {
    if (owner.IsDestroyed() || !owner.entity().activeInHierarchy()) {
        Log::Warning("A routine could not be started because its entity is inactive", &owner.entity());
        return {};
    }
    auto entry = std::make_unique<RoutineEntry>();
    entry->id = nextRoutineId_++;
    entry->owner = &owner;
    entry->ownerRaw = &owner;
    entry->stack.push_back(r.Release());
    RoutineEntry* raw = entry.get();
    routines_.push_back(std::move(entry));
    // The routine runs at once, up to its first wait, inside this call. Its body may start others
    // and grow routines_, but entries are allocated singly, so `raw` stays valid.
    ResumeEntry(*raw);
    return RoutineId{raw->id};
}

// Resumes the innermost routine of the entry; returns false once the entry has finished.
bool Engine::ResumeEntry(RoutineEntry& e) {
    e.running = true;
    // Keeps going until the innermost routine really waits. A child just awaited is pushed and
    // resumed at once, and when it ends its parent continues in the same call, so nesting by
    // itself costs no frames.
    while (!e.dead && !e.stack.empty()) {
        Routine::Handle top = e.stack.back();
        top.resume();
        // The body stopped its own entry. The frames are left for ResumeRoutines to free.
        if (e.dead) break;
        if (top.done()) {
            top.destroy();
            e.stack.pop_back();
            if (e.stack.empty()) {
                e.dead = true;
                break;
            }
            e.stack.back().promise().wait = {};
            continue; // the parent goes on at once
        }
        auto& w = top.promise().wait;
        if (w.kind == WaitKind::Child && w.child) {
            Routine::Handle child = w.child;
            w.child = {};
            e.stack.push_back(child);
            continue;
        }
        break;
    }
    e.running = false;
    return !e.dead;
}

void Engine::ResumeRoutines(bool endOfFrame) {
    // Routines started during this pass have already run to their first wait, so they are left out
    // until the next pass.
    size_t n = routines_.size();
    for (size_t i = 0; i < n; ++i) {
        RoutineEntry& e = *routines_[i];
        if (e.dead || e.stack.empty()) continue;
        Component* owner = e.owner.Get();
        if (!owner || !owner->entity().activeInHierarchy()) {
            e.dead = true;
            continue;
        }
        auto& w = e.stack.back().promise().wait;
        // A wait set in this frame cannot end in it, so even Seconds of 0 lasts until the next
        // frame. EndOfFrame has no such test, so one awaited during Update resumes at the end of
        // the same frame.
        bool later = time_.frameCount > w.setFrame;
        bool ready = false;
        switch (w.kind) {
        case WaitKind::EndOfFrame: ready = endOfFrame; break;
        case WaitKind::NextFrame: ready = !endOfFrame && later; break;
        case WaitKind::Seconds: ready = !endOfFrame && later && time_.time + kTimeEpsilon >= w.wakeTime; break;
        case WaitKind::RealSeconds:
            ready = !endOfFrame && later && time_.realtime + kTimeEpsilon >= w.wakeTime;
            break;
        case WaitKind::Until: ready = !endOfFrame && later && w.pred && w.pred(); break;
        case WaitKind::None: ready = !endOfFrame; break;
        case WaitKind::Child: break;
        }
        if (ready) ResumeEntry(e);
    }
    // Free finished routines (never while one of them is running).
    for (auto& e : routines_)
        if (e->dead && !e->running) {
            for (auto h : e->stack) h.destroy();
            e->stack.clear();
        }
    std::erase_if(routines_, [](auto& e) { return e->dead && !e->running; });
}

void Engine::StopRoutine(RoutineId id) {
    // Only marks the entry, so a routine may stop itself or others while the list is being walked.
    // ResumeRoutines frees it at the end of a pass.
    for (auto& e : routines_)
        if (e->id == id.id) e->dead = true;
}

void Engine::StopRoutinesOf(const Component& owner) {
    for (auto& e : routines_)
        if (e->ownerRaw == &owner) e->dead = true;
}

int Engine::RunningRoutineCount() const {
    int n = 0;
    for (auto& e : routines_) n += !e->dead;
    return n;
}

// ---------------------------------------------------------------- delayed calls

void Engine::AddDelayedCall(Component& owner, std::string op, float delay, float period, bool realtime) {
    DelayedCall d;
    d.owner = &owner;
    d.ownerRaw = &owner;
    d.op = std::move(op);
    // A negative delay counts as 0. A call added with no delay during Update runs later in the
    // same frame.
    d.due = (realtime ? time_.realtime : time_.time) + std::max(0.f, delay);
    d.period = period;
    d.realtime = realtime;
    delayed_.push_back(std::move(d));
}

void Engine::CancelDelayedCalls(const Component& owner, const std::string* op) {
    for (auto& d : delayed_)
        if (d.ownerRaw == &owner && (!op || d.op == *op)) d.dead = true;
}

bool Engine::HasDelayedCall(const Component& owner, const std::string& op) const {
    for (auto& d : delayed_)
        if (!d.dead && d.ownerRaw == &owner && d.op == op) return true;
    return false;
}

void Engine::RunDelayedCalls() {
    // Calls added by the operations below wait for the next frame. They may also move the vector's
    // storage, hence the indexing and the copy of `op`.
    size_t n = delayed_.size();
    for (size_t i = 0; i < n; ++i) {
        if (delayed_[i].dead) continue;
        Component* owner = delayed_[i].owner.Get();
        if (!owner) {
            delayed_[i].dead = true;
            continue;
        }
        double now = delayed_[i].realtime ? time_.realtime : time_.time;
        if (now + kTimeEpsilon < delayed_[i].due) continue;
        std::string op = delayed_[i].op;
        // Updated before the call, so an operation can cancel its own repetition. The next time
        // counts from `due`, not from now: due at 1.0 with a period of 0.5 and run at 1.2, it is
        // next due at 1.5. After a long frame, missed calls are made up one per frame.
        if (delayed_[i].period > 0) delayed_[i].due += delayed_[i].period;
        else delayed_[i].dead = true;
        std::string err;
        if (!CallOperation(*owner, op, {}, &err)) Log::Warning("Invoke " + op + ": " + err, &owner->entity());
    }
    std::erase_if(delayed_, [](const DelayedCall& d) { return d.dead; });
}

} // namespace vel
