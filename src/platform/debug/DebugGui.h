#pragma once
// The immediate-mode GUI, on Dear ImGui: buttons at pixel rectangles with a font
// size, labels and windows for debug read-outs, called from components' OnGUI hooks.
// It runs with the GL renderer (drawn over the frame) and headless (the frame is
// built, nothing is drawn), so OnGUI code behaves the same in both.
//
//   vel::DebugGui gui(renderer.get());   // or DebugGui gui; with no renderer
//   engine.AddModule(&gui);
//   void MyComponent::OnGUI() { if (vel::Gui::Button({10, 10, 200, 60}, "REPORT BUG", 28)) ...; }
#include <string>

#include "platform/core/Engine.h"
#include "platform/render/Color.h"

namespace vel {

class Renderer;

// Pixels from the top left of the screen (the usual convention of immediate-mode GUIs).
struct GuiRect {
    float x = 0, y = 0, width = 0, height = 0;
};

class DebugGui final : public EngineModule {
public:
    explicit DebugGui(Renderer* renderer = nullptr);
    ~DebugGui() override;
    DebugGui(const DebugGui&) = delete;
    DebugGui& operator=(const DebugGui&) = delete;

    static DebugGui* Current();
    // Whether the GUI is drawn (a GL renderer); false headless.
    bool drawing() const { return drawing_; }
    // Between OnGuiBegin and OnGuiEnd: Gui calls are taken.
    bool inFrame() const { return inFrame_ || pending_; }
    // Starts the GUI's own frame; the first Gui call of a frame does, so frames in which nothing
    // calls the GUI cost nothing.
    void EnsureFrame();
    // Mouse input without a window (tests, scripted runs): pixels from the top left.
    void SetMouse(Vec2 position, bool down);
    void ClearMouseOverride() { mouseOverride_ = false; }
    // Whether the pointer is over a GUI element this frame (game input should ignore it).
    bool WantsPointer() const;

    void OnGuiBegin() override;
    void OnGuiEnd() override;
    void OnShutdown() override {}

    void* context() const { return context_; }
    // Lets go of its program, font atlas and font (about 2 MiB with the driver's copies) until
    // the next GUI call makes them again: after kIdleFramesBeforeRelease frames in a row without
    // one, or when the caller knows the screen that used it has gone.
    void ReleaseUntilUsed();
    static constexpr int kIdleFramesBeforeRelease = 300;

private:
    void OnWindowEvent(const void* e);
    Renderer* renderer_;
    void* context_ = nullptr; // ImGuiContext*
    bool drawing_ = false;
    bool inFrame_ = false; // the GUI's own frame has begun
    bool pending_ = false; // between OnGuiBegin and OnGuiEnd
    bool fontLoaded_ = false;
    bool fontReleased_ = false;
    int idleFrames_ = 0; // frames in a row without a GUI call
    bool mouseOverride_ = false;
    Vec2 mouse_{-1.f, -1.f};
    bool mouseDown_ = false;
    int listener_ = 0;
    float baseFontSize_ = 32.f;
};

namespace Gui {
// True in the frame the button is clicked (pressed and released over it).
bool Button(const GuiRect& rect, const std::string& label, float fontSize = 18.f);
void Label(const GuiRect& rect, const std::string& text, float fontSize = 18.f, const Color& color = Color(1.f));
// A movable window for read-outs; Text lines go inside. Always pair with End().
bool Begin(const std::string& title, const GuiRect& rect, float fontSize = 16.f);
void End();
void Text(const std::string& line);
bool Checkbox(const std::string& label, bool& value);
bool SliderFloat(const std::string& label, float& value, float min, float max);
// Whether a GUI frame is open (inside OnGUI with the module installed).
bool IsActive();
} // namespace Gui

} // namespace vel
