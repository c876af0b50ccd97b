#pragma once
// Helpers for rendering tests: an offscreen GL renderer (a missing context fails the
// test) and colour checks that tolerate shading differences.
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>

#include "platform/render/Color.h"
#include "platform/render/Renderer.h"
#include "platform/render/ScreenCapture.h"

namespace vel::test {

inline std::unique_ptr<Renderer> MakeGL(int w, int h, bool gles = false) {
    setenv("SDL_VIDEODRIVER", "offscreen", 0);
    RendererConfig c;
    c.width = w;
    c.height = h;
    c.hidden = true;
    c.vsync = false;
    c.preferGles = gles;
    std::string err;
    auto r = CreateGLRenderer(c, &err);
    EXPECT_NE(r, nullptr) << "no OpenGL context could be created: " << err;
    return r;
}

// Picture rows run top-down; screen y runs bottom-up.
inline Color32 AtScreen(const Picture& p, float x, float y) {
    return p.At(static_cast<int>(x), p.height - 1 - static_cast<int>(y));
}

inline bool IsRed(Color32 c) { return c.r > 150 && c.g < 90 && c.b < 90; }
inline bool IsMagenta(Color32 c) { return c.r > 200 && c.b > 200 && c.g < 60; }
inline bool IsGreenish(Color32 c) { return c.g > c.r + 20 && c.g > c.b + 20; }
inline bool IsBluish(Color32 c) { return c.b > c.r + 30 && c.b > c.g; }

inline std::string Describe(Color32 c) {
    return "(" + std::to_string(c.r) + "," + std::to_string(c.g) + "," + std::to_string(c.b) + "," + std::to_string(c.a) + ")";
}

} // namespace vel::test
