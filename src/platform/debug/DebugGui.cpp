/*
 * Runs a Dear ImGui context as an engine module and offers the Gui functions on top of it.
 * OnGuiBegin only marks the frame as open; the first Gui call goes through Active, which picks the
 * newest DebugGui and has EnsureFrame load the font and start the ImGui frame. OnGuiEnd renders
 * that frame or, if nothing was called, counts an idle one and in the end releases the GL
 * resources. ImGui's current context is global state, so the entry points select their own context
 * before touching it.
 */
#include "platform/debug/DebugGui.h"

#include <SDL.h>
#include <backends/imgui_impl_opengl3.h>
#include <backends/imgui_impl_sdl.h>
#include <imgui.h>

#include <filesystem>
#include <vector>

#include "platform/core/Log.h"
#include "platform/core/Time.h"
#include "platform/render/Renderer.h"
#include "platform/render/Screen.h"

namespace vel {

namespace {
// Instances in order of construction; the last one is the current one, and destroying it makes the
// one before it current again.
std::vector<DebugGui*>& Live() {
    static std::vector<DebugGui*> v;
    return v;
}
// Strips a window of all that shows or reacts on its own, so that the one widget inside seems to
// stand directly on the screen.
constexpr ImGuiWindowFlags kBare = ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoBackground |
                                   ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoSavedSettings |
                                   ImGuiWindowFlags_NoFocusOnAppearing | ImGuiWindowFlags_NoBringToFrontOnFocus |
                                   ImGuiWindowFlags_NoNav;
} // namespace

DebugGui::DebugGui(Renderer* renderer) : renderer_(renderer) {
    ImGuiContext* previous = ImGui::GetCurrentContext();
    ImGuiContext* ctx = ImGui::CreateContext();
    context_ = ctx;
    ImGui::SetCurrentContext(ctx);
    ImGuiIO& io = ImGui::GetIO();
    // Null file names keep ImGui from writing its settings and log files to the working directory.
    io.IniFilename = nullptr;
    io.LogFilename = nullptr;
    if (renderer_ && !renderer_->isNull() && renderer_->nativeWindow()) {
        auto* window = static_cast<SDL_Window*>(renderer_->nativeWindow());
        bool ok = ImGui_ImplSDL2_InitForOpenGL(window, renderer_->nativeContext()) &&
                  ImGui_ImplOpenGL3_Init(renderer_->isGles() ? "#version 300 es" : "#version 330 core");
        if (ok) {
            drawing_ = true;
            listener_ = renderer_->windowEvent.Subscribe([this](const void* e) { OnWindowEvent(e); });
        } else {
            Log::Warning("DebugGui: the GUI backend did not start; running without drawing");
        }
    }
    Live().push_back(this);
    // Building a second GUI must not take the context from one that may be in use; with no earlier
    // context the new one stays current.
    if (previous) ImGui::SetCurrentContext(previous);
}

// The backends keep their data in the current context, so it is selected before they shut down and
// destroyed after them. The renderer may have gone first, hence the check before unsubscribing.
DebugGui::~DebugGui() {
    std::erase(Live(), this);
    ImGui::SetCurrentContext(static_cast<ImGuiContext*>(context_));
    if (drawing_) {
        if (Renderer::IsAlive(renderer_)) renderer_->windowEvent.Unsubscribe(listener_);
        ImGui_ImplOpenGL3_Shutdown();
        ImGui_ImplSDL2_Shutdown();
    }
    ImGui::DestroyContext(static_cast<ImGuiContext*>(context_));
}

DebugGui* DebugGui::Current() { return Live().empty() ? nullptr : Live().back(); }

void DebugGui::OnWindowEvent(const void* e) {
    ImGui::SetCurrentContext(static_cast<ImGuiContext*>(context_));
    ImGui_ImplSDL2_ProcessEvent(static_cast<const SDL_Event*>(e));
}

// The override lasts until ClearMouseOverride, and EnsureFrame applies it to each frame it starts.
// Only the left button is driven.
void DebugGui::SetMouse(Vec2 p, bool down) {
    mouseOverride_ = true;
    mouse_ = p;
    mouseDown_ = down;
}

// ImGui works this flag out when a frame starts, so in frames without a Gui call the answer is the
// one from the last frame that had one.
bool DebugGui::WantsPointer() const {
    ImGui::SetCurrentContext(static_cast<ImGuiContext*>(context_));
    return ImGui::GetIO().WantCaptureMouse;
}

void DebugGui::OnGuiBegin() { pending_ = true; }

void DebugGui::EnsureFrame() {
    if (inFrame_ || !pending_) return;
    ImGui::SetCurrentContext(static_cast<ImGuiContext*>(context_));
    if (!fontLoaded_) {
        // The font and its atlas only once the GUI is used at all.
        fontLoaded_ = true;
        ImGuiIO& fonts = ImGui::GetIO();
        const char* font = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
        std::error_code ec;
        // Without this file no font is added, and ImGui falls back on its built-in one of 13
        // pixels.
        if (std::filesystem::exists(font, ec)) fonts.Fonts->AddFontFromFileTTF(font, baseFontSize_);
        else baseFontSize_ = 13.f;
        // With no render backend to build the atlas, asking for its pixels builds it; NewFrame
        // needs a built atlas even when nothing is drawn. The pixels themselves are not used.
        if (!drawing_) {
            unsigned char* pixels = nullptr;
            int w = 0, h = 0;
            fonts.Fonts->GetTexDataAsRGBA32(&pixels, &w, &h);
        }
    }
    ImGuiIO& io = ImGui::GetIO();
    if (drawing_) {
        ImGui_ImplOpenGL3_NewFrame();
        ImGui_ImplSDL2_NewFrame();
    } else {
        io.DisplaySize = ImVec2(static_cast<float>(Screen::width()), static_cast<float>(Screen::height()));
        io.DisplayFramebufferScale = ImVec2(1.f, 1.f);
    }
    float dt = Engine::Current() ? Time::unscaledDeltaTime() : 0.f;
    // ImGui requires a positive time step, so a missing engine or a zero delta counts as a
    // sixtieth of a second.
    io.DeltaTime = dt > 0.f ? dt : 1.f / 60.f;
    // Applied after the SDL backend has filled in the real mouse, so that the override wins.
    if (mouseOverride_) {
        io.MousePos = ImVec2(mouse_.x, mouse_.y);
        io.MouseDown[0] = mouseDown_;
    }
    ImGui::NewFrame();
    inFrame_ = true;
}

void DebugGui::OnGuiEnd() {
    pending_ = false;
    // The count stops at the limit, so the release is tried once per idle spell rather than in
    // each later frame.
    if (!inFrame_) {
        // Unused for a while (a flight shows none of it): what it draws with goes.
        if (idleFrames_ < kIdleFramesBeforeRelease && ++idleFrames_ == kIdleFramesBeforeRelease) ReleaseUntilUsed();
        return;
    }
    idleFrames_ = 0;
    ImGui::SetCurrentContext(static_cast<ImGuiContext*>(context_));
    inFrame_ = false;
    // Needed without drawing too: Render closes the frame that NewFrame opened.
    ImGui::Render();
    if (drawing_) ImGui_ImplOpenGL3_RenderDrawData(ImGui::GetDrawData());
    if (!fontReleased_) {
        // The first frame has uploaded the atlas (or, without drawing, needs it no more): its
        // pixels and the font file it was built from are not needed again (about 2 MiB).
        fontReleased_ = true;
        ImGui::GetIO().Fonts->ClearTexData();
        ImGui::GetIO().Fonts->ClearInputData();
    }
}

// Does nothing when not drawing, before the font is loaded or inside an open frame, whose draw
// data still needs the atlas.
void DebugGui::ReleaseUntilUsed() {
    if (!drawing_ || !fontLoaded_ || inFrame_) return;
    ImGui::SetCurrentContext(static_cast<ImGuiContext*>(context_));
    auto* window = static_cast<SDL_Window*>(renderer_->nativeWindow());
    auto* gl = static_cast<SDL_GLContext>(renderer_->nativeContext());
    // GL deletes objects in whichever context is current, so the renderer's own must be current
    // first.
    if (SDL_GL_GetCurrentContext() != gl) SDL_GL_MakeCurrent(window, gl);
    ImGui_ImplOpenGL3_DestroyDeviceObjects(); // the next frame's NewFrame makes them again
    ImGui::GetIO().Fonts->Clear();
    // With both flags reset, the next EnsureFrame loads the font again and the OnGuiEnd after it
    // drops the pixels again.
    fontLoaded_ = false;
    fontReleased_ = false;
}

// ---------------------------------------------------------------- the facade

namespace Gui {

namespace {
// The gate for the Gui functions: null outside OnGuiBegin and OnGuiEnd, otherwise it starts the
// frame if need be. The context is selected here as well because EnsureFrame returns early once
// the frame is running.
DebugGui* Active() {
    DebugGui* g = DebugGui::Current();
    if (!g || !g->inFrame()) return nullptr;
    g->EnsureFrame();
    ImGui::SetCurrentContext(static_cast<ImGuiContext*>(g->context()));
    return g;
}
// Turns a size in pixels into a factor on the loaded font: 28 on a 32 pixel font gives 0.875. Zero
// or less means the font's own size.
float Scale(float fontSize) {
    float base = ImGui::GetFont() ? ImGui::GetFont()->FontSize : 13.f;
    return fontSize > 0 ? fontSize / base : 1.f;
}
// The position, cut to whole pixels, keeps two widgets with the same label apart: "REPORT BUG" at
// 10, 10 becomes "##buttonREPORT BUG@10,10".
std::string WindowId(const char* kind, const std::string& label, const GuiRect& r) {
    return std::string("##") + kind + label + "@" + std::to_string(static_cast<int>(r.x)) + "," +
           std::to_string(static_cast<int>(r.y));
}
} // namespace

// Asking counts as use: it starts the ImGui frame and so restarts the idle count.
bool IsActive() { return Active() != nullptr; }

bool Button(const GuiRect& r, const std::string& label, float fontSize) {
    if (!Active()) return false;
    ImGui::SetNextWindowPos(ImVec2(r.x, r.y));
    ImGui::SetNextWindowSize(ImVec2(r.width, r.height));
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0, 0));
    ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, 0.f);
    ImGui::PushStyleVar(ImGuiStyleVar_WindowMinSize, ImVec2(1, 1));
    bool clicked = false;
    if (ImGui::Begin(WindowId("button", label, r).c_str(), nullptr, kBare)) {
        ImGui::SetWindowFontScale(Scale(fontSize));
        clicked = ImGui::Button(label.c_str(), ImVec2(r.width, r.height));
    }
    // ImGui wants End after each Begin, even one that returned false, and the pop count must match
    // the pushes above.
    ImGui::End();
    ImGui::PopStyleVar(3);
    return clicked;
}

