#pragma once
// The UI's engine module: each frame it feeds the pointer and keyboard to the event
// system and draws every canvas as a screen overlay of the renderer; world-space canvases
// it hands to each camera's pass instead, as part of the scene.
//
//   vel::UIModule ui(renderer.get());   // or UIModule ui; without a window (tests, headless)
//   engine.AddModule(&ui);
// The scene needs an EventSystem component for pointer events.
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/core/Engine.h"
#include "platform/render/DrawList.h"
#include "platform/ui/EventSystem.h"

namespace vel {

class Canvas;
class Renderer;

class UIModule final : public EngineModule, public OverlaySource, public SceneSource {
public:
    explicit UIModule(Renderer* renderer = nullptr);
    ~UIModule() override;
    UIModule(const UIModule&) = delete;
    UIModule& operator=(const UIModule&) = delete;

    // Input without a window (scripted runs, tests); with a renderer the window's events feed it.
    // Each call is one pointer sample: presses and releases set between two frames all reach
    // the event system in order at the next one, so a quick click is never lost.
    void SetPointer(Vec2 screenPosition, bool pressed);
    void AddScroll(Vec2 delta) { scroll_ += delta; }
    void AddText(const std::string& utf8) { texts_.push_back(utf8); }
    void AddKey(UIKey key) { keys_.push_back(key); }
    Vec2 pointerPosition() const { return pointer_; }
    bool pointerPressed() const { return pressed_; }

    // EngineModule
    void OnInput() override;
    void OnShutdown() override {}
    // OverlaySource
    int overlayOrder() const override { return 0; }
    void BuildOverlay(DrawList2D& out, int screenWidth, int screenHeight) override;
    // SceneSource: the world-space canvases the camera sees.
    void CollectScene(const Camera& camera, DrawSink& sink) override;

private:
    // A world-space canvas's geometry, built once a frame in its own plane and shared by
    // every camera: one mesh and material per texture it draws with.
    struct WorldCanvas {
        long long frame = -1;
        uint64_t atlasGrowths = 0; // font atlas growths when built: after another, it is built again
        std::vector<std::shared_ptr<Mesh>> meshes;
        std::vector<std::unique_ptr<Material>> materials;
    };
    WorldCanvas& BuildWorldCanvas(Canvas& canvas);
    std::map<uint64_t, WorldCanvas> worldCanvases_; // by the canvas's instance id
    struct PointerSample {
        Vec2 position;
        bool pressed;
    };
    void OnWindowEvent(const void* sdlEvent);
    void AddSample(Vec2 position, bool pressed);
    Renderer* renderer_;
    int listener_ = 0;
    Vec2 pointer_{-1.f, -1.f};
    bool pressed_ = false;
    bool havePointer_ = false;
    std::vector<PointerSample> samples_; // presses and releases since the last frame
    bool textInputOn_ = false;
    Vec2 scroll_{0.f};
    std::vector<std::string> texts_;
    std::vector<UIKey> keys_;
};

// Draws every canvas into the list, as the module does each frame.
void BuildCanvasDrawList(DrawList2D& out, int screenWidth, int screenHeight);

} // namespace vel
