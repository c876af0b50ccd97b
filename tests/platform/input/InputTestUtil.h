#pragma once
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "platform/core/Engine.h"
#include "platform/core/Scene.h"
#include "platform/input/Input.h"

namespace vel::testing {

inline constexpr float kDt = 0.1f;

inline EngineConfig TestEngineConfig() {
    EngineConfig c;
    const char* env = std::getenv("VELTRANE_CONTENT");
    c.contentRoot = env && *env ? env : VELTRANE_SOURCE_DIR "/content";
    return c;
}

// An engine with the input module installed (built-in map) and an empty scene.
class InputTest : public ::testing::Test {
protected:
    InputTest() : engine(TestEngineConfig()) {
        input.Install(engine);
        engine.scenes().CreateScene("InputTest");
    }
    void Frame(float dt = kDt) { engine.Frame(dt); }
    void Frames(int n, float dt = kDt) { engine.RunFrames(n, dt); }
    Player& P0() { return *input.GetPlayer(0); }

    // A map with one action "Stick" with the given smoothing and no bindings.
    void UseStickMap(float sensitivity, float gravity, float deadZone = 0.f, bool snap = false) {
        std::string text = R"({"actions": [{"name": "Stick", "type": "axis", "sensitivity": )" +
                           std::to_string(sensitivity) + R"(, "gravity": )" + std::to_string(gravity) +
                           R"(, "deadZone": )" + std::to_string(deadZone) + R"(, "snap": )" +
                           (snap ? "true" : "false") + "}]}";
        ASSERT_TRUE(input.LoadMapText(text, "stick-map").Clean());
    }

    Engine engine;
    InputModule input; // declared after the engine: removes itself before the engine goes
};

// A temporary folder removed at the end of the test.
class TempDir {
public:
    TempDir() {
        std::string tmpl = (std::filesystem::temp_directory_path() / "vel-input-XXXXXX").string();
        if (mkdtemp(tmpl.data())) path_ = tmpl;
    }
    ~TempDir() {
        std::error_code ec;
        if (!path_.empty()) std::filesystem::remove_all(path_, ec);
    }
    std::string Write(const std::string& name, const std::string& text) const {
        std::string p = path_ + "/" + name;
        std::ofstream(p, std::ios::binary) << text;
        return p;
    }

private:
    std::string path_;
};

} // namespace vel::testing
