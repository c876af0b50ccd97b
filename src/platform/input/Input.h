#pragma once
// The input module: players with named actions (Player.h), raw keys, the mouse,
// touches, game pads, the accelerometer, on-screen touch controls and scripted input.
//
// Installing it (the app, a headless runner or a test):
//   vel::Engine engine;
//   vel::InputModule input;                 // starts with the built-in map
//   input.Install(engine);                  // plugs into the frame (OnInput)
//   auto r = input.LoadContentMap();        // content/input/InputMap.json; on failure the old map stays
//   std::string err;
//   if (!input.ConnectSdl(&err)) ...        // optional: real devices
//
// Events: once connected, the module owns the SDL event queue. OnInput, at the
// start of every frame, polls every pending SDL event, uses the input ones and
// hands every event (input or not) to `sdlEvents`, so the window, renderer and
// debug GUI subscribe there rather than polling themselves. `quitRequested()`
// turns true on SDL_QUIT; the app's loop checks it. An app that wants to own the
// queue instead leaves polling off (ConnectSdl(&err, false)) and passes each event
// to HandleSdlEvent before the frame.
//
// Without SDL (headless) everything except real devices works: scripts, the
// synthetic device calls below and the touch controls.
#include <array>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/core/Engine.h"
#include "platform/core/Event.h"
#include "platform/input/InputMap.h"
#include "platform/input/InputScript.h"
#include "platform/input/Key.h"
#include "platform/input/Player.h"
#include "platform/input/TouchControls.h"

union SDL_Event;

namespace vel {

class TiltControl;

enum class TouchPhase { Began, Moved, Stationary, Ended };

struct Touch {
    int pointerId = 0;
    Vec2 position{0.f};      // screen pixels from the bottom-left corner
    Vec2 deltaPosition{0.f}; // movement this frame
    TouchPhase phase = TouchPhase::Began;
};

// A press or release of the primary pointer (mouse button 0 or the first touch).
struct PointerSample {
    Vec2 position{0.f}; // screen pixels from the bottom-left corner
    bool pressed = false;
};

struct PadState {
    bool connected = false;
    std::array<float, static_cast<size_t>(PadAxis::Count)> axes{};     // sticks -1..1 (up, right +), triggers 0..1
    std::array<bool, static_cast<size_t>(PadButton::Count)> buttons{};
    float Axis(PadAxis a) const { return axes[static_cast<size_t>(a)]; }
    bool Button(PadButton b) const { return buttons[static_cast<size_t>(b)]; }
};

class InputModule final : public EngineModule {
public:
    static constexpr int kMaxPads = InputMap::kMaxPlayers;
    static constexpr int kMousePointerId = -1; // the pointer id of the mouse; touches count from 0

    InputModule();
    ~InputModule() override;
    InputModule(const InputModule&) = delete;
    InputModule& operator=(const InputModule&) = delete;

    // Adds the module to the engine; it removes itself again when destroyed first.
    void Install(Engine& engine);

    // ---- the map. A map that cannot be read leaves the current one in place; every
    // issue is also logged as a warning with the file, the place and the reason.
    MapLoadResult LoadMap(const std::string& path);
    MapLoadResult LoadMapText(const std::string& text, const std::string& file);
    MapLoadResult LoadContentMap(); // <content root>/input/InputMap.json of the current engine
    void SetMap(const InputMap& map);
    const InputMap& map() const { return map_; }

    // ---- players; null for a number the map does not have.
    Player* GetPlayer(int id);
    int playerCount() const { return static_cast<int>(players_.size()); }

    // ---- raw devices, as of the current frame
    bool GetKey(Key key) const;
    bool GetKeyDown(Key key) const;
    bool GetKeyUp(Key key) const;
    bool anyKey() const;
    // 0 primary (and the primary touch), 1 secondary, 2 middle.
    bool GetMouseButton(int button) const;
    bool GetMouseButtonDown(int button) const;
    bool GetMouseButtonUp(int button) const;
    Vec2 mousePosition() const { return mousePosition_; }
    // The primary pointer's presses and releases that led up to this frame, in order: a tap
    // that went down and up between two frames shows both, where GetMouseButton only holds
    // for the frame.
    const std::vector<PointerSample>& primaryPointerEvents() const { return primaryEvents_; }
    Vec2 mouseDelta() const { return mouseDelta_; }
    int touchCount() const;
    const Touch* GetTouch(int index) const;
    const PadState& pad(int index) const;
    // In g, screen axes (see TiltControl.h); null when no accelerometer reads.
    const Vec3* acceleration() const { return acceleration_ ? &*acceleration_ : nullptr; }
    Vec2 screenSize() const { return screenSize_; }
    void SetScreenSize(Vec2 size);

