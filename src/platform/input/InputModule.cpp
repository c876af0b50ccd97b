/*
 * Gathers events from devices, tests and scripts and turns them once a frame into the input state
 * that game code reads. Event methods mostly record into pending fields, which OnInput publishes
 * in a fixed order: device polling and the script first, then button edges, mouse movement and
 * touch phases, then tilt controls, and last the action values of the players. The mouse and the
 * first touch share button 0 through UpdatePrimaryPointer, and both are also passed to router_.
 * The Input facade at the end forwards to the module of the current engine and answers with
 * neutral values when there is none.
 */
#include <algorithm>
#include <cmath>

#include "platform/core/Log.h"
#include "platform/input/Input.h"
#include "platform/input/TiltControl.h"

namespace vel {

// The constructor and destructor live in SdlInput.cpp, where the SDL state is complete.

void InputModule::Install(Engine& engine) {
    engine.AddModule(this);
    // Kept so that LoadContentMap prefers this engine to whatever Engine::Current() returns.
    engine_ = &engine;
}

void InputModule::OnShutdown() {
    router_.ReleaseAll();
    // Gives up the references to the tilt controls; with engine_ null, LoadContentMap falls back
    // to the current engine.
    tilts_.clear();
    engine_ = nullptr;
}

// ---------------------------------------------------------------- map and players

static void LogIssues(const MapLoadResult& r, const std::string& file) {
    // Issues are logged for accepted maps too, since a map can load and still carry some.
    for (const auto& i : r.issues) Log::Warning("Input map: " + i.ToText());
    if (!r.loaded) Log::Warning("Input map: " + file + " was not used; the previous map stays in place");
}

MapLoadResult InputModule::LoadMap(const std::string& path) {
    // Parsing into a local keeps map_ and the players untouched when the load fails; only an
    // accepted map reaches SetMap.
    InputMap m;
    MapLoadResult r = LoadInputMapFile(path, m);
    LogIssues(r, path);
    if (r.loaded) SetMap(m);
    return r;
}

MapLoadResult InputModule::LoadMapText(const std::string& text, const std::string& file) {
    InputMap m;
    MapLoadResult r = ParseInputMap(text, file, m);
    LogIssues(r, file);
    if (r.loaded) SetMap(m);
    return r;
}

MapLoadResult InputModule::LoadContentMap() {
    Engine* e = engine_ ? engine_ : Engine::Current();
    if (!e) {
        // The missing engine is reported as an ordinary load issue, so callers have a single
        // result type to check.
        MapLoadResult r;
        r.issues.push_back({"input/InputMap.json", "", "no engine to take the content folder from"});
        LogIssues(r, "input/InputMap.json");
        return r;
    }
    return LoadMap(e->contentRoot() + "/input/InputMap.json");
}

void InputModule::SetMap(const InputMap& map) {
    map_ = map;
    RebuildPlayers();
}

void InputModule::RebuildPlayers() {
    // At least one player exists after a rebuild: a map asking for 0 players gets 1. Before the
    // first SetMap the list may still be empty, which GetPlayer answers with null.
    size_t n = static_cast<size_t>(std::clamp(map_.players, 1, InputMap::kMaxPlayers));
    // Dropping surplus players destroys them, so pointers obtained from GetPlayer for those ids
    // become invalid.
    if (players_.size() > n) players_.resize(n);
    // Surviving players are rebound in place, which keeps pointers to them valid but resets their
    // action state.
    for (auto& p : players_) p->Rebind(map_);
    while (players_.size() < n) players_.push_back(std::make_unique<Player>(static_cast<int>(players_.size()), map_));
}

Player* InputModule::GetPlayer(int id) {
    return id >= 0 && id < static_cast<int>(players_.size()) ? players_[id].get() : nullptr;
}

// ---------------------------------------------------------------- raw devices

static bool ValidKey(Key k) { return k > Key::None && k < Key::Count; }
// Guards the index into mouse_: queries for other buttons answer false and events for them are
// dropped.
static bool ValidButton(int b) { return b >= 0 && b < kMouseButtonCount; }

// Queries read the reported state, while ReleaseAll writes now; BeginFrame and EndEvents in
// OnInput bracket the events of a frame between the two.
bool InputModule::GetKey(Key key) const { return ValidKey(key) && keys_[static_cast<size_t>(key)].reported; }
bool InputModule::GetKeyDown(Key key) const { return ValidKey(key) && keys_[static_cast<size_t>(key)].Down(); }
bool InputModule::GetKeyUp(Key key) const { return ValidKey(key) && keys_[static_cast<size_t>(key)].Up(); }
bool InputModule::anyKey() const {
    return std::any_of(keys_.begin(), keys_.end(), [](const Digital& d) { return d.reported; });
}
bool InputModule::GetMouseButton(int b) const { return ValidButton(b) && mouse_[b].reported; }
bool InputModule::GetMouseButtonDown(int b) const { return ValidButton(b) && mouse_[b].Down(); }
bool InputModule::GetMouseButtonUp(int b) const { return ValidButton(b) && mouse_[b].Up(); }

int InputModule::touchCount() const {
    // Touches not yet seen by a frame sit at the end of the list.
    return static_cast<int>(std::count_if(touches_.begin(), touches_.end(), [](const TouchEntry& t) { return t.seen; }));
}

// Limiting the index to touchCount() hides the unseen touches at the tail. The pointer refers into
// touches_, so do not keep it across a new touch or a frame; Input::GetTouch hands out a copy
// instead.
const Touch* InputModule::GetTouch(int index) const {
    return index >= 0 && index < touchCount() ? &touches_[index].touch : nullptr;
}

const PadState& InputModule::pad(int index) const {
    // A shared default state lets the function return a valid reference for an index out of range.
    static const PadState none;
    return index >= 0 && index < kMaxPads ? pads_[index] : none;
}

void InputModule::SetScreenSize(Vec2 size) {
    // A size with a zero or negative side is ignored and the last good one stays, so 800 x 0
    // changes nothing.
    if (size.x > 0 && size.y > 0) screenSize_ = size;
}

// ---------------------------------------------------------------- synthetic devices

void InputModule::KeyEvent(Key key, bool down) {
    if (ValidKey(key)) keys_[static_cast<size_t>(key)].Set(down);
}

void InputModule::MouseButtonEvent(int button, bool down) {
    if (!ValidButton(button)) return;
    // Buttons 1 and 2 belong to the mouse alone and are set directly. Button 0 also stands for the
    // primary touch, so it has to go through UpdatePrimaryPointer.
    if (button != 0) {
        mouse_[button].Set(down);
        return;
    }
    // A repeated event with the same state stops here, so the router gets downs and ups of the
    // mouse in strict alternation.
    if (mousePhysical0_ == down) return;
    mousePhysical0_ = down;
    if (down) router_.PointerDown(kMousePointerId, mousePosition_);
    else router_.PointerUp(kMousePointerId, mousePosition_);
    UpdatePrimaryPointer();
}

void InputModule::MouseMoveEvent(Vec2 position, Vec2 delta) {
    mousePosition_ = position;
    // Moves add up until OnInput publishes them: deltas of 3 and 4 between two frames are read as
    // 7.
    pendingMouseDelta_ += delta;
    if (mousePhysical0_) router_.PointerMove(kMousePointerId, position);
}

// Finds the touch that is still down under this id. Entries that are ending or already shown as
// Ended are skipped, so an id can be used again at once while its old touch is still being
// reported. The result points into touches_ and must not be kept after the list changes.
InputModule::TouchEntry* InputModule::FindTouch(int pointerId) {
    for (auto& t : touches_)
        if (t.touch.pointerId == pointerId && !t.pendingEnd && !(t.seen && t.touch.phase == TouchPhase::Ended))
            return &t;
    return nullptr;
}

bool InputModule::PointerDown(int pointerId, Vec2 position) {
    // Negative ids are refused because primaryTouch_ uses -2 for "no touch"; an id that is already
    // down is refused too, so one finger cannot own two live entries.
    if (pointerId < 0 || FindTouch(pointerId)) return false;
    TouchEntry t;
    t.touch.pointerId = pointerId;
    t.touch.position = position;
    touches_.push_back(t);
    // Only a touch that lands while there is no primary one takes the role. With touches 5 and 7
    // down, lifting 5 does not promote 7; the next new touch becomes primary.
    if (primaryTouch_ == -2) {
        primaryTouch_ = pointerId;
        mousePosition_ = position;
    }
    UpdatePrimaryPointer();
    return router_.PointerDown(pointerId, position);
}

void InputModule::PointerMove(int pointerId, Vec2 position) {
    TouchEntry* t = FindTouch(pointerId);
    if (!t) return;
    // The delta is taken before the position is overwritten. Moves from x 100 to 110 to 115 within
    // one frame add up to 15.
    t->pendingDelta += position - t->touch.position;
    t->touch.position = position;
    if (pointerId == primaryTouch_) mousePosition_ = position;
    router_.PointerMove(pointerId, position);
}

void InputModule::PointerUp(int pointerId, Vec2 position) {
    TouchEntry* t = FindTouch(pointerId);
    if (!t) return;
    t->pendingDelta += position - t->touch.position;
    t->touch.position = position;
    // The entry stays in the list so that RollTouches can still report the Ended phase.
    t->pendingEnd = true;
    // The role and the final position must be settled before UpdatePrimaryPointer runs, or it
    // would miss the release or queue it with an old position.
    if (pointerId == primaryTouch_) {
        primaryTouch_ = -2;
        mousePosition_ = position;
    }
    UpdatePrimaryPointer();
    router_.PointerUp(pointerId, position);
}

// Button 0 is down while the mouse button or a primary touch holds it. An event is queued only
// when that combined state changes, so releasing the mouse while a primary touch is still down
// queues nothing. Callers update mousePosition_ first because the event carries it.
void InputModule::UpdatePrimaryPointer() {
    const bool down = mousePhysical0_ || primaryTouch_ != -2;
    mouse_[0].Set(down);
    if (down != primaryDown_) pendingPrimaryEvents_.push_back({mousePosition_, down});
    primaryDown_ = down;
}

void InputModule::SetPadState(int index, const PadState& state) {
    if (index >= 0 && index < kMaxPads) pads_[index] = state;
}

void InputModule::SetAcceleration(std::optional<Vec3> acceleration) { acceleration_ = acceleration; }

void InputModule::ReleaseAll() {
    for (auto& k : keys_) k.now = false;
    // The loop starts at 1 because button 0 is released by UpdatePrimaryPointer below, which also
    // queues the release event.
    for (int b = 1; b < kMouseButtonCount; ++b) mouse_[b].now = false;
    for (auto& t : touches_) t.pendingEnd = true;
    mousePhysical0_ = false;
    primaryTouch_ = -2;
    UpdatePrimaryPointer();
    router_.ReleaseAll();
}

void InputModule::AddTiltControl(TiltControl* tilt) {
    if (!tilt) return;
    // A control added twice would otherwise be applied twice in each frame.
    for (auto& t : tilts_)
        if (t.Get() == tilt) return;
    tilts_.emplace_back(tilt);
}
void InputModule::RemoveTiltControl(TiltControl* tilt) {
    // References that have become null are cleared out along with the requested one.
    std::erase_if(tilts_, [&](const Ref<TiltControl>& t) { return !t || t.Get() == tilt; });
}

// ---------------------------------------------------------------- scripts

void InputModule::PlayScript(InputScript script) {
    // Stopping first removes the values the previous script still feeds, so they cannot leak into
    // the new run.
    StopScript();
    ScriptRun run;
    // Sized before the move on the next line, which takes the events out of script.
    run.applied.assign(script.events.size(), false);
    run.script = std::move(script);
    script_ = std::move(run);
}

bool InputModule::LoadScript(const std::string& path, std::string* error) {
    auto s = InputScript::LoadFile(path, error);
    // The file is parsed before anything is replaced, so a failed load leaves a running script
    // going.
    if (!s) return false;
    PlayScript(std::move(*s));
    return true;
}

void InputModule::StopScript() {
    if (!script_) return;
    script_.reset();
    // Fed action values hold until they are cleared, so a stopped script would otherwise keep its
    // axes deflected. Key, mouse and pointer events it has applied are not undone here.
    for (auto& p : players_) p->ClearFeeds(InputSource::Script);
}

// Turns false once all events are applied, yet script_ remains and its last action values stay fed
// until StopScript.
bool InputModule::scriptRunning() const { return script_ && script_->firstPending < script_->script.events.size(); }

void InputModule::RunScript(double now) {
    if (!script_) return;
    ScriptRun& run = *script_;
    // The clock starts in the first frame that runs the script rather than in PlayScript, so time
    // spent in between does not count.
    if (!run.started) {
        run.started = true;
        run.startTime = now;
        run.frame = 0;
    }
    const double elapsed = now - run.startTime;
    const auto& events = run.script.events;
    // Events need not be sorted by time, so everything from firstPending on is checked. With
    // events at 2.0 s and 1.0 s the second is applied first and flagged, and firstPending stays 0
    // until the first has run too.
    for (size_t i = run.firstPending; i < events.size(); ++i) {
        if (run.applied[i]) continue;
        const ScriptTime& at = events[i].at;
        // The tolerance absorbs the rounding of summed frame times.
        bool due = at.frame >= 0 ? run.frame >= at.frame : elapsed + 1e-6 >= at.seconds;
        if (!due) continue;
        run.applied[i] = true;
        ApplyScriptEvent(events[i]);
    }
    while (run.firstPending < events.size() && run.applied[run.firstPending]) ++run.firstPending;
    // Counted after the events, so the first run sees frame 0 and an event for frame 60 applies in
    // the 61st.
    ++run.frame;
}

void InputModule::ApplyScriptEvent(const InputScriptEvent& e) {
    using K = InputScriptEvent::Kind;
    // Axis and button events go straight to a player's action, while the others use the same entry
    // points as device events and so pass through edges, touch phases and the router.
    switch (e.kind) {
    case K::Axis:
    case K::Button: {
        Player* p = GetPlayer(e.player);
        if (!p) {
            Log::Warning("Input script: there is no player " + std::to_string(e.player));
            return;
        }
        // A button is fed as 1 or 0, and Player::Feed treats 0 as removing the feed.
        float v = e.kind == K::Axis ? e.value : (e.down ? 1.f : 0.f);
        (void)p->Feed(InputSource::Script, e.action, v); // an unknown action is logged by the player
        return;
    }
    case K::Key: KeyEvent(e.key, e.down); return;
    case K::MouseButton: MouseButtonEvent(e.mouseButton, e.down); return;
    case K::Pointer:
        if (e.phase == PointerPhase::Down) (void)PointerDown(e.pointerId, e.position);
        else if (e.phase == PointerPhase::Move) PointerMove(e.pointerId, e.position);
        else PointerUp(e.pointerId, e.position);
        return;
    }
}

// ---------------------------------------------------------------- the frame

void InputModule::BeginFrame() {
    for (auto& k : keys_) k.BeginFrame();
    for (auto& m : mouse_) m.BeginFrame();
}

// Touch events only record what changed; the frame turns that into phases, so touches
// that arrive between frames (from the app or a test) are seen in full by the next one.
void InputModule::RollTouches() {
    // Ended is visible for exactly one frame. A tap that starts and ends between two frames shows
    // as Began in the first, Ended in the second, and is removed in the third.
    std::erase_if(touches_, [](const TouchEntry& t) { return t.seen && t.touch.phase == TouchPhase::Ended; });
    for (auto& t : touches_) {
        t.touch.deltaPosition = t.pendingDelta;
        t.pendingDelta = Vec2(0.f);
        if (!t.seen) {
            // A touch that begins and ends before a frame shows as begun first, ended the frame after.
            t.seen = true;
            t.touch.phase = TouchPhase::Began;
        } else if (t.pendingEnd) {
            // From here on the Ended phase marks the touch as finished, which FindTouch checks as
            // well.
            t.pendingEnd = false;
            t.touch.phase = TouchPhase::Ended;
        } else {
            t.touch.phase = t.touch.deltaPosition != Vec2(0.f) ? TouchPhase::Moved : TouchPhase::Stationary;
        }
    }
}

float InputModule::BindingValue(const InputBinding& b, int player) const {
    using K = InputBinding::Kind;
    // The player id doubles as the pad index and is not checked here, so it must stay below
    // kMaxPads. Keyboard and mouse bindings count for player 0 only.
    const PadState& pad = pads_[player];
    switch (b.kind) {
    case K::Key: return player == 0 && GetKey(b.key) ? b.value : 0.f;
    case K::MouseButton: return player == 0 && GetMouseButton(b.mouseButton) ? b.value : 0.f;
    case K::PadButton: return pad.connected && pad.Button(b.padButton) ? b.value : 0.f;
    case K::PadAxis: return pad.connected ? Player::Calibrate(pad.Axis(b.padAxis), b.deadZone) * b.scale : 0.f;
    case K::MouseAxis:
        // A negative whileMouseButton means the axis needs no button held.
        if (player != 0 || (b.whileMouseButton >= 0 && !GetMouseButton(b.whileMouseButton))) return 0.f;
        return mouseDelta_[b.mouseAxis] * b.scale;
    }
    return 0.f;
}

void InputModule::ComputeBindings() {
    for (auto& p : players_) {
        for (auto& a : p->actions()) {
            // Digital bindings add up, so opposite keys of 1 and -1 cancel to 0. Analogue ones
            // compete, and the larger deflection wins: 0.3 against -0.7 gives -0.7.
            float digital = 0.f, analogue = 0.f;
            for (const auto& b : a.def->bindings) {
                float v = BindingValue(b, p->id());
                bool isDigital = b.kind == InputBinding::Kind::Key || b.kind == InputBinding::Kind::MouseButton ||
                                 b.kind == InputBinding::Kind::PadButton;
                if (isDigital) digital += v;
                else if (std::fabs(v) > std::fabs(analogue)) analogue = v;
            }
            digital = Mathf::Clamp(digital, -1.f, 1.f);
            // On a tie the digital value is kept. An analogue value can exceed 1 here, as with
            // fast mouse movement; Player::Advance clamps it.
            a.bound = std::fabs(analogue) > std::fabs(digital) ? analogue : digital;
        }
    }
}

void InputModule::OnInput() {
    Engine* e = Engine::Current();
    // Unscaled time keeps scripts and axis smoothing running while the game's time scale is zero.
    float dt = e ? e->time().unscaledDeltaTime : 0.f;
    double now = e ? e->time().unscaledTime : 0.0;

    // Device polling and the script must run between BeginFrame and EndEvents, so that their
    // presses and releases belong to this frame.
    BeginFrame();
    PollSdl();
    RunScript(now);
    ReadSdlDevices();
    for (auto& k : keys_) k.EndEvents();
    for (auto& m : mouse_) m.EndEvents();
    // The swap publishes the queued events, and the clear then discards those of the previous
    // frame.
    primaryEvents_.swap(pendingPrimaryEvents_);
    pendingPrimaryEvents_.clear();
    // Published before ComputeBindings, which reads mouseDelta_ for mouse axes.
    mouseDelta_ = pendingMouseDelta_;
    pendingMouseDelta_ = Vec2(0.f);
    RollTouches();

    // Null references have to go before the loop below dereferences each entry.
    std::erase_if(tilts_, [](const Ref<TiltControl>& t) { return !t; });
    const Vec3* acc = acceleration();
    for (auto& t : tilts_) t->Apply(acc);

    // Bindings come after all device state is final, and Advance comes last because it merges the
    // bound values with the fed ones.
    ComputeBindings();
    for (auto& p : players_) p->Advance(dt);
}

// ---------------------------------------------------------------- facade

InputModule* Input::Module() {
    // Looked up anew on each call, so the facade follows a change of the current engine.
    Engine* e = Engine::Current();
    return e ? e->FindModule<InputModule>() : nullptr;
}
Player* Input::GetPlayer(int id) {
    InputModule* m = Module();
    return m ? m->GetPlayer(id) : nullptr;
}
bool Input::GetKey(Key key) {
    InputModule* m = Module();
    return m && m->GetKey(key);
}
bool Input::GetKeyDown(Key key) {
    InputModule* m = Module();
    return m && m->GetKeyDown(key);
}
bool Input::GetKeyUp(Key key) {
    InputModule* m = Module();
    return m && m->GetKeyUp(key);
}
bool Input::anyKey() {
    InputModule* m = Module();
    return m && m->anyKey();
}
bool Input::GetMouseButton(int button) {
    InputModule* m = Module();
    return m && m->GetMouseButton(button);
}
bool Input::GetMouseButtonDown(int button) {
    InputModule* m = Module();
    return m && m->GetMouseButtonDown(button);
}
bool Input::GetMouseButtonUp(int button) {
    InputModule* m = Module();
    return m && m->GetMouseButtonUp(button);
}
// Follows the primary touch as well as the mouse.
Vec2 Input::mousePosition() {
    InputModule* m = Module();
    return m ? m->mousePosition() : Vec2(0.f);
}
int Input::touchCount() {
    InputModule* m = Module();
    return m ? m->touchCount() : 0;
}
std::optional<Touch> Input::GetTouch(int index) {
    InputModule* m = Module();
    const Touch* t = m ? m->GetTouch(index) : nullptr;
    // Returned by value, so the caller's touch stays valid when the module's list changes.
    return t ? std::optional<Touch>(*t) : std::nullopt;
}
Vec2 Input::screenSize() {
    InputModule* m = Module();
    return m ? m->screenSize() : TouchControl::ReferenceScreen();
}

} // namespace vel
