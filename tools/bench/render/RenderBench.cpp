// Frame cost of a busy view: 20k terrain triangles, 500 particles and a full-screen
// canvas, offscreen at 1280x720 with the GL renderer, with the null renderer (the same
// collection work, no drawing) measured first as the baseline.
//   bench_render [--benchmark_filter=...]
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <string>

#include "platform/core/Engine.h"
#include "platform/core/Scene.h"
#include "platform/render/Effects.h"
#include "platform/render/Procedural.h"
#include "platform/render/Renderer.h"
#include "platform/render/ScreenCapture.h"
#include "platform/ui/UIModule.h"

namespace {

// Two benchmarks build the same text scene in an engine of their own and time each frame with
// their own clock. The null run leaves its mean frame time in this shared variable, and later
// reports divide by it, so the null benchmark has to run before the GL one. While the value is 0,
// as when a filter selects only the GL run, the ratio is left out.
double gNullSeconds = 0;

std::string SceneText() {
    std::string canvas;
    // A grid of panels with labels over the whole screen, like a busy menu or HUD.
    for (int y = 0; y < 6; ++y)
        for (int x = 0; x < 8; ++x) {
            // The index runs row by row from 0 to 47. The last panel (x 7, y 5) sits at 20 + 7 *
            // 236 = 1672 and 20 + 5 * 176 = 900, so with its size it ends at 1892 by 1060.
            std::string n = std::to_string(y * 8 + x);
            canvas += R"({"name": "Panel)" + n + R"(", "components": [
              {"type": "RectTransform", "anchorMin": [0, 0], "anchorMax": [0, 0], "pivot": [0, 0],
               "anchoredPosition": [)" + std::to_string(20 + x * 236) + ", " + std::to_string(20 + y * 176) + R"(],
               "sizeDelta": [220, 160]},
              {"type": "Image", "sprite": "UISprite", "imageType": "Sliced", "color": "#20304080"}],
             "children": [{"name": "Label", "components": [
              {"type": "RectTransform", "anchorMin": [0, 0], "anchorMax": [1, 1], "sizeDelta": [-10, -10]},
              {"type": "Text", "text": "Unit <color=lime>)" + n + R"(</color> ready", "fontSize": 26}]}]},)";
        }
    // Each panel ends in a comma, and JSON allows none after the last element of an array.
    canvas.pop_back();
    // A terrain of 101 points a side has 100 by 100 cells of two triangles, 20,000 in all. Smoke
    // emits 1000 particles a second that live 100 seconds, so it stays at its cap of 500 and the
    // load is steady.
    return R"({"entities": [
      {"name": "Cam", "tag": "MainCamera", "position": [0, 120, -700], "rotation": [10, 0, 0],
       "components": [{"type": "Camera", "farClipPlane": 5000}]},
      {"name": "Sun", "rotation": [45, 30, 0], "components": [{"type": "Light"}]},
      {"name": "Settings", "components": [{"type": "RenderSettings", "fog": true}]},
      {"name": "Terrain", "components": [
        {"type": "Terrain", "seed": 5, "size": 2000, "resolution": 101}, {"type": "MeshRenderer"}]},
      {"name": "Smoke", "position": [0, 100, -400], "components": [
        {"type": "ParticleSystem", "emissionRate": 1000, "startLifetime": 100, "maxParticles": 500,
         "startSpeed": 4, "shape": "Sphere", "shapeRadius": 20, "prewarm": true}]},
      {"name": "Canvas", "components": [{"type": "Canvas"}, {"type": "CanvasScaler"}], "children": [
        {"name": "Back", "components": [
          {"type": "RectTransform", "anchorMin": [0, 0], "anchorMax": [1, 1], "sizeDelta": [0, 0]},
          {"type": "Image", "color": "#00000030"}]},)" +
           canvas + R"(]}]})";
}

// Owns the modules that the engine is given as raw pointers. Members are destroyed in reverse
// order, so the engine, declared first, goes last.
struct Rig {
    vel::Engine engine{[] {
        vel::EngineConfig c;
        c.contentRoot = VELTRANE_CONTENT_DIR;
        return c;
    }()};
    std::unique_ptr<vel::Renderer> renderer;
    std::unique_ptr<vel::UIModule> ui;

