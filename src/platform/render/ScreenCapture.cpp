/*
 * Turns drawn frames into Picture pixels and pictures into PNG files. At normal size a capture
 * reads back the frame last drawn, while a larger one has the renderer draw the scene again. Every
 * path returns false on failure, and only the two functions that go all the way to a file log the
 * reason.
 */
#include "platform/render/ScreenCapture.h"

#include <stb_image_write.h>

#include <filesystem>

#include "platform/core/Engine.h"
#include "platform/core/Log.h"
#include "platform/render/Renderer.h"
#include "platform/render/Screen.h"

namespace vel {

Color32 Picture::At(int x, int y) const {
    if (x < 0 || y < 0 || x >= width || y >= height) return {};
    const uint8_t* p = &rgba[(static_cast<size_t>(y) * width + x) * 4];
    return {p[0], p[1], p[2], p[3]};
}

Picture Picture::Scaled(int k) const {
    if (k <= 1) return *this;
    Picture out;
    out.width = width * k;
    out.height = height * k;
    out.rgba.resize(static_cast<size_t>(out.width) * out.height * 4);
    // Integer division picks the source pixel: with k = 3, output columns 3 to 5 all copy source
    // column 1.
    for (int y = 0; y < out.height; ++y)
        for (int x = 0; x < out.width; ++x)
            std::copy_n(&rgba[(static_cast<size_t>(y / k) * width + x / k) * 4], 4,
                        &out.rgba[(static_cast<size_t>(y) * out.width + x) * 4]);
    return out;
}

namespace ScreenCapture {

bool CaptureRect(Renderer& renderer, RectInt rect, Picture& out) { return renderer.ReadPixels(rect, out); }

bool Capture(Renderer& renderer, Picture& out, int superSize) {
    if (superSize <= 1) return renderer.ReadPixels({0, 0, renderer.width(), renderer.height()}, out);
    return renderer.RenderToPicture(renderer.width() * superSize, renderer.height() * superSize, out);
}

bool SavePng(const Picture& p, const std::string& path) {
    if (p.empty()) return false;
    std::error_code ec;
    auto parent = std::filesystem::path(path).parent_path();
    // A bare file name has no parent to create. A failure here goes into ec instead of throwing,
    // and then shows up as a failed write below.
    if (!parent.empty()) std::filesystem::create_directories(parent, ec);
    return stbi_write_png(path.c_str(), p.width, p.height, 4, p.rgba.data(), p.width * 4) != 0;
}

bool CaptureScreenshot(Renderer& renderer, const std::string& path, int superSize) {
    Picture p;
    if (!Capture(renderer, p, superSize)) {
        Log::Warning("ScreenCapture: nothing to capture (" + renderer.description() + ")");
        return false;
    }
    if (!SavePng(p, path)) {
        Log::Error("ScreenCapture: cannot write " + path);
        return false;
    }
    return true;
}

} // namespace ScreenCapture

bool RenderSceneToPng(Engine& engine, const std::string& path, int w, int h) {
    // A renderer made for the shot sets the screen's size; the game's screen stays as it was.
    struct KeepScreen {
        // Restored on every return path. Being declared before `own`, it is destroyed after it, so
        // the old size is set once the temporary renderer is gone.
        int w = Screen::width(), h = Screen::height();
        ~KeepScreen() { Screen::SetSize(w, h); }
    } keep;
    Renderer* r = engine.FindModule<Renderer>();
    std::unique_ptr<Renderer> own;
    // A null renderer counts as none, since its RenderToPicture returns false.
    if (!r || r->isNull()) {
        RendererConfig c;
        c.width = w;
        c.height = h;
        c.hidden = true;
        c.vsync = false;
        std::string err;
        own = CreateGLRenderer(c, &err);
        if (!own) {
            Log::Error("RenderSceneToPng: no OpenGL context (" + err + ")");
            return false;
        }
        // The UI and other overlays registered with the installed renderer draw in the shot too,
        // and so do its world-space canvases.
        if (r) {
            // Must run before r is pointed at `own`, while r still names the installed renderer.
            for (OverlaySource* o : r->overlays()) own->AddOverlay(o);
            for (SceneSource* s : r->sceneSources()) own->AddSceneSource(s);
        }
        r = own.get();
    }
    Picture p;
    if (!r->RenderToPicture(w, h, p)) {
        Log::Error("RenderSceneToPng: the scene could not be drawn");
        return false;
    }
    if (!ScreenCapture::SavePng(p, path)) {
        Log::Error("RenderSceneToPng: cannot write " + path);
        return false;
    }
    return true;
}

} // namespace vel
