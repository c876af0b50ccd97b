#pragma once
// Every engine facility the game runs on, created and plugged into an engine in one
// place, for the windowed game, the headless runner and the tests alike.
#include <memory>
#include <string>

namespace vel {

class Engine;
class PhysicsWorld;
class InputModule;
class AudioManager;
class Renderer;
class UIModule;
class DebugGui;
class NetClient;
class OnlineServices;
class LocalServices;
class VisionWorker;
class ShareSheet;

struct GameModulesConfig {
    bool window = false;       // a real window (else the null renderer, loopback sound)
    bool offscreen = false;    // without a window: draw with OpenGL into a hidden target (screen reads, sharing)
    int width = 1280, height = 720;
    std::string inputScript;   // scripted input to play from the first frame
    // The game backend to use ("http://host:port"); empty: $VELTRANE_BACKEND_URL, else none
    // unless localServices.
    std::string backendUrl;
    // With no backend configured, run the room server and the backend in this process on
    // loopback (their data beside the preferences).
    bool localServices = false;
};

class GameModules {
public:
    GameModules();
    ~GameModules();
    GameModules(const GameModules&) = delete;
    GameModules& operator=(const GameModules&) = delete;

    // False (with a reason) when a required facility cannot start, e.g. an unreadable input script.
    [[nodiscard]] bool Install(Engine& engine, const GameModulesConfig& config, std::string* error);
    // Drops the facilities in the reverse order of creation; call before the engine goes.
    void Shutdown();

    InputModule* input() const { return input_.get(); }
    Renderer* renderer() const { return renderer_.get(); }
    UIModule* ui() const { return ui_.get(); }
    AudioManager* audio() const { return audio_.get(); }
    PhysicsWorld* physics() const { return physics_.get(); }
    NetClient* net() const { return net_.get(); }
    OnlineServices* online() const { return online_.get(); }
    LocalServices* localServices() const { return local_.get(); }
    VisionWorker* vision() const { return vision_.get(); }
    ShareSheet* shareSheet() const { return share_.get(); }
    bool quitRequested() const;

private:
    void InstallOnline(Engine& engine, const GameModulesConfig& config);
    std::unique_ptr<InputModule> input_;
    std::unique_ptr<Renderer> renderer_;
    std::unique_ptr<UIModule> ui_;
    std::unique_ptr<DebugGui> gui_;
    std::unique_ptr<AudioManager> audio_;
    std::unique_ptr<PhysicsWorld> physics_;
    std::unique_ptr<NetClient> net_;
    std::unique_ptr<LocalServices> local_;
    std::unique_ptr<OnlineServices> online_;
    std::unique_ptr<VisionWorker> vision_;
    std::unique_ptr<ShareSheet> share_;
    int forward_ = 0;
    Engine* engine_ = nullptr;
    struct PointerBridge;
    std::unique_ptr<PointerBridge> bridge_;
};

} // namespace vel