    // ---- synthetic devices: the SDL path ends up here too. Calls between frames take
    // effect in the next frame; a press and release before it still reads as one press.
    void KeyEvent(Key key, bool down);
    void MouseButtonEvent(int button, bool down);       // button 0 also acts as a pointer on touch controls
    void MouseMoveEvent(Vec2 position, Vec2 delta);
    bool PointerDown(int pointerId, Vec2 position);    // touches: id >= 0; true when a touch control took it
    void PointerMove(int pointerId, Vec2 position);
    void PointerUp(int pointerId, Vec2 position);
    // Pad slots taken by SDL controllers are overwritten from the device each frame.
    void SetPadState(int index, const PadState& state);
    void SetAcceleration(std::optional<Vec3> acceleration);
    // Lets go of every key, button, touch and control (focus loss).
    void ReleaseAll();

    // ---- scripted input (InputScript.h); it starts at the next frame and replaces a running one.
    void PlayScript(InputScript script);
    [[nodiscard]] bool LoadScript(const std::string& path, std::string* error);
    void StopScript();
    bool scriptRunning() const;

    // ---- SDL. ConnectSdl initialises the events, game-controller and sensor subsystems
    // (no video needed); a missing controller or sensor subsystem is logged, not fatal.
    [[nodiscard]] bool ConnectSdl(std::string* error, bool pollEvents = true);
    void DisconnectSdl();
    bool sdlConnected() const;
    void HandleSdlEvent(const SDL_Event& event);
    bool quitRequested() const { return quitRequested_; }
    void ClearQuitRequest() { quitRequested_ = false; }
    Event<const SDL_Event&> sdlEvents;

    TouchControlRouter& touchControls() { return router_; }
    // Where the touch controls are drawn (the app installs the UI's layout); empty: each
    // control lays itself out from the reference screen.
    void SetTouchLayout(TouchLayout layout) { touchLayout_ = std::move(layout); }
    const TouchLayout& touchLayout() const { return touchLayout_; }
    void AddTiltControl(TiltControl* tilt);
    void RemoveTiltControl(TiltControl* tilt);

    void OnInput() override;
    void OnShutdown() override;

private:
    struct Digital {
        bool now = false, latch = false, reported = false, previous = false;
        void Set(bool down) {
            now = down;
            latch = latch || down;
        }
        void BeginFrame() { previous = reported; }
        void EndEvents() {
            reported = now || latch;
            latch = false;
        }
        bool Down() const { return reported && !previous; }
        bool Up() const { return !reported && previous; }
    };
    struct TouchEntry {
        Touch touch;           // as of the current frame, but for the position
        Vec2 pendingDelta{0.f};
        bool pendingEnd = false;
        bool seen = false;     // a frame has reported it
    };
    struct ScriptRun {
        InputScript script;
        std::vector<bool> applied;
        size_t firstPending = 0;
        bool started = false;
        double startTime = 0;
        long long frame = 0;
    };
    struct Sdl;

    void RebuildPlayers();
    void BeginFrame();
    void RunScript(double now);
    void ApplyScriptEvent(const InputScriptEvent& e);
    void ComputeBindings();
    float BindingValue(const InputBinding& b, int player) const;
    void PollSdl();
    void ReadSdlDevices();
    TouchEntry* FindTouch(int pointerId);
    void RollTouches();
    void UpdatePrimaryPointer();

    Engine* engine_ = nullptr;
    InputMap map_;
    std::vector<std::unique_ptr<Player>> players_;
    std::array<Digital, static_cast<size_t>(Key::Count)> keys_{};
    std::array<Digital, kMouseButtonCount> mouse_{};
    bool mousePhysical0_ = false;
    int primaryTouch_ = -2; // pointer id of the touch acting as mouse button 0; -2 none
    bool primaryDown_ = false;
    std::vector<PointerSample> primaryEvents_, pendingPrimaryEvents_;
    Vec2 mousePosition_{0.f}, mouseDelta_{0.f}, pendingMouseDelta_{0.f};
    std::vector<TouchEntry> touches_;
    std::array<PadState, kMaxPads> pads_{};
    std::optional<Vec3> acceleration_;
    Vec2 screenSize_{1920.f, 1080.f};
    TouchControlRouter router_;
    TouchLayout touchLayout_;
    std::vector<Ref<TiltControl>> tilts_;
    std::optional<ScriptRun> script_;
    std::unique_ptr<Sdl> sdl_;
    bool quitRequested_ = false;
};

// The input module of the current engine, as game code reads it.
class Input {
public:
    static InputModule* Module();
    // Null when there is no module or no such player.
    static Player* GetPlayer(int id);
    static bool GetKey(Key key);
    static bool GetKeyDown(Key key);
    static bool GetKeyUp(Key key);
    static bool anyKey();
    static bool GetMouseButton(int button);
    static bool GetMouseButtonDown(int button);
    static bool GetMouseButtonUp(int button);
    static Vec2 mousePosition();
    static int touchCount();
    // A copy of touch `index`, or nothing.
    static std::optional<Touch> GetTouch(int index);
    static Vec2 screenSize();
};

} // namespace vel
