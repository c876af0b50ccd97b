#pragma once
// The renderer: an engine module that draws every camera in depth order and then
// the screen overlays (UI) each frame. Two kinds share the same bookkeeping: the GL
// renderer (SDL2 window, OpenGL 3.3 core or GLES 3.0) and the null renderer for
// headless runs and servers, which draws nothing and so collects nothing either.
//
//   auto renderer = vel::CreateRenderer({.width = 1280, .height = 720});   // GL, or null on failure
//   engine.AddModule(renderer.get());
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/core/Engine.h"
#include "platform/core/Event.h"
#include "platform/render/DrawList.h"

namespace vel {

struct Picture;

struct RendererConfig {
    std::string title = "Veltrane";
    int width = 1280;
    int height = 720;
    bool fullscreen = false;
    bool resizable = true;
    bool highDpi = true;
    bool vsync = true;
    bool hidden = false;      // no visible window (offscreen rendering, screenshots)
    bool preferGles = false;  // ask for GLES 3.0 first (the mobile path)
    // The only renderer the process will have: meshes that need not keep their lists on the CPU
    // (`Mesh::keepOnCpu`) let go of them once uploaded. Not where a later renderer may draw the
    // same meshes (the demo's pictures in several sizes).
    bool soleRenderer = false;
};

struct FrameStats {
    int cameras = 0;
    int drawCalls = 0;
    int triangles = 0;
    int overlayTriangles = 0;
    int effects = 0;
    long long frames = 0;
};

class Renderer : public EngineModule {
public:
    ~Renderer() override;

    // The most recently created renderer still alive.
    static Renderer* Current();
    static bool IsAlive(const Renderer* r);

    virtual bool isNull() const = 0;
    virtual std::string description() const = 0; // "OpenGL 4.5 (Core Profile) Mesa ..." or "null"

    int width() const { return width_; }
    int height() const { return height_; }
    // Resizes the drawing area (the window in windowed mode, the offscreen target otherwise).
    virtual void SetSize(int w, int h);
    virtual bool SetFullscreen(bool on);
    bool fullscreen() const { return fullscreen_; }
    bool ToggleFullscreen() { return SetFullscreen(!fullscreen_); }
    // Sends the game to the background, as the device's back key does on its top screen: a
    // visible window is minimised (true); without one (headless, offscreen) nothing happens.
    // The game is not closed either way. Every request is counted.
    virtual bool MoveToBackground();
    int backgroundRequests() const { return backgroundRequests_; }

    // Screen overlays (the UI registers itself here).
    void AddOverlay(OverlaySource* source);
    void RemoveOverlay(OverlaySource* source);
    const std::vector<OverlaySource*>& overlays() const { return overlays_; }
    // What is drawn into each camera's pass besides the renderer components (world-space UI).
    void AddSceneSource(SceneSource* source);
    void RemoveSceneSource(SceneSource* source);
    const std::vector<SceneSource*>& sceneSources() const { return sceneSources_; }

    // Window events, for input and the GUI: the raw SDL_Event* of each polled event.
    Event<const void*> windowEvent;
    bool quitRequested() const { return quitRequested_; }
    // Whether OnInput polls the window's events (turn off when another module polls them
    // and forwards each with ForwardWindowEvent).
    bool pollEvents = true;
    // The renderer takes what concerns it (a resized window) and raises windowEvent.
    void ForwardWindowEvent(const void* sdlEvent);

    // Draws all cameras and overlays now into the frame (the frame loop calls it in OnRender).
    void RenderFrame();
    // Renders the current scene again at another size into a picture, without touching the
    // screen; false under the null renderer.
    virtual bool RenderToPicture(int w, int h, Picture& out);
    // Reads a rectangle (pixels from the lower left) of the frame last drawn; false under the
    // null renderer or outside the frame.
    virtual bool ReadPixels(RectInt rect, Picture& out);

    const FrameStats& stats() const { return stats_; }
    // The 2D overlay geometry of the last frame.
    const DrawList2D& lastOverlay() const { return overlay_; }

    // Native handles (SDL_Window*, SDL_GLContext) for the GUI backend; null without a window.
    virtual void* nativeWindow() const { return nullptr; }
    virtual void* nativeContext() const { return nullptr; }
    virtual bool isGles() const { return false; }

    // EngineModule
    void OnInput() override;
    void OnRender() override;
    void OnEndOfFrame() override;
    void OnShutdown() override {}

protected:
    Renderer(int w, int h);
    // One camera's pass, collected; the backend draws it.
    struct Pass {
        Camera* camera = nullptr;
        Mat4 view{1.f}, proj{1.f};
        Vec3 eye{0.f};
        RectInt viewport;
        RenderTexture* target = nullptr;
        // Drawn in this order: opaque items that write depth, near to far; backgrounds (opaque,
        // no depth written, queued before 0, like a sky dome) at the far plane where nothing else
        // is; other opaque items that write no depth, in queue order; transparent ones, far to near.
        std::vector<const DrawItem*> opaque, backgrounds, late, transparent;
        // Transparent items with a backdrop, drawn opaque where nothing lies behind them before
        // the backgrounds (they are in `transparent` as well, for the rest).
        std::vector<const DrawItem*> backdrops;
        std::vector<class ImageEffect*> effects;
        DrawSink sink;
        void Clear(); // empties the lists, keeping their room
    };
    void CollectPass(Camera& cam, int screenW, int screenH, Pass& pass);
    void BuildOverlay(int w, int h);
    // Backend hooks.
    virtual void BeginFrame(int w, int h) {}
    // The first pass is collected; drawing starts next.
    virtual void BeforeDrawing() {}
    virtual void DrawPass(const Pass& pass) {}
    virtual void DrawOverlay(const DrawList2D& list, int w, int h) {}
    virtual void EndFrame() {}
    virtual void Present() {}
    virtual void PumpEvents() {}
    // A window event, polled or forwarded: the GL renderer follows the window's drawing area.
    virtual void OnWindowEvent(const void* sdlEvent) {}
    // Renders every camera and overlay at this size into whatever the backend has bound.
    void RenderAll(int w, int h);

    int width_, height_;
    bool fullscreen_ = false;
    int backgroundRequests_ = 0;
    bool quitRequested_ = false;
    FrameStats stats_;
    DrawList2D overlay_;
    Pass pass_; // the camera pass being drawn; its lists keep their room from frame to frame
    std::vector<OverlaySource*> overlays_;
    std::vector<SceneSource*> sceneSources_;
};

// The GL renderer; null (with the reason in `error`) when no window or context can be made.
// Without a display it uses SDL's offscreen driver, so headless machines render for real.
std::unique_ptr<Renderer> CreateGLRenderer(const RendererConfig& config, std::string* error = nullptr);
std::unique_ptr<Renderer> CreateNullRenderer(const RendererConfig& config = {});
// GL when possible, else null (the reason is logged).
std::unique_ptr<Renderer> CreateRenderer(const RendererConfig& config);

} // namespace vel
