/*
 * Builds an engine with the facilities a config asks for and takes them down in a fixed order. The
 * constructor completes the config first, then installs each facility and keeps two pointers to
 * it: an owning one, and a plain one that the accessors read. SetFacilities replaces only the
 * plain ones, so the destructor here never frees what a derived world supplies. The two RunUntil
 * functions differ in their limit: the method counts the frames of one world, the free function
 * measures real time across several.
 */
#include "support/TestWorld.h"

#include <chrono>
#include <thread>

#include "platform/audio/AudioManager.h"
#include "platform/core/Scene.h"
#include "platform/input/Input.h"
#include "platform/input/InputScript.h"
#include "platform/net/NetClient.h"
#include "platform/physics/Physics.h"

namespace vel {

namespace {
// The console level must be set before the engine logs anything.
TestWorldConfig Prepared(TestWorldConfig c) {
    Log::SetConsoleLevel(c.consoleLevel);
    if (!c.inputScript.empty()) c.input = true;
    if (c.offline) c.net = true;
    return c;
}
} // namespace

// Members initialise in declaration order: prefs_, engine, config_. The first Prepared call
// therefore works on a copy and sets the log level before the engine is built, and only the last
// initializer may move from `config`.
TestWorld::TestWorld(TestWorldConfig config)
    : prefs_(Prepared(config).prefs ? std::make_optional<TempPrefs>() : std::nullopt),
      engine(config.engine),
      config_(Prepared(std::move(config))) {
    for (const std::string& root : config_.contentRoots) engine.scenes().AddContentRoot(root);
    if (config_.physics) physics_ = (ownPhysics_ = PhysicsWorld::Install(engine)).get();
    if (config_.input) {
        ownInput_ = std::make_unique<InputModule>();
        ownInput_->Install(engine);
        input_ = ownInput_.get();
        if (!config_.inputScript.empty()) {
            std::string error;
            if (!input_->LoadScript(config_.inputScript, &error)) Log::Error("TestWorld: " + error);
        }
    }
    if (config_.audio) audio_ = (ownAudio_ = std::make_unique<AudioManager>(engine)).get();
    if (config_.net) {
        ownNet_ = std::make_unique<NetClient>(engine);
        net_ = ownNet_.get();
        if (config_.offline) net_->SetOfflineMode(true);
    }
}

TestWorld::~TestWorld() {
    // Scenes go first, while the facilities their components talk to still exist.
    EngineScope scope(engine);
    engine.scenes().Shutdown();
    ownNet_.reset();
    ownAudio_.reset();
    ownInput_.reset();
    ownPhysics_.reset();
}

void TestWorld::SetFacilities(PhysicsWorld* physics, InputModule* input, AudioManager* audio, NetClient* net) {
    physics_ = physics;
    input_ = input;
    audio_ = audio;
    net_ = net;
}

bool TestWorld::RunUntil(const std::function<bool()>& done, int maxFrames) {
    for (int i = 0; i < maxFrames; ++i) {
        Frame();
        if (done()) return true;
    }
    return false;
}

void TestWorld::PlayInput(InputScript script) {
    if (input_) input_->PlayScript(std::move(script));
    else Log::Error("TestWorld: scripted input needs a world with input");
}

bool RunUntil(const std::vector<TestWorld*>& worlds, const std::function<bool()>& done, double seconds) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (std::chrono::steady_clock::now() < deadline) {
        for (TestWorld* w : worlds) w->Frame();
        if (done()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    // One last check, since the deadline can pass during the sleep, and a `seconds` of zero or
    // less runs no frame at all.
    return done();
}

} // namespace vel
