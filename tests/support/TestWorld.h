#pragma once
// The one way tests build a world: an engine with the facilities a test asks for, a fixed
// frame time, preferences of its own and scripted input.
//
//   TestWorld w({.physics = true});
//   Entity* box = Entity::Create("Box");  // made in w's engine, the current one
//   w.RunSeconds(2.f);
//
// A world made later becomes the current engine; EngineScope makes another one current
// for work between frames. LoopbackRoom.h puts several worlds in one room on loopback.
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/core/Engine.h"
#include "platform/core/Log.h"
#include "support/TempPrefs.h"

namespace vel {

class AudioManager;
class InputModule;
class InputScript;
class NetClient;
class PhysicsWorld;

// The frame time test worlds run at unless told otherwise, in seconds.
inline constexpr float kTestFrameTime = 1.f / 60.f;

struct TestWorldConfig {
    float dt = kTestFrameTime;  // seconds per frame of Frame, RunFrames and RunSeconds
    bool physics = false;
    bool input = false;
    bool audio = false;         // the audio manager on a null device
    bool net = false;           // a network client, disconnected until the test connects it
    bool offline = false;       // the client in offline mode, as single-player play runs it (implies net)
    bool prefs = true;          // a preferences file of the world's own, the current store while it lives
    std::string inputScript;    // a script file played from the first frame (implies input)
    std::vector<std::string> contentRoots; // fixture folders searched before content/
    EngineConfig engine;
    LogLevel consoleLevel = LogLevel::Warning;
};

class TestWorld {
public:
    explicit TestWorld(TestWorldConfig config = {});
    virtual ~TestWorld();
    TestWorld(const TestWorld&) = delete;
    TestWorld& operator=(const TestWorld&) = delete;

private:
    std::optional<TempPrefs> prefs_; // made before the engine, gone after it

public:
    Engine engine;

    float frameTime() const { return config_.dt; }
    const TestWorldConfig& config() const { return config_; }
    // The facilities asked for; null when not.
    PhysicsWorld* physics() const { return physics_; }
    InputModule* input() const { return input_; }
    AudioManager* audio() const { return audio_; }
    NetClient* net() const { return net_; }
    // The preferences file, when the world has its own.
    TempPrefs* prefs() { return prefs_ ? &*prefs_ : nullptr; }

    void Frame() { engine.Frame(config_.dt); }
    void RunFrames(int n) { engine.RunFrames(n, config_.dt); }
    void RunSeconds(float seconds) { RunFrames(static_cast<int>(seconds / config_.dt + 0.5f)); }
    // Runs frames until `done` holds after one; false when it did not within `maxFrames`.
    bool RunUntil(const std::function<bool()>& done, int maxFrames = 600);

    // Plays scripted input from the next frame (the world needs input).
    void PlayInput(InputScript script);

protected:
    // For worlds whose facilities come from elsewhere (GameWorld): used by the accessors.
    void SetFacilities(PhysicsWorld* physics, InputModule* input, AudioManager* audio, NetClient* net);

private:
    TestWorldConfig config_;
    std::unique_ptr<PhysicsWorld> ownPhysics_;
    std::unique_ptr<InputModule> ownInput_;
    std::unique_ptr<AudioManager> ownAudio_;
    std::unique_ptr<NetClient> ownNet_;
    PhysicsWorld* physics_ = nullptr;
    InputModule* input_ = nullptr;
    AudioManager* audio_ = nullptr;
    NetClient* net_ = nullptr;
};

// Runs one frame on each world in turn, again and again, until `done` holds or `seconds` of
// real time pass (network traffic needs real time). True when `done` held.
bool RunUntil(const std::vector<TestWorld*>& worlds, const std::function<bool()>& done, double seconds = 10.0);

} // namespace vel
