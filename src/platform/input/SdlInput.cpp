// The SDL side of the input module: the event queue, game controllers through SDL's
// game-controller mapping, the accelerometer through SDL sensors.
#include <SDL.h>

#include <algorithm>
#include <map>

#include "platform/core/Log.h"
#include "platform/input/Input.h"

namespace vel {

// SDL state kept out of the module's own header type. Each flag records a subsystem that was
// started, so DisconnectSdl quits exactly those; `events` also gates polling and device reads.
struct InputModule::Sdl {
    bool events = false, controllers = false, sensors = false;
    // When false, PollSdl leaves the SDL queue alone and events have to reach HandleSdlEvent by a
    // direct call.
    bool poll = true;
    struct PadSlot {
        SDL_GameController* controller = nullptr;
        SDL_JoystickID instance = -1;
        // Set by a button-down event and cleared by ReadSdlDevices, so a press that ends before
        // the next read still shows as down for one read.
        std::array<bool, static_cast<size_t>(PadButton::Count)> latch{};
    };
    // Slot i here and pads_[i] describe the same pad, so emptying one means emptying the other.
    std::array<PadSlot, InputModule::kMaxPads> pads;
    SDL_Sensor* accelerometer = nullptr;
    // Finger ids are only meaningful together with their touch device, so the pair is the key; the
    // value is the small pointer id handed to the rest of the module.
    std::map<std::pair<SDL_TouchID, SDL_FingerID>, int> fingers;

