// The avatar screen's parts on their own: turning, the capture rectangle and sharing, the name
// and badge, the back button and the on-demand avatar camera.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

#include "avatar/AvatarScreen.h"
#include "avatar/FaceCapture.h"
#include "platform/core/Engine.h"
#include "platform/core/Log.h"
#include "platform/core/Scene.h"
#include "platform/input/Input.h"
#include "platform/render/Camera.h"
#include "platform/render/Components.h"
#include "platform/render/Effects.h"
#include "platform/render/RenderTestUtil.h"
#include "platform/render/Texture.h"
#include "platform/share/ShareSheet.h"
#include "platform/ui/Controls.h"
#include "platform/ui/Graphics.h"
#include "platform/ui/UIModule.h"
#include "platform/vision/ImageOps.h"
#include "support/TempPrefs.h"

namespace vel {
namespace {

// Drives the avatar screen's components one at a time in small worlds built by hand, stepping
// frames of a sixtieth of a second. The rotation, badge, back button and camera tests use
// ScreenWorld, which has input and an empty scene but no renderer. The sharing tests load the
// panel scene below with a renderer, the UI and a share sheet installed as engine modules, because
// a share passes through all three: the panels give the rectangle, the renderer the pixels and the
// sheet the answer. Answers come some frames later, so these tests press, run a few frames and
// then read the message.
constexpr float kDt = 1.f / 60.f;

struct ScreenWorld {
    // Declared first and so destroyed last, after the input module and the engine are gone.
    TempPrefs prefs;
    Engine engine;
    InputModule input;
    ScreenWorld() {
        Log::SetConsoleLevel(LogLevel::Error);
        input.Install(engine);
        engine.scenes().CreateScene("Avatar");
    }
    void Frames(int n) { engine.RunFrames(n, kDt); }
};

TEST(AvatarRotate, FullInputTurnsToTheLimitsAndStaysThereWhenReleased) {
    ScreenWorld w;
    Entity* avatar = Entity::Create("Avatar");
    auto* rotate = avatar->AddComponent<AvatarRotate>();
    w.Frames(1);
    Player* player = w.input.GetPlayer(0);
    ASSERT_NE(player, nullptr);
    ASSERT_TRUE(player->SetAxisRaw("Yaw", 1.f));
    ASSERT_TRUE(player->SetAxisRaw("Pitch", 1.f));
    w.Frames(100);
    // 0.5 degrees a frame would be 50 degrees: held at 30 and 15.
    EXPECT_FLOAT_EQ(rotate->yaw2apply, 30.f);
    EXPECT_FLOAT_EQ(rotate->pitch2apply, 15.f);
    // Pitch ends up in x and yaw in y; z shows that turning both at once adds no roll.
    Vec3 e = avatar->transform().eulerAngles();
    EXPECT_NEAR(e.x, 15.f, 1e-3);
    EXPECT_NEAR(e.y, 30.f, 1e-3);
    EXPECT_NEAR(e.z, 0.f, 1e-3);
    ASSERT_TRUE(player->SetAxisRaw("Yaw", 0.f));
    ASSERT_TRUE(player->SetAxisRaw("Pitch", 0.f));
    w.Frames(60);
    EXPECT_FLOAT_EQ(rotate->yaw2apply, 30.f) << "no spring back";
    EXPECT_FLOAT_EQ(rotate->pitch2apply, 15.f);
    ASSERT_TRUE(player->SetAxisRaw("Yaw", -1.f));
    // From 30 to -30 is 60 degrees, 120 frames at half a degree each, so 200 frames reach the
    // other limit and press against it.
    w.Frames(200);
    EXPECT_FLOAT_EQ(rotate->yaw2apply, -30.f);
}

// Two panels as the avatar screen has them, at 1920 x 1080, and a red square in the lower left
// corner of the screen, a green one in the top panel.
const char* kPanels = R"({"entities": [
  {"name": "Canvas", "components": [
    {"type": "Canvas"}, {"type": "CanvasScaler", "referenceResolution": [1920, 1080], "matchWidthOrHeight": 0.5},
    {"type": "AvatarPicSharing", "shareTab": "Canvas/TopPanel/ShareTab", "topPanel": "Canvas/TopPanel",
     "rightPanel": "Canvas/RightPanel", "spinner": "Canvas/Spinner", "sharingMessage": "Canvas/Message"}],
   "children": [
    {"name": "Corner", "components": [
      {"type": "RectTransform", "anchorMin": [0, 0], "anchorMax": [0, 0], "pivot": [0, 0], "sizeDelta": [100, 100]},
      {"type": "Image", "color": "#FF0000"}]},
    {"name": "TopPanel", "components": [
      {"type": "RectTransform", "anchorMin": [0, 1], "anchorMax": [1, 1], "pivot": [0.5, 1], "sizeDelta": [0, 180]},
      {"type": "Image", "color": "#00FF00"}],
     "children": [
      {"name": "ShareTab", "components": [{"type": "RectTransform", "sizeDelta": [200, 80]}, {"type": "Image"},
                                          {"type": "Button"}]}]},
    {"name": "RightPanel", "components": [
      {"type": "RectTransform", "anchorMin": [1, 0], "anchorMax": [1, 1], "pivot": [1, 0], "sizeDelta": [420, -180]},
      {"type": "Image", "color": "#0000FF"}]},
    {"name": "Spinner", "active": false, "components": [{"type": "RectTransform"}, {"type": "Image"}]},
    {"name": "Message", "components": [{"type": "RectTransform"}, {"type": "Text"}]}]}]})";

