#include "app/GameModules.h"

#include <cstdlib>
#include <filesystem>

#include "app/LocalServices.h"
#include "platform/online/Device.h"
#include "platform/online/OnlineServices.h"
#include "platform/audio/AudioManager.h"
#include "platform/core/Engine.h"
#include "platform/core/Log.h"
#include "platform/debug/DebugGui.h"
#include "platform/input/Input.h"
#include "platform/net/NetClient.h"
#include "platform/physics/Physics.h"
#include "platform/prefs/Prefs.h"
#include "platform/render/Renderer.h"
#include "platform/share/ShareSheet.h"
#include "platform/ui/RectTransform.h"
#include "platform/ui/UIModule.h"
#include "platform/vision/VisionWorker.h"

namespace vel {

// Without a window (the null or the offscreen renderer) the UI hears no pointer of its own: it
// takes the primary pointer the input module keeps (the mouse, or the first touch, scripted ones
// included), every press and release of it, so a tap within one frame still clicks.
struct GameModules::PointerBridge : EngineModule {
    InputModule* input = nullptr;
    UIModule* ui = nullptr;
    void OnInput() override {
        if (!input || !ui) return;
        const auto& events = input->primaryPointerEvents();
        for (const PointerSample& e : events) ui->SetPointer(e.position, e.pressed);
        ui->SetPointer(input->mousePosition(), events.empty() ? input->GetMouseButton(0) : events.back().pressed);
    }
};

GameModules::GameModules() = default;
GameModules::~GameModules() { Shutdown(); }

bool GameModules::Install(Engine& engine, const GameModulesConfig& config, std::string* error) {
    engine_ = &engine;
    // Input first: it owns the SDL event queue and passes window events on to the renderer.
    input_ = std::make_unique<InputModule>();
    input_->Install(engine);
    (void)input_->LoadContentMap(); // problems are logged; the built-in map stays in use
    if (!config.inputScript.empty()) {
        std::string err;
        if (!input_->LoadScript(config.inputScript, &err)) {
            if (error) *error = "the input script could not be used: " + err;
            return false;
        }
    }
    RendererConfig rc;
    rc.width = config.width;
    rc.height = config.height;
    if (config.offscreen && !config.window) {
        rc.hidden = true;
        rc.vsync = false;
    }
    // The game's window is drawn by one renderer for as long as the game runs.
    rc.soleRenderer = config.window;
    renderer_ = config.window || config.offscreen ? CreateRenderer(rc) : CreateNullRenderer(rc);
    if (config.window && !renderer_->isNull()) {
        std::string err;
        if (input_->ConnectSdl(&err)) {
            renderer_->pollEvents = false;
            Renderer* r = renderer_.get();
            forward_ = input_->sdlEvents.Subscribe([r](const SDL_Event& e) { r->ForwardWindowEvent(&e); });
        } else {
            Log::Warning("Input devices are not available: " + err);
        }
    }
    // Touch controls lay out on the same screen the canvases are drawn on, and a control the
    // UI draws listens exactly where its rectangle is.
    input_->SetScreenSize(Vec2(static_cast<float>(renderer_->width()), static_cast<float>(renderer_->height())));
    input_->SetTouchLayout([](const TouchControl& control, ScreenRect& drawn) {
        auto* rect = control.GetComponent<RectTransform>();
        if (!rect || !rect->canvas()) return false;
        Vec4 r = rect->screenRect();
        drawn = {Vec2(r.x, r.y), Vec2(r.x + r.z, r.y + r.w)};
        return true;
    });
    if (renderer_->isNull() || !config.window) {
        bridge_ = std::make_unique<PointerBridge>();
        bridge_->input = input_.get();
        engine.AddModule(bridge_.get());
    }
    engine.AddModule(renderer_.get());
    ui_ = std::make_unique<UIModule>(renderer_.get());
    engine.AddModule(ui_.get());
    if (bridge_) bridge_->ui = ui_.get();
    gui_ = std::make_unique<DebugGui>(renderer_.get());
    engine.AddModule(gui_.get());
    audio_ = std::make_unique<AudioManager>(engine);
    physics_ = PhysicsWorld::Install(engine);
    // Single-player runs the multiplayer service offline, so networked creation and calls work locally.
    net_ = std::make_unique<NetClient>(engine);
    net_->SetOfflineMode(true);
    // Runs without a window wait for vision work at the end of each frame, so they repeat exactly.
    vision_ = std::make_unique<VisionWorker>(/*lockstep*/ !config.window);
    engine.AddModule(vision_.get());
    // No platform share sheet on the desktop yet: what is shared is kept next to the preferences.
    auto prefsFolder = std::filesystem::path(PlayerPrefs::Store().Path()).parent_path();
    share_ = std::make_unique<PictureFolderShareSheet>((prefsFolder / "shared").string());
    engine.AddModule(share_.get());
    InstallOnline(engine, config);
    return true;
}

void GameModules::InstallOnline(Engine& engine, const GameModulesConfig& config) {
    OnlineSettings os;
    os.backend.url = config.backendUrl;
    if (os.backend.url.empty())
        if (const char* env = std::getenv("VELTRANE_BACKEND_URL")) os.backend.url = env;
    if (os.backend.url.empty() && config.localServices) {
        local_ = std::make_unique<LocalServices>();
        LocalServicesConfig lc;
        lc.dataDir = (std::filesystem::path(Device::DataFolder()) / "backend").string();
        std::string err;
        if (local_->Start(lc, &err)) os.backend.url = local_->backendUrl();
        else {
            Log::Error("The local game backend could not start: " + err);
            local_.reset();
        }
    }
    if (os.backend.url.empty()) Log::Info("No game backend: sign-in and leaderboards are offline");
    online_ = std::make_unique<OnlineServices>(engine, os);
    if (online_->backend().configured()) online_->remoteSettings().Fetch();
}

bool GameModules::quitRequested() const {
    return (input_ && input_->quitRequested()) || (renderer_ && renderer_->quitRequested());
}

void GameModules::Shutdown() {
    Engine* engine = engine_;
    engine_ = nullptr;
    online_.reset(); // before the local backend goes, so its last events can still arrive
    if (local_) local_->Stop();
    local_.reset();
    if (engine) {
        if (share_) engine->RemoveModule(share_.get());
        if (vision_) engine->RemoveModule(vision_.get());
    }
    share_.reset();
    vision_.reset();
    net_.reset();
    physics_.reset();
    audio_.reset();
    if (engine) {
        if (gui_) engine->RemoveModule(gui_.get());
        if (ui_) engine->RemoveModule(ui_.get());
        if (bridge_) engine->RemoveModule(bridge_.get());
        if (renderer_) engine->RemoveModule(renderer_.get());
    }
    gui_.reset();
    ui_.reset();
    bridge_.reset();
    if (input_ && forward_) input_->sdlEvents.Unsubscribe(forward_);
    forward_ = 0;
    renderer_.reset();
    input_.reset();
}

} // namespace vel
