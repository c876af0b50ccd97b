// The face module is opened only when the avatar scene first needs it; without a loadable
// module the avatar screen still loads, says the face change is unavailable and logs why.
// This binary does not link the module, as the game does not.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "app/GameModules.h"
#include "avatar/AvatarScreen.h"
#include "avatar/FaceModule.h"
#include "platform/core/Engine.h"
#include "platform/core/Log.h"
#include "platform/core/Scene.h"
#include "platform/ui/Controls.h"
#include "platform/ui/Graphics.h"
#include "support/TempPrefs.h"

namespace vel {
namespace {

namespace fs = std::filesystem;

// Searches the text of /proc/self/maps, where Linux lists the files mapped into this process, for
// the name as a plain substring. If the list cannot be opened, the text stays empty and the answer
// is false.
bool Mapped(const std::string& library) {
    std::ifstream maps("/proc/self/maps");
    std::stringstream all;
    all << maps.rdbuf();
    return all.str().find(library) != std::string::npos;
}

// One start condition and its expected outcome. The file is a name to load, empty for the default,
// or the word "broken", which the test swaps for a file it writes itself.
struct ModuleCase {
    // Becomes the suffix of the test's name, so it must be unique and hold only letters, digits or
    // underscores.
    const char* name;
    std::string file; // empty: the real module
    bool available;
};

// GoogleTest finds this by argument-dependent lookup; without it a failure would print the case as
// raw bytes.
void PrintTo(const ModuleCase& c, std::ostream* os) { *os << c.name; }

class FaceModuleTest : public ::testing::TestWithParam<ModuleCase> {};

TEST_P(FaceModuleTest, TheAvatarSceneOpensTheModuleOrSaysTheFaceChangeIsUnavailable) {
    const ModuleCase& c = GetParam();
    // The process id keeps test processes running side by side from sharing one file.
    fs::path broken = fs::temp_directory_path() / ("veltrane-broken-module-" + std::to_string(::getpid()) + ".so");
    std::string file = c.file;
    if (file == "broken") {
        // The stream is a temporary, so the text is flushed and the file closed before anything
        // tries to load it.
        std::ofstream(broken) << "not a shared library";
        file = broken.string();
    }
    if (!file.empty()) FaceModule::SetFile(file);

    TempPrefs prefs;
    Log::SetConsoleLevel(LogLevel::Error);
    Engine engine{EngineConfig{}};
    GameModules modules;
    std::string err;
    ASSERT_TRUE(modules.Install(engine, {}, &err)) << err;
    EXPECT_FALSE(Mapped("libvel_avatar_face.so")) << "the module was loaded before any scene needed it";

    LogCapture log;
    Scene* scene = engine.scenes().LoadSceneNow("Avatar");
    ASSERT_NE(scene, nullptr);
    engine.RunFrames(2, 1.f / 60.f);

    Entity* button = scene->FindPath("AvatarCanvas/RightPanel/FacePage/ChangeFaceButton");
    Entity* hint = scene->FindPath("AvatarCanvas/RightPanel/FacePage/Hint");
    ASSERT_TRUE(button && hint);
    const std::string hintText = hint->GetComponent<Text>()->text;
    EXPECT_EQ(FaceChangeControl::Find() != nullptr, c.available);
    EXPECT_EQ(Mapped("libvel_avatar_face.so"), c.available);
    if (c.available) {
        // The streamed message is evaluated only when the expectation fails, so front() is not
        // called on an empty list.
        EXPECT_TRUE(scene->issues().empty()) << scene->issues().front().ToText();
        EXPECT_NE(hintText, AvatarPicSharing::kFaceChangeUnavailable);
        EXPECT_FALSE(log.Contains("face change is unavailable", LogLevel::Error));
    } else {
        EXPECT_EQ(hintText, AvatarPicSharing::kFaceChangeUnavailable);
        EXPECT_FALSE(button->GetComponent<Button>()->IsInteractable());
        EXPECT_TRUE(log.Contains("The face change is unavailable: the face module could not be loaded (",
                                 LogLevel::Error));
        // Only the last path component is looked for, such as libvel_no_such_module.so in the
        // Missing case.
        EXPECT_TRUE(log.Contains(fs::path(file).filename().string(), LogLevel::Error)) << "the file tried is named";
        // The rest of the screen is there and works.
        EXPECT_NE(FindObjectOfType<AvatarPicSharing>(), nullptr);
        EXPECT_NE(FindObjectOfType<PilotNameWingRank>(), nullptr);
    }
    // Scenes go down before the modules. When the cases share a process, the library must be
    // unmapped by the end of Present, or the check before the scene load fails in the next case.
    engine.scenes().Shutdown();
    modules.Shutdown();
    fs::remove(broken);
}

INSTANTIATE_TEST_SUITE_P(, FaceModuleTest,
                         ::testing::Values(ModuleCase{"Present", "", true},
                                           ModuleCase{"Missing", "libvel_no_such_module.so", false},
                                           ModuleCase{"Broken", "broken", false}),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
} // namespace vel