// Answers every share with the same failure.
struct FailingShareSheet final : ShareSheet {
    // Only queues the answer. It is given in a later OnInput, so the caller sees the failure
    // arrive after Share has returned.
    void Share(ShareRequest, ShareAnswer answer) override { pending.push_back(std::move(answer)); }
    void OnInput() override {
        // The queue is emptied before any answer runs, so an answer that shares again adds to the
        // new queue and cannot disturb this loop. The clear is needed because a moved-from vector
        // has no guaranteed content.
        auto ready = std::move(pending);
        pending.clear();
        for (auto& a : ready) a({.started = false, .error = "the share sheet is busy"});
    }
    std::vector<ShareAnswer> pending;
};

TEST(AvatarPicSharing, TheSharedPictureIsTheAreaLeftOfTheRightPanelAndBelowTheTopPanel) {
    TempPrefs prefs;
    Log::SetConsoleLevel(LogLevel::Error);
    Engine engine;
    // The same size as the scaler's reference resolution, so one canvas unit is one pixel and the
    // panel sizes can be used directly in the checks.
    auto gl = test::MakeGL(1920, 1080);
    ASSERT_NE(gl, nullptr);
    UIModule ui(gl.get());
    PictureFolderShareSheet share((prefs.dir / "shared").string());
    engine.AddModule(gl.get());
    engine.AddModule(&ui);
    engine.AddModule(&share);
    ASSERT_NE(engine.scenes().LoadSceneText("Avatar", kPanels, LoadSceneMode::Single), nullptr);
    engine.Frame(kDt);
    auto* sharing = FindObjectOfType<AvatarPicSharing>();
    ASSERT_NE(sharing, nullptr);
    // The right panel takes 420 of 1920 and the top panel 180 of 1080, which leaves 1500 by 900.
    // The origin is the lower left corner of the screen, so y is 0 although the free area lies
    // under the top panel.
    EXPECT_EQ(sharing->rectToCapture, (RectInt{0, 0, 1500, 900}));

    LogCapture log;
    sharing->shareTab->Press();
    // Spinner and first message change inside the press itself, before any frame; the capture and
    // the sheet's answer need the frames that follow.
    EXPECT_TRUE(sharing->spinner->entity().activeSelf());
    EXPECT_EQ(sharing->sharingMessage->text, "Capturing pic for sharing...");
    engine.RunFrames(3, kDt);
    EXPECT_FALSE(sharing->spinner->entity().activeSelf());
    EXPECT_EQ(sharing->sharingMessage->text, "Share process started...");
    EXPECT_TRUE(log.Contains("Sharing started ", LogLevel::Info));
    EXPECT_EQ(sharing->avatarPhoto.width, 1500);
    EXPECT_EQ(sharing->avatarPhoto.height, 900);

    // What was shared: the picture and, beside it, the text and the link.
    std::vector<std::filesystem::path> files;
    for (auto& f : std::filesystem::directory_iterator(share.folder())) files.push_back(f.path());
    // A directory is listed in no particular order; sorting puts the picture before its text file.
    std::sort(files.begin(), files.end());
    ASSERT_EQ(files.size(), 2u);
    EXPECT_EQ(files[0].extension(), ".png");
    EXPECT_EQ(files[0].filename().string().rfind("avatar-", 0), 0u);
    Mat picture;
    std::string err;
    ASSERT_TRUE(ImageOps::LoadImageFile(files[0].string(), picture, &err)) << err;
    ASSERT_EQ(picture.cols(), 1500);
    ASSERT_EQ(picture.rows(), 900);
    // Taken from the screen's lower left: the red corner is at the picture's bottom, no green top panel.
    EXPECT_TRUE(test::IsRed({picture.At(10, 890, 0), picture.At(10, 890, 1), picture.At(10, 890, 2), 255}));
    // Picture rows count from the top. Row 890 of 900 is 10 pixels above the bottom, within the
    // 100 pixel red square; row 700 is 200 above it and clear of the square.
    EXPECT_FALSE(test::IsRed({picture.At(10, 700, 0), picture.At(10, 700, 1), picture.At(10, 700, 2), 255}));
    // Five rows below the picture's top edge. A capture that began at the top of the screen would
    // have the pure green panel here, with 255 in this channel.
    EXPECT_LT(picture.At(750, 5, 1), 200) << "the top panel is not in the picture";
    std::ifstream text(files[1]);
    std::string line1, line2;
    std::getline(text, line1);
    std::getline(text, line2);
    EXPECT_EQ(line1, "Korvan - Veltrane");
    EXPECT_EQ(line2, sharing->shareLink);

    // A share sheet's failure reaches the player with its own words.
    engine.RemoveModule(&share);
    FailingShareSheet failing;
    // Installed only after the working sheet was removed, so the next press is answered by this
    // one.
    engine.AddModule(&failing);
    sharing->shareTab->Press();
    engine.RunFrames(3, kDt);
    EXPECT_EQ(sharing->sharingMessage->text, "Sharing error: the share sheet is busy");
    EXPECT_TRUE(log.Contains("Failed to share: the share sheet is busy", LogLevel::Warning));
    EXPECT_FALSE(sharing->spinner->entity().activeSelf());
    engine.RemoveModule(&failing);
    // The scene goes first, while the modules its components use are still installed. The modules
    // were declared after the engine and are destroyed before it, so they are taken out by hand
    // here.
    engine.scenes().Shutdown();
    engine.RemoveModule(&ui);
    engine.RemoveModule(gl.get());
}

