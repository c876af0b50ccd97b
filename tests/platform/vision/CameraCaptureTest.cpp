// Camera capture with a still picture standing in for the camera, and the sources that fail.
#include <gtest/gtest.h>

#include <cstdlib>

#include "platform/core/Engine.h"
#include "platform/core/Log.h"
#include "platform/core/Scene.h"
#include "platform/vision/CameraCapture.h"
#include "platform/vision/WebCamTextureToMatHelper.h"

namespace vel {
namespace {

// Opens a still picture through CameraCapture and through the WebCamTextureToMatHelper component,
// so no real camera is needed. The capture tests check the single frame and the error text for
// sources that cannot open. The helper tests check which setting picks the source, then that
// Initialize reports its result through events. The environment variable is shared by the whole
// process, so the test that sets it also clears it.
const std::string kStandIn = std::string(VELTRANE_SOURCE_DIR) + "/content/camera/StandInFace.png";

TEST(CameraCapture, AStillPictureArrivesOnceAtItsOwnSize) {
    CameraCapture cam;
    std::string err;
    ASSERT_TRUE(cam.Open({.source = kStandIn}, &err)) << err;
    EXPECT_EQ(cam.width(), 640);
    EXPECT_EQ(cam.height(), 480);
    EXPECT_EQ(cam.description(), "picture " + kStandIn);
    Mat frame;
    ASSERT_TRUE(cam.Read(frame));
    EXPECT_EQ(frame.cols(), 640);
    EXPECT_EQ(frame.type(), MatType::Rgba8);
    // Channel 3 of an Rgba8 pixel is alpha, so the picture must arrive opaque.
    EXPECT_EQ(frame.At(320, 5, 3), 255);
    EXPECT_FALSE(cam.Read(frame)) << "a still picture has no second frame";
    EXPECT_FALSE(frame.empty()) << "the last frame stays";
}

TEST(CameraCapture, MissingSourcesFailWithAReason) {
    CameraCapture cam;
    std::string err;
    EXPECT_FALSE(cam.Open({.source = "/nonexistent/face.png"}, &err));
    EXPECT_NE(err.find("/nonexistent/face.png"), std::string::npos) << err;
    EXPECT_FALSE(cam.Open({.source = "/nonexistent/clip.mp4"}, &err));
    EXPECT_NE(err.find("no video file at /nonexistent/clip.mp4"), std::string::npos) << err;
    // A source made only of digits is taken as a device number, so this case relies on the machine
    // having no device 97.
    EXPECT_FALSE(cam.Open({.source = "97"}, &err));
    EXPECT_NE(err.find("device 97"), std::string::npos) << err;
    // Twenty nines exceed even an unsigned 64-bit integer, so the number must be refused, with the
    // error quoting the text as given.
    EXPECT_FALSE(cam.Open({.source = "99999999999999999999"}, &err)) << "too big for a device number";
    EXPECT_NE(err.find("no camera device 99999999999999999999"), std::string::npos) << err;
    EXPECT_FALSE(cam.isOpened());
    Mat frame;
    EXPECT_FALSE(cam.Read(frame));
}

TEST(CameraCapture, TheLaunchOptionWinsOverTheEnvironmentAndTheField) {
    // A value left in the shell would win over the field and break the first expectation.
    unsetenv("VELTRANE_CAMERA");
    EngineConfig cfg;
    Engine plain(cfg);
    Scene* s = plain.scenes().CreateScene("S");
    ASSERT_NE(s, nullptr);
    Entity* e = Entity::Create("Cam");
    auto* helper = e->AddComponent<WebCamTextureToMatHelper>();
    helper->source = "camera/StandInFace.png";
    // Relative paths are tried from the content folder too.
    EXPECT_EQ(helper->ResolvedSource(), plain.contentRoot() + "/camera/StandInFace.png");
    // The same helper gives a new answer, so the variable is read on each call and not kept from
    // the first.
    setenv("VELTRANE_CAMERA", "3", 1);
    EXPECT_EQ(helper->ResolvedSource(), "3");
    unsetenv("VELTRANE_CAMERA");

    cfg.launchOptions["camera"] = kStandIn;
    Engine withOption(cfg);
    withOption.scenes().CreateScene("S");
    Entity* e2 = Entity::Create("Cam");
    auto* h2 = e2->AddComponent<WebCamTextureToMatHelper>();
    // Option and variable are both set here, so the result shows which one ranks higher.
    setenv("VELTRANE_CAMERA", "3", 1);
    EXPECT_EQ(h2->ResolvedSource(), kStandIn);
    unsetenv("VELTRANE_CAMERA");
    // With no worker installed the source opens at once.
    bool reported = false;
    // Subscribed before Initialize, because the event fires inside that call.
    h2->onInitialized.Subscribe([&] { reported = true; });
    h2->Initialize();
    EXPECT_TRUE(reported);
    EXPECT_TRUE(h2->IsInitialized());
    EXPECT_EQ(h2->GetMat().cols(), 640);
}

TEST(CameraCapture, AHelperWhoseSourceFailsReportsWhy) {
    // Must exist before Initialize to catch the warning checked at the end.
    LogCapture log;
    Log::SetConsoleEnabled(false);
    Engine bare;
    bare.scenes().CreateScene("S");
    auto* h3 = Entity::Create("Cam")->AddComponent<WebCamTextureToMatHelper>();
    h3->source = "/nonexistent/face.png";
    std::string error;
    h3->onErrorOccurred.Subscribe([&](const std::string& why) { error = why; });
    h3->Initialize();
    EXPECT_FALSE(h3->IsInitialized());
    EXPECT_NE(error.find("/nonexistent/face.png"), std::string::npos);
    EXPECT_TRUE(log.Contains("Camera: ", LogLevel::Warning));
}

} // namespace
} // namespace vel