    // On false the skip is already recorded in the state, and the caller must return without
    // entering its timing loop.
    bool Make(bool gl, benchmark::State& state) {
        vel::RendererConfig rc;
        rc.width = 1280;
        rc.height = 720;
        rc.hidden = true;
        rc.vsync = false;
        std::string err;
        renderer = gl ? vel::CreateGLRenderer(rc, &err) : vel::CreateNullRenderer(rc);
        if (!renderer) {
            state.SkipWithError(("no OpenGL context: " + err).c_str());
            return false;
        }
        ui = std::make_unique<vel::UIModule>(renderer.get());
        engine.AddModule(renderer.get());
        engine.AddModule(ui.get());
        if (!engine.scenes().LoadSceneText("Bench", SceneText(), vel::LoadSceneMode::Single)) {
            state.SkipWithError("the bench scene did not load");
            return false;
        }
        // These frames run before any timing, which keeps first-frame work out of the mean.
        engine.RunFrames(3, 1.f / 60.f);
        return true;
    }
    // Also runs after a failed Make, when either pointer may be null. The UI holds the renderer's
    // pointer, so it is removed and freed first.
    ~Rig() {
        if (ui) engine.RemoveModule(ui.get());
        if (renderer) engine.RemoveModule(renderer.get());
        ui.reset();
    }
};

// Needs the rig alive with its scene loaded. With a null mean of 0.002 s, a GL mean of 0.008 s
// gives 8 ms_per_frame and an x_null of 4.
void Report(benchmark::State& state, Rig& rig, double seconds) {
    const auto& s = rig.renderer->stats();
    state.counters["triangles"] = s.triangles;
    state.counters["overlay_tris"] = s.overlayTriangles;
    state.counters["draw_calls"] = s.drawCalls;
    auto* ps = vel::FindEntity("Smoke")->GetComponent<vel::ParticleSystem>();
    state.counters["particles"] = ps ? ps->particleCount() : 0;
    state.counters["ms_per_frame"] = seconds * 1e3;
    if (gNullSeconds > 0) state.counters["x_null"] = seconds / gNullSeconds;
}

void BM_FrameNull(benchmark::State& state) {
    Rig rig;
    if (!rig.Make(false, state)) return;
    double total = 0;
    long n = 0;
    for (auto _ : state) {
        auto t0 = std::chrono::steady_clock::now();
        rig.engine.Frame(1.f / 60.f);
        total += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        ++n;
    }
    // The library may call this function several times with growing iteration counts; the last
    // call's mean is the one that stays.
    gNullSeconds = n ? total / n : 0;
    Report(state, rig, gNullSeconds);
}

void BM_FrameGL(benchmark::State& state) {
    Rig rig;
    if (!rig.Make(true, state)) return;
    double total = 0;
    long n = 0;
    vel::Picture pixel;
    for (auto _ : state) {
        auto t0 = std::chrono::steady_clock::now();
        rig.engine.Frame(1.f / 60.f);
        // Reading a pixel back waits for the frame to be finished.
        (void)vel::ScreenCapture::CaptureRect(*rig.renderer, {0, 0, 1, 1}, pixel);
        // The clock stops after the readback, so its cost is part of the GL figure.
        total += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        ++n;
    }
    Report(state, rig, n ? total / n : 0);
}

} // namespace

// Benchmarks run in the order they are registered, which puts the baseline first.
BENCHMARK(BM_FrameNull)->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(BM_FrameGL)->Unit(benchmark::kMillisecond)->MinTime(2.0);

int main(int argc, char** argv) {
    // The final 0 keeps a value already set in the environment, so another driver can be chosen
    // from the shell.
    setenv("SDL_VIDEODRIVER", "offscreen", 0);
    setenv("SDL_AUDIODRIVER", "dummy", 0);
    // Removes the flags the library knows from argv, so whatever is left counts as unrecognized.
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
