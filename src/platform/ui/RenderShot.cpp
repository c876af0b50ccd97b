// Renders a scene from content/scenes offscreen (with its canvases) and saves a PNG.
//   vel_render_shot SCENE OUT.png [WIDTH HEIGHT]
#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/core/Engine.h"
#include "platform/core/Scene.h"
#include "platform/render/Renderer.h"
#include "platform/render/ScreenCapture.h"
#include "platform/ui/UIModule.h"

// Exit codes tell a calling script what went wrong: 2 for missing arguments, 1 when OpenGL, the
// scene or the PNG fails, and 0 once the picture is saved.
int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: %s SCENE OUT.png [WIDTH HEIGHT]\n", argv[0]);
        return 2;
    }
    // Width and height fall back separately: giving just 800 renders 800 by 720.
    int w = argc > 3 ? std::atoi(argv[3]) : 1280, h = argc > 4 ? std::atoi(argv[4]) : 720;
    vel::Engine engine;
    vel::RendererConfig rc;
    rc.width = w;
    rc.height = h;
    rc.hidden = true;
    rc.vsync = false;
    std::string err;
    auto renderer = vel::CreateGLRenderer(rc, &err);
    if (!renderer) {
        std::fprintf(stderr, "no OpenGL: %s\n", err.c_str());
        return 1;
    }
    vel::UIModule ui(renderer.get());
    engine.AddModule(renderer.get());
    engine.AddModule(&ui);
    if (!engine.scenes().LoadSceneNow(argv[1])) return 1;
    // Three steps of 1/30 s let the scene run for 0.1 s before the picture is taken.
    engine.RunFrames(3, 1.f / 30.f);
    bool ok = vel::RenderSceneToPng(engine, argv[2], w, h);
    // Both modules leave while they still exist, because the engine, declared first, is destroyed
    // last.
    engine.RemoveModule(&ui);
    engine.RemoveModule(renderer.get());
    return ok ? 0 : 1;
}