void Label(const GuiRect& r, const std::string& text, float fontSize, const Color& color) {
    if (!Active()) return;
    ImGui::SetNextWindowPos(ImVec2(r.x, r.y));
    ImGui::SetNextWindowSize(ImVec2(r.width, r.height));
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0, 0));
    ImGui::PushStyleVar(ImGuiStyleVar_WindowMinSize, ImVec2(1, 1));
    // NoInputs lets clicks pass through a label to whatever lies under it.
    if (ImGui::Begin(WindowId("label", text, r).c_str(), nullptr, kBare | ImGuiWindowFlags_NoInputs)) {
        ImGui::SetWindowFontScale(Scale(fontSize));
        ImGui::PushStyleColor(ImGuiCol_Text, ImVec4(color.r, color.g, color.b, color.a));
        ImGui::PushTextWrapPos(r.width);
        // Unformatted, so a percent sign in the text is printed as it is.
        ImGui::TextUnformatted(text.c_str());
        ImGui::PopTextWrapPos();
        ImGui::PopStyleColor();
    }
    ImGui::End();
    ImGui::PopStyleVar(2);
}

bool Begin(const std::string& title, const GuiRect& r, float fontSize) {
    if (!Active()) return false;
    // Position and size apply only on first use; after that the user's dragging and resizing hold.
    ImGui::SetNextWindowPos(ImVec2(r.x, r.y), ImGuiCond_FirstUseEver);
    ImGui::SetNextWindowSize(ImVec2(r.width, r.height), ImGuiCond_FirstUseEver);
    // False also means a collapsed window, and End is still due then.
    bool open = ImGui::Begin(title.c_str(), nullptr, ImGuiWindowFlags_NoSavedSettings);
    ImGui::SetWindowFontScale(Scale(fontSize));
    return open;
}

void End() {
    if (Active()) ImGui::End();
}

void Text(const std::string& line) {
    if (Active()) ImGui::TextUnformatted(line.c_str());
}

// True only in the frame the value changes; with no active frame the value is left alone.
bool Checkbox(const std::string& label, bool& value) { return Active() && ImGui::Checkbox(label.c_str(), &value); }

bool SliderFloat(const std::string& label, float& value, float min, float max) {
    return Active() && ImGui::SliderFloat(label.c_str(), &value, min, max);
}

} // namespace Gui

} // namespace vel