TEST(AvatarPicSharing, AScreenThatCannotBeReadIsASharingError) {
    TempPrefs prefs;
    Log::SetConsoleLevel(LogLevel::Error);
    Engine engine;
    // The null renderer has a screen size, so the panels can still be laid out, but it has no
    // pixels to read back.
    auto null = CreateNullRenderer({.width = 1920, .height = 1080});
    UIModule ui(null.get());
    PictureFolderShareSheet share((prefs.dir / "shared").string());
    engine.AddModule(null.get());
    engine.AddModule(&ui);
    engine.AddModule(&share);
    ASSERT_NE(engine.scenes().LoadSceneText("Avatar", kPanels, LoadSceneMode::Single), nullptr);
    engine.Frame(kDt);
    auto* sharing = FindObjectOfType<AvatarPicSharing>();
    sharing->OnShareTabClicked();
    engine.RunFrames(2, kDt);
    EXPECT_EQ(sharing->sharingMessage->text, "Sharing error: the screen cannot be read (null)");
    // The capture fails before the share sheet writes anything, so even its folder has not been
    // made.
    EXPECT_FALSE(std::filesystem::exists(share.folder()));
    engine.scenes().Shutdown();
    engine.RemoveModule(&share);
    engine.RemoveModule(&ui);
    engine.RemoveModule(null.get());
}

