#pragma once
// Pictures read back from the renderer, PNG files, and a one-call screenshot of a scene.
#include <cstdint>
#include <string>
#include <vector>

#include "platform/render/Camera.h"
#include "platform/render/Color.h"

namespace vel {

class Engine;
class Renderer;

// RGBA8 pixels, rows top-down (row 0 is the top of the picture).
struct Picture {
    int width = 0, height = 0;
    std::vector<uint8_t> rgba;
    Color32 At(int x, int y) const;
    bool empty() const { return width == 0 || height == 0; }
    // Nearest-neighbour enlargement by a whole factor.
    Picture Scaled(int factor) const;
};

namespace ScreenCapture {
// A rectangle (pixels from the lower left) of the frame the renderer drew last.
[[nodiscard]] bool CaptureRect(Renderer& renderer, RectInt rect, Picture& out);
// The whole frame; with superSize > 1 the scene is drawn again at that multiple of the screen size.
[[nodiscard]] bool Capture(Renderer& renderer, Picture& out, int superSize = 1);
[[nodiscard]] bool SavePng(const Picture& picture, const std::string& path);
// Capture plus SavePng.
[[nodiscard]] bool CaptureScreenshot(Renderer& renderer, const std::string& path, int superSize = 1);
} // namespace ScreenCapture

// Draws the engine's loaded scenes offscreen at w x h and saves a PNG. Uses the installed GL
// renderer when there is one, else makes a hidden one for the shot. False (logged) when no GL
// context can be made or the file cannot be written.
[[nodiscard]] bool RenderSceneToPng(Engine& engine, const std::string& path, int w, int h);

} // namespace vel