    PadSlot* SlotOf(SDL_JoystickID instance) {
        // Empty slots are skipped, and an unknown instance gives null, which callers use both to
        // ignore stray events and to detect a pad that is not open yet.
        for (auto& p : pads)
            if (p.controller && p.instance == instance) return &p;
        return nullptr;
    }
    // Gives the lowest id no finger holds: with 0 and 2 in use it returns 1. Ids are reused once a
    // finger lifts, and the loop ends because the map is finite.
    int FreePointerId() const {
        for (int id = 0;; ++id) {
            bool used = std::any_of(fingers.begin(), fingers.end(), [id](const auto& kv) { return kv.second == id; });
            if (!used) return id;
        }
    }
};

InputModule::InputModule() : map_(InputMap::BuiltIn()), sdl_(std::make_unique<Sdl>()) { RebuildPlayers(); }

// Defined here because destroying the unique_ptr needs the complete Sdl type. DisconnectSdl does
// nothing if SDL was never connected.
InputModule::~InputModule() {
    if (engine_) engine_->RemoveModule(this);
    DisconnectSdl();
}

namespace {

// ReadSdlDevices casts a button index straight to SDL's enum, and `latch` is indexed by SDL's
// button number. These spot checks stop the build if the two orders drift apart.
static_assert(int(PadButton::A) == SDL_CONTROLLER_BUTTON_A && int(PadButton::Guide) == SDL_CONTROLLER_BUTTON_GUIDE &&
              int(PadButton::RightShoulder) == SDL_CONTROLLER_BUTTON_RIGHTSHOULDER &&
              int(PadButton::DpadRight) == SDL_CONTROLLER_BUTTON_DPAD_RIGHT);

// Scancodes name physical key positions, not the letters of the current layout. The ranges work by
// offset, so Key must keep each run contiguous and in SDL's order: SDL_SCANCODE_C is 2 past A and
// becomes Key::A + 2.
Key KeyFromScancode(SDL_Scancode sc) {
    if (sc >= SDL_SCANCODE_A && sc <= SDL_SCANCODE_Z) return static_cast<Key>(static_cast<int>(Key::A) + (sc - SDL_SCANCODE_A));
    if (sc >= SDL_SCANCODE_1 && sc <= SDL_SCANCODE_9)
        return static_cast<Key>(static_cast<int>(Key::Alpha1) + (sc - SDL_SCANCODE_1));
    if (sc >= SDL_SCANCODE_F1 && sc <= SDL_SCANCODE_F12)
        return static_cast<Key>(static_cast<int>(Key::F1) + (sc - SDL_SCANCODE_F1));
    if (sc >= SDL_SCANCODE_KP_1 && sc <= SDL_SCANCODE_KP_9)
        return static_cast<Key>(static_cast<int>(Key::Keypad1) + (sc - SDL_SCANCODE_KP_1));
    // Both zeros are handled here because SDL places 0 after 9, outside the 1 to 9 runs above.
    switch (sc) {
    case SDL_SCANCODE_0: return Key::Alpha0;
    case SDL_SCANCODE_KP_0: return Key::Keypad0;
    case SDL_SCANCODE_KP_PLUS: return Key::KeypadPlus;
    case SDL_SCANCODE_KP_MINUS: return Key::KeypadMinus;
    case SDL_SCANCODE_KP_ENTER: return Key::KeypadEnter;
    case SDL_SCANCODE_ESCAPE:
    case SDL_SCANCODE_AC_BACK: return Key::Escape; // the device's back key
    case SDL_SCANCODE_SPACE: return Key::Space;
    case SDL_SCANCODE_TAB: return Key::Tab;
    case SDL_SCANCODE_RETURN: return Key::Return;
    case SDL_SCANCODE_BACKSPACE: return Key::Backspace;
    case SDL_SCANCODE_INSERT: return Key::Insert;
    case SDL_SCANCODE_DELETE: return Key::Delete;
    case SDL_SCANCODE_HOME: return Key::Home;
    case SDL_SCANCODE_END: return Key::End;
    case SDL_SCANCODE_PAGEUP: return Key::PageUp;
    case SDL_SCANCODE_PAGEDOWN: return Key::PageDown;
    case SDL_SCANCODE_LSHIFT: return Key::LeftShift;
    case SDL_SCANCODE_RSHIFT: return Key::RightShift;
    case SDL_SCANCODE_LCTRL: return Key::LeftControl;
    case SDL_SCANCODE_RCTRL: return Key::RightControl;
    case SDL_SCANCODE_LALT: return Key::LeftAlt;
    case SDL_SCANCODE_RALT: return Key::RightAlt;
    case SDL_SCANCODE_UP: return Key::UpArrow;
    case SDL_SCANCODE_DOWN: return Key::DownArrow;
    case SDL_SCANCODE_LEFT: return Key::LeftArrow;
    case SDL_SCANCODE_RIGHT: return Key::RightArrow;
    case SDL_SCANCODE_MINUS: return Key::Minus;
    case SDL_SCANCODE_EQUALS: return Key::Equals;
    case SDL_SCANCODE_LEFTBRACKET: return Key::LeftBracket;
    case SDL_SCANCODE_RIGHTBRACKET: return Key::RightBracket;
    case SDL_SCANCODE_SEMICOLON: return Key::Semicolon;
    case SDL_SCANCODE_APOSTROPHE: return Key::Quote;
    case SDL_SCANCODE_COMMA: return Key::Comma;
    case SDL_SCANCODE_PERIOD: return Key::Period;
    case SDL_SCANCODE_SLASH: return Key::Slash;
    case SDL_SCANCODE_BACKSLASH: return Key::Backslash;
    case SDL_SCANCODE_GRAVE: return Key::BackQuote;
    default: return Key::None;
    }
}

// SDL numbers the middle button before the right one, so this is a table rather than a
// subtraction. Other buttons give -1, which HandleSdlEvent drops.
int MouseButtonIndex(Uint8 button) {
    switch (button) {
    case SDL_BUTTON_LEFT: return 0;
    case SDL_BUTTON_RIGHT: return 1;
    case SDL_BUTTON_MIDDLE: return 2;
    default: return -1;
    }
}

// The negative end reaches -32768, which divides to slightly less than -1; the clamp brings it
// back into range.
float StickAxis(Sint16 v) { return std::clamp(v / 32767.f, -1.f, 1.f); }

// Pixels of the window's drawing area per window point (above 1 on high-density screens),
// so pointers land in the same pixels the renderer and the UI draw in.
Vec2 PixelsPerPoint(Uint32 windowId) {
    // Without the video subsystem, or with an id that matches no window, points and pixels are
    // taken as equal.
    SDL_Window* w = SDL_WasInit(SDL_INIT_VIDEO) ? SDL_GetWindowFromID(windowId) : nullptr;
    if (!w) return Vec2(1.f);
    int ww = 0, wh = 0, dw = 0, dh = 0;
    SDL_GetWindowSize(w, &ww, &wh);
    SDL_GL_GetDrawableSize(w, &dw, &dh);
    // A zero size would divide by zero or collapse every position to 0, so the scale falls back to
    // 1. A window 800 points wide with a 1600 pixel drawing area gives 2.
    if (ww <= 0 || wh <= 0 || dw <= 0 || dh <= 0) return Vec2(1.f);
    return Vec2(float(dw) / float(ww), float(dh) / float(wh));
}

// Sensor readings come in the device's natural (portrait) axes; turn them into screen axes.
Vec3 ToScreenAxes(const float d[3]) {
    // Only x and y are rotated, since turning the screen leaves the axis out of it unchanged. An
    // unknown or upright portrait orientation keeps the reading as it is.
    Vec3 v(d[0], d[1], d[2]);
    SDL_DisplayOrientation o = SDL_WasInit(SDL_INIT_VIDEO) ? SDL_GetDisplayOrientation(0) : SDL_ORIENTATION_UNKNOWN;
    switch (o) {
    // With the right side up, gravity shows on the device's x axis: a reading of (9.8, 0, 0)
    // becomes (0, 9.8, 0), which is upright on the screen.
    case SDL_ORIENTATION_LANDSCAPE: v = Vec3(-d[1], d[0], d[2]); break;         // right side up
    case SDL_ORIENTATION_LANDSCAPE_FLIPPED: v = Vec3(d[1], -d[0], d[2]); break; // left side up
    case SDL_ORIENTATION_PORTRAIT_FLIPPED: v = Vec3(-d[0], -d[1], d[2]); break;
    default: break;
    }
    // SDL reports metres per second squared; dividing by standard gravity gives g, so a device at
    // rest reads a length of about 1.
    return v / SDL_STANDARD_GRAVITY;
}

} // namespace

// Only the event subsystem is required. Missing pads or sensors are logged and the call still
// returns true.
bool InputModule::ConnectSdl(std::string* error, bool pollEvents) {
    Sdl& s = *sdl_;
    // Set before the early return, so calling again on a connected module can still switch polling
    // on or off.
    s.poll = pollEvents;
    if (s.events) return true;
    if (SDL_InitSubSystem(SDL_INIT_EVENTS) != 0) {
        if (error) *error = std::string("SDL events: ") + SDL_GetError();
        return false;
    }
    s.events = true;
    if (SDL_InitSubSystem(SDL_INIT_GAMECONTROLLER) == 0) {
        // Must be set before the loop, because HandleSdlEvent ignores added pads while it is
        // false.
        s.controllers = true;
        // Pads present at start also arrive as "added" events; opening twice is guarded.
        for (int i = 0; i < SDL_NumJoysticks(); ++i) {
            if (!SDL_IsGameController(i)) continue;
            // A made-up "added" event sends pads found at start through the same opening code as
            // pads plugged in later.
            SDL_Event e{};
            e.cdevice.type = SDL_CONTROLLERDEVICEADDED;
            e.cdevice.which = i;
            HandleSdlEvent(e);
        }
    } else {
        Log::Warning(std::string("Input: no game pads (") + SDL_GetError() + ")");
    }
    if (SDL_InitSubSystem(SDL_INIT_SENSOR) == 0) {
        s.sensors = true;
        // Stops at the first accelerometer that opens; one that fails to open leaves the pointer
        // null and the search goes on.
        for (int i = 0; i < SDL_NumSensors() && !s.accelerometer; ++i)
            if (SDL_SensorGetDeviceType(i) == SDL_SENSOR_ACCEL) s.accelerometer = SDL_SensorOpen(i);
    } else {
        Log::Warning(std::string("Input: no sensors (") + SDL_GetError() + ")");
    }
    return true;
}

// Devices are closed before their subsystems are quit. A second call returns at once because
// `events` is cleared at the end.
void InputModule::DisconnectSdl() {
    Sdl& s = *sdl_;
    if (!s.events) return;
    for (int i = 0; i < kMaxPads; ++i) {
        if (!s.pads[i].controller) continue;
        SDL_GameControllerClose(s.pads[i].controller);
        s.pads[i] = {};
        pads_[i] = {};
    }
    if (s.accelerometer) {
        SDL_SensorClose(s.accelerometer);
        s.accelerometer = nullptr;
        // An empty reading means there is no accelerometer, which differs from a reading of zero.
        acceleration_.reset();
    }
    // SDL counts subsystem starts, so each successful start is matched by one quit and other users
    // of the subsystem keep theirs.
    if (s.sensors) SDL_QuitSubSystem(SDL_INIT_SENSOR);
    if (s.controllers) SDL_QuitSubSystem(SDL_INIT_GAMECONTROLLER);
    SDL_QuitSubSystem(SDL_INIT_EVENTS);
    s.events = s.controllers = s.sensors = false;
}

bool InputModule::sdlConnected() const { return sdl_->events; }

void InputModule::HandleSdlEvent(const SDL_Event& e) {
    Sdl& s = *sdl_;
    // Window points to screen pixels, y from the bottom.
    auto toScreen = [this](Uint32 windowId, float x, float y) {
        Vec2 k = PixelsPerPoint(windowId);
        // Scale first, then flip: y 100 at 2 pixels per point on a screen 1200 pixels high becomes
        // 1200 - 200 = 1000.
        return Vec2(x * k.x, screenSize_.y - y * k.y);
    };
    switch (e.type) {
    case SDL_QUIT: quitRequested_ = true; break;
    case SDL_KEYDOWN:
    case SDL_KEYUP:
        // Auto-repeat is dropped, so holding a key gives one press and one release. Keys without a
        // mapping still go on as Key::None.
        if (!e.key.repeat) KeyEvent(KeyFromScancode(e.key.keysym.scancode), e.type == SDL_KEYDOWN);
        break;
    case SDL_MOUSEMOTION:
        // Touches arrive as finger events; SDL's mouse copies of them are skipped.
        if (e.motion.which == SDL_TOUCH_MOUSEID) break;
        {
            // The delta needs the scale and the sign flip but not the offset by screen height, so
            // it does not go through toScreen.
            Vec2 k = PixelsPerPoint(e.motion.windowID);
            MouseMoveEvent(toScreen(e.motion.windowID, float(e.motion.x), float(e.motion.y)),
                           Vec2(float(e.motion.xrel) * k.x, float(-e.motion.yrel) * k.y));
        }
        break;
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP: {
        if (e.button.which == SDL_TOUCH_MOUSEID) break;
        int b = MouseButtonIndex(e.button.button);
        if (b < 0) break;
        // Moves the pointer to the click position first, so the button event applies where the
        // click happened; the zero delta adds no mouse motion.
        MouseMoveEvent(toScreen(e.button.windowID, float(e.button.x), float(e.button.y)), Vec2(0.f));
        MouseButtonEvent(b, e.type == SDL_MOUSEBUTTONDOWN);
        break;
    }
    case SDL_FINGERDOWN:
    case SDL_FINGERMOTION:
    case SDL_FINGERUP: {
        // Finger positions are fractions of the window, so they multiply the pixel size directly:
        // y 0.25 on a height of 1000 gives 750 from the bottom.
        Vec2 pos(e.tfinger.x * screenSize_.x, (1.f - e.tfinger.y) * screenSize_.y);
        auto key = std::make_pair(e.tfinger.touchId, e.tfinger.fingerId);
        auto it = s.fingers.find(key);
        if (e.type == SDL_FINGERDOWN) {
            // A second down for a finger already tracked is ignored and keeps its first pointer
            // id.
            if (it != s.fingers.end()) break;
            int id = s.FreePointerId();
            // The finger keeps its id until it lifts, whatever PointerDown returns.
            s.fingers[key] = id;
            (void)PointerDown(id, pos);
        } else if (it != s.fingers.end()) {
            if (e.type == SDL_FINGERMOTION) {
                PointerMove(it->second, pos);
            } else {
                // The id is read through the iterator, so the entry is erased only after the
                // release has been passed on.
                PointerUp(it->second, pos);
                s.fingers.erase(it);
            }
        }
        break;
    }
    case SDL_CONTROLLERDEVICEADDED: {
        if (!s.controllers) break;
        int index = e.cdevice.which;
        SDL_JoystickID instance = SDL_JoystickGetDeviceInstanceID(index);
        // A negative instance means the device index is no longer valid; a known one means the pad
        // was already opened by the loop in ConnectSdl.
        if (instance < 0 || s.SlotOf(instance)) break;
        auto free = std::find_if(s.pads.begin(), s.pads.end(), [](const Sdl::PadSlot& p) { return !p.controller; });
        // With every slot taken, a further pad is left unopened.
        if (free == s.pads.end()) break;
        SDL_GameController* c = SDL_GameControllerOpen(index);
        if (!c) {
            Log::Warning(std::string("Input: cannot open game pad: ") + SDL_GetError());
            break;
        }
        free->controller = c;
        free->instance = instance;
        free->latch = {};
        Log::Info(std::string("Input: game pad ") + std::to_string(free - s.pads.begin()) + ": " +
                  (SDL_GameControllerName(c) ? SDL_GameControllerName(c) : "unnamed"));
        break;
    }
    case SDL_CONTROLLERDEVICEREMOVED:
        // For removal `which` is the instance id, whereas for an added pad it is a device index.
        if (Sdl::PadSlot* p = s.SlotOf(e.cdevice.which)) {
            SDL_GameControllerClose(p->controller);
            // Clearing the published state keeps the sticks and buttons of a removed pad from
            // staying as they were last read. The index comes from `p`, so this precedes resetting
            // the slot.
            pads_[p - s.pads.data()] = {};
            *p = {};
        }
        break;
    case SDL_CONTROLLERBUTTONDOWN:
        // A button number beyond the latch array is ignored rather than written out of bounds.
        if (Sdl::PadSlot* p = s.SlotOf(e.cbutton.which); p && e.cbutton.button < p->latch.size())
            p->latch[e.cbutton.button] = true;
        break;
    case SDL_WINDOWEVENT:
        // The event carries window points, so they are scaled to the pixels that pointer positions
        // use.
        if (e.window.event == SDL_WINDOWEVENT_SIZE_CHANGED) {
            Vec2 k = PixelsPerPoint(e.window.windowID);
            SetScreenSize(Vec2(float(e.window.data1) * k.x, float(e.window.data2) * k.y));
        }
        else if (e.window.event == SDL_WINDOWEVENT_FOCUS_LOST)
            ReleaseAll();
        break;
    // Key and finger releases may not arrive while the app is in the background, so everything is
    // let go beforehand, as on focus loss.
    case SDL_APP_WILLENTERBACKGROUND: ReleaseAll(); break;
    default: break;
    }
}

void InputModule::PollSdl() {
    Sdl& s = *sdl_;
    if (!s.events || !s.poll) return;
    SDL_Event e;
    // Drains the whole queue. Listeners of sdlEvents get each event after the module has handled
    // it, so they see updated state.
    while (SDL_PollEvent(&e)) {
        HandleSdlEvent(e);
        sdlEvents.Raise(e);
    }
}

// Reads the current state of the devices, which complements the events. Events that set latches
// should be handled before this runs, or a short press shows up one read later.
void InputModule::ReadSdlDevices() {
    Sdl& s = *sdl_;
    if (!s.events) return;
    for (int i = 0; i < kMaxPads; ++i) {
        Sdl::PadSlot& slot = s.pads[i];
        if (!slot.controller) continue;
        SDL_GameController* c = slot.controller;
        PadState st;
        st.connected = true;
        // The game-controller layout has y down; ours has up positive.
        st.axes[size_t(PadAxis::LeftX)] = StickAxis(SDL_GameControllerGetAxis(c, SDL_CONTROLLER_AXIS_LEFTX));
        st.axes[size_t(PadAxis::LeftY)] = -StickAxis(SDL_GameControllerGetAxis(c, SDL_CONTROLLER_AXIS_LEFTY));
        st.axes[size_t(PadAxis::RightX)] = StickAxis(SDL_GameControllerGetAxis(c, SDL_CONTROLLER_AXIS_RIGHTX));
        st.axes[size_t(PadAxis::RightY)] = -StickAxis(SDL_GameControllerGetAxis(c, SDL_CONTROLLER_AXIS_RIGHTY));
        // Triggers rest at 0 and have no negative side, so their range is 0..1.
        st.axes[size_t(PadAxis::LeftTrigger)] =
            std::max(0.f, StickAxis(SDL_GameControllerGetAxis(c, SDL_CONTROLLER_AXIS_TRIGGERLEFT)));
        st.axes[size_t(PadAxis::RightTrigger)] =
            std::max(0.f, StickAxis(SDL_GameControllerGetAxis(c, SDL_CONTROLLER_AXIS_TRIGGERRIGHT)));
        // PadButton follows SDL's button order.
        for (size_t b = 0; b < st.buttons.size(); ++b) {
            // Down if held now or pressed since the last read; clearing the latch afterwards lets
            // the button read up next time.
            st.buttons[b] = SDL_GameControllerGetButton(c, static_cast<SDL_GameControllerButton>(b)) || slot.latch[b];
            slot.latch[b] = false;
        }
        pads_[i] = st;
    }
    if (s.accelerometer) {
        float d[3] = {0, 0, 0};
        // A failed read keeps the previous acceleration.
        if (SDL_SensorGetData(s.accelerometer, d, 3) == 0) acceleration_ = ToScreenAxes(d);
    }
}

} // namespace vel