TEST(PilotNameWingRank, TheBadgeShowsFromTheThresholdAndTheNameComesFromTheStoredKey) {
    struct Case {
        bool stored;
        int value;
        bool activeBefore, activeAfter;
    } cases[] = {{true, 3, false, true}, {true, 2, true, false}, {true, 9, false, true},
                 {false, 0, true, true}, {false, 0, false, false}};
    // The threshold is 3: a stored 2 hides a badge that was showing, 3 and 9 show a hidden one.
    // Without a stored value the badge keeps the state it had, on or off.
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "stored " << c.stored << " value " << c.value);
        // A new world with its own preferences for each case; the last two cases need the key to
        // be absent although earlier ones stored it.
        ScreenWorld w;
        if (c.stored) PlayerPrefs::SetInt("PilotWings", c.value);
        PlayerPrefs::SetString("Username", "KESTREL");
        Entity* avatar = Entity::Create("Avatar");
        Entity* wing = Entity::Create("Wing", avatar);
        wing->SetActive(c.activeBefore);
        auto* name = Entity::Create("Name", avatar)->AddComponent<TextMesh>();
        name->text = "PILOT";
        auto* rank = avatar->AddComponent<PilotNameWingRank>();
        rank->wingKey = "PilotWings";
        rank->wingValue = 3;
        rank->pilotNameKey = "Username";
        rank->wing = wing;
        rank->pilotName = name;
        // The component was added before its fields were filled in, which works because it reads
        // them in the first frame.
        w.Frames(1);
        EXPECT_EQ(wing->activeSelf(), c.activeAfter);
        EXPECT_EQ(name->text, "KESTREL");
    }
    // Here neither preference is stored and no wing is set, so the component must also cope with a
    // missing badge.
    ScreenWorld w;
    auto* rank = Entity::Create("Avatar")->AddComponent<PilotNameWingRank>();
    auto* name = Entity::Create("Name")->AddComponent<TextMesh>();
    name->text = "PILOT";
    rank->pilotNameKey = "Username";
    rank->pilotName = name;
    w.Frames(1);
    EXPECT_EQ(name->text, "PILOT") << "an absent key leaves the name as it is";
}

TEST(UI_AvatarScreen, WithoutAUserInterfaceManagerTheBackButtonOnlyLogs) {
    ScreenWorld w;
    LogCapture log;
    // Wired as scene data does it: the field is set before the component wakes.
    Entity* canvas = Entity::Create("Canvas");
    // Components added to an inactive entity do not wake until it is activated. On an active one
    // UI_AvatarScreen would wake inside AddComponent, before the button is assigned.
    canvas->SetActive(false);
    auto* back = Entity::Create("Back", canvas)->AddComponent<Button>();
    canvas->AddComponent<UI_AvatarScreen>()->backButton = back;
    canvas->SetActive(true);
    w.Frames(1);
    back->Press();
    EXPECT_TRUE(log.Contains("UIManager not found", LogLevel::Error));
}

TEST(AvatarCameraRender, DrawsAtStartWhenTheAvatarMovesOrChangesAndForTheSharingTab) {
    ScreenWorld w;
    Entity* avatar = Entity::Create("Avatar");
    auto* face = Entity::Create("Face", avatar)->AddComponent<MeshRenderer>();
    face->material.texture = Textures::Get("white");
    Entity* camEntity = Entity::Create("AvatarCamera");
    auto* cam = camEntity->AddComponent<Camera>();
    // A disabled camera does not draw by itself, so the pictures come only from the requests
    // counted below.
    cam->SetEnabled(false);
    auto* render = camEntity->AddComponent<AvatarCameraRender>();
    render->avatar = &avatar->transform();
    w.Frames(1);
    EXPECT_EQ(render->rendersRequested(), 1) << "once before the first frame";
    w.Frames(5);
    EXPECT_EQ(render->rendersRequested(), 1) << "not while nothing changes";
    // One move gives one request. The three further frames add none, which shows that the new pose
    // has become the one later frames are compared with.
    avatar->transform().SetEulerAngles(Vec3(0, 10, 0));
    w.Frames(1);
    EXPECT_EQ(render->rendersRequested(), 2);
    w.Frames(3);
    EXPECT_EQ(render->rendersRequested(), 2);
    face->material.texture = Textures::Get("checker"); // a new face texture
    w.Frames(1);
    EXPECT_EQ(render->rendersRequested(), 3);
    // The click asks for a picture at once, with no frame run and nothing changed on the avatar.
    render->OnClickOnSharingTab();
    EXPECT_TRUE(cam->renderRequested());
    EXPECT_EQ(render->rendersRequested(), 4);
    // Without an avatar the check must answer false and not follow the null pointer.
    render->avatar = nullptr;
    EXPECT_FALSE(render->HasAvatarMoved());
}

} // namespace
} // namespace vel
