// The avatar scene's face swap with real pictures as the camera: dlib's example faces, a blank
// picture and one with a face too big for the avatar; and the scene without its landmark model.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>

#include "app/GameModules.h"
#include "avatar/FaceCapture.h"
#include "avatar/FaceChanger.h"
#include "platform/core/Engine.h"
#include "platform/core/Log.h"
#include "platform/core/Scene.h"
#include "platform/render/Components.h"
#include "platform/render/Texture.h"
#include "platform/ui/Controls.h"
#include "platform/vision/FaceLandmarkDetector.h"
#include "platform/vision/ImageOps.h"
#include "support/TempPrefs.h"

namespace vel {
namespace {

namespace fs = std::filesystem;
constexpr float kDt = 1.f / 60.f;
const std::string kFaces = VELTRANE_EXAMPLE_FACES;
const std::string kModel = std::string(VELTRANE_SOURCE_DIR) + "/content/models/sp_human_face_68_for_mobile.dat";

// The avatar scene on its own, with a picture as the camera.
struct AvatarWorld {
    TempPrefs prefs;
    std::unique_ptr<Engine> engine;
    GameModules modules;
    Soure2TargetFaceChange* change = nullptr;
    WebcamTexMat* camera = nullptr;
    MeshRenderer* face = nullptr;

    explicit AvatarWorld(const std::string& picture, const std::string& contentRoot = "") {
        Log::SetConsoleLevel(LogLevel::Error);
        EngineConfig cfg;
        cfg.launchOptions["camera"] = picture;
        cfg.contentRoot = contentRoot;
        engine = std::make_unique<Engine>(cfg);
        std::string err;
        EXPECT_TRUE(modules.Install(*engine, {}, &err)) << err;
        Scene* scene = engine->scenes().LoadSceneNow("Avatar");
        EXPECT_NE(scene, nullptr);
        if (!scene) return;
        EXPECT_TRUE(scene->issues().empty()) << scene->issues().front().ToText();
        change = FindObjectOfType<Soure2TargetFaceChange>();
        camera = FindObjectOfType<WebcamTexMat>();
        Entity* faceEntity = scene->FindPath("Avatar/Head/Face");
        face = faceEntity ? faceEntity->GetComponent<MeshRenderer>() : nullptr;
        engine->RunFrames(2, kDt); // the model and the picture arrive at the end of the first frame
    }
    ~AvatarWorld() {
        engine->scenes().Shutdown();
        modules.Shutdown();
    }
    Mat FaceImage() const {
        Mat m;
        ImageOps::TextureToMat(*face->material.texture, m);
        return m;
    }
    // Presses the button and runs the frame that hands the change back.
    void ChangeFace() {
        change->DoFaceChange();
        engine->RunFrames(1, kDt);
    }
};

struct Landmarks {
    std::vector<Vec2> points;
    bool found = false;
};
Landmarks FirstFace(const Mat& image) {
    static FaceLandmarkDetector* detector = [] {
        auto* d = new FaceLandmarkDetector();
        std::string err;
        EXPECT_TRUE(d->LoadModel(kModel, &err)) << err;
        return d;
    }();
    Soure2TargetFaceChange::FaceRectLandmarks face;
    Landmarks out;
    out.found = Soure2TargetFaceChange::FindFirstFace(*detector, image, face);
    out.points = face.faceLandmarks;
    return out;
}

double Luma(const Mat& m, int x, int y) { return 0.299 * m.At(x, y, 0) + 0.587 * m.At(x, y, 1) + 0.114 * m.At(x, y, 2); }

// Normalised cross-correlation of the brightness of two pictures over a rectangle.
double Correlation(const Mat& a, const Mat& b, const PixelRect& r) {
    double sa = 0, sb = 0, n = 0;
    for (int y = r.y; y < r.bottom(); ++y)
        for (int x = r.x; x < r.right(); ++x) sa += Luma(a, x, y), sb += Luma(b, x, y), ++n;
    double ma = sa / n, mb = sb / n, cov = 0, va = 0, vb = 0;
    for (int y = r.y; y < r.bottom(); ++y)
        for (int x = r.x; x < r.right(); ++x) {
            double da = Luma(a, x, y) - ma, db = Luma(b, x, y) - mb;
            cov += da * db, va += da * da, vb += db * db;
        }
    return cov / std::sqrt(va * vb);
}

int CountRed(const Mat& m) {
    int n = 0;
    for (int y = 0; y < m.rows(); ++y)
        for (int x = 0; x < m.cols(); ++x) n += m.At(x, y, 0) > 220 && m.At(x, y, 1) < 40 && m.At(x, y, 2) < 40;
    return n;
}

TEST(FaceSwapScene, ThePicturesFaceReplacesTheAvatarsFaceAndNothingElse) {
    AvatarWorld w(kFaces + "/2009_004587.jpg");
    ASSERT_TRUE(w.change && w.camera && w.face);
    ASSERT_TRUE(w.change->faceChangeAvailable());
    ASSERT_TRUE(w.camera->isInitialized);
    ASSERT_TRUE(w.change->faceChangeButton->interactable);
    Mat before = w.FaceImage();
    Mat source = w.camera->webCamTextureMat.Clone();
    w.ChangeFace();
    ASSERT_EQ(w.change->changesApplied(), 1);
    EXPECT_NE(w.face->material.texture, w.change->originaltexture);
    Mat after = w.FaceImage();
    ASSERT_TRUE(after.SameShape(before));

    // Where the source face lands: the target face's landmarks, and the source's moved there.
    Landmarks target = FirstFace(before), src = FirstFace(source);
    ASSERT_TRUE(target.found && src.found);
    std::vector<Point2d> t9;
    for (int i : {0, 3, 5, 8, 11, 13, 16, 17, 26}) t9.push_back({target.points[i].x, target.points[i].y});
    const Point2d nose{target.points[27].x - target.points[30].x, target.points[27].y - target.points[30].y};
    t9[7] = t9[7] + nose, t9[8] = t9[8] + nose;
    PixelRect faceBox = ImageOps::BoundingRect(t9);
    auto key = [](const Landmarks& l, int i) { return Point2d{l.points[i].x, l.points[i].y}; };
    Point2d from[3] = {key(src, 8), key(src, 36), key(src, 45)}, to[3] = {key(target, 8), key(target, 36), key(target, 45)};
    Mat warped;
    ImageOps::WarpAffine(source, warped, ImageOps::GetAffineTransform(from, to), before.cols(), before.rows(),
                         Scalar(0, 0, 0, 0));

    // Inside the face (between the eyes and the mouth) the picture now follows the source face.
    const int top = static_cast<int>(target.points[37].y), bottom = static_cast<int>(target.points[57].y);
    const PixelRect inner{static_cast<int>(target.points[36].x), top, static_cast<int>(target.points[45].x - target.points[36].x),
                          bottom - top};
    double was = Correlation(before, warped, inner), now = Correlation(after, warped, inner);
    std::printf("brightness correlation with the warped source face: %.2f before, %.2f after\n", was, now);
    EXPECT_GT(now, 0.8);
    EXPECT_GT(now, was + 0.2);
    // Outside the face box not one pixel changed, and the alpha channel nowhere.
    int outsideChanged = 0;
    for (int y = 0; y < before.rows(); ++y)
        for (int x = 0; x < before.cols(); ++x) {
            EXPECT_EQ(after.At(x, y, 3), before.At(x, y, 3));
            bool outside = x < faceBox.x || x >= faceBox.right() || y < faceBox.y || y >= faceBox.bottom();
            if (outside)
                for (int c = 0; c < 3; ++c) outsideChanged += after.At(x, y, c) != before.At(x, y, c);
        }
    EXPECT_EQ(outsideChanged, 0);
    // The scene turns the debug marks off: no red box is burnt into the avatar's face.
    EXPECT_EQ(CountRed(after), 0);

    w.change->RevertOriginal();
    EXPECT_EQ(w.face->material.texture, w.change->originaltexture);
}

TEST(FaceSwapScene, WithTheDebugMarksOnASecondPressPastesOntoTheFirstResult) {
    AvatarWorld w(kFaces + "/2008_001009.jpg");
    ASSERT_TRUE(w.change && w.change->faceChangeAvailable());
    w.change->drawSquare = true; // the defaults, for a debug use
    w.change->drawLandmarks = true;
    w.ChangeFace();
    ASSERT_EQ(w.change->changesApplied(), 1);
    Mat first = w.FaceImage();
    // The face box is drawn before the change: its sides outside the pasted face stay red.
    int red = CountRed(first);
    EXPECT_GT(red, 300);
    auto firstTexture = w.face->material.texture;
    w.change->drawSquare = false;
    w.change->drawLandmarks = false;
    w.ChangeFace();
    ASSERT_EQ(w.change->changesApplied(), 2);
    EXPECT_NE(w.face->material.texture, firstTexture);
    // The second change started from the first result: its red box is still there.
    Mat second = w.FaceImage();
    EXPECT_GT(CountRed(second), red / 2);
    Mat original;
    ImageOps::TextureToMat(*w.change->originaltexture, original);
    EXPECT_EQ(CountRed(original), 0);
}

TEST(FaceSwapScene, NoFaceInThePictureChangesNothingAndSaysNothing) {
    TempPrefs scratch;
    Mat blank(480, 640, MatType::Rgba8, Scalar(120, 130, 140, 255));
    std::string picture = (scratch.dir / "wall.png").string();
    ASSERT_TRUE(ImageOps::SavePng(blank, picture));
    AvatarWorld w(picture);
    ASSERT_TRUE(w.change && w.change->faceChangeAvailable());
    LogCapture log;
    w.ChangeFace();
    EXPECT_EQ(w.change->changesApplied(), 0);
    EXPECT_EQ(w.face->material.texture, w.change->originaltexture);
    EXPECT_EQ(log.Count(LogLevel::Error) + log.Count(LogLevel::Warning), 0);
}

TEST(FaceSwapScene, AFaceTooBigForTheAvatarIsRefusedAndTheTextureStays) {
    // A close-up: the example face of about 450 pixels enlarged by half, bigger than the 512 x 512 avatar texture.
    TempPrefs scratch;
    Mat photo, closeUp;
    std::string err;
    ASSERT_TRUE(ImageOps::LoadImageFile(kFaces + "/Tom_Cruise_avp_2014_4.jpg", photo, &err)) << err;
    ImageOps::Resize(photo, closeUp, photo.cols() * 3 / 2, photo.rows() * 3 / 2);
    std::string picture = (scratch.dir / "close-up.png").string();
    ASSERT_TRUE(ImageOps::SavePng(closeUp, picture));
    AvatarWorld w(picture);
    ASSERT_TRUE(w.change && w.change->faceChangeAvailable());
    LogCapture log;
    w.ChangeFace();
    EXPECT_TRUE(log.Contains("The size of the face area in source image is too large.", LogLevel::Error));
    EXPECT_EQ(w.change->changesApplied(), 0);
    EXPECT_EQ(w.face->material.texture, w.change->originaltexture);
    EXPECT_FALSE(w.change->changeRunning()) << "the next press may try again";
}

TEST(FaceSwapScene, WithoutTheLandmarkModelTheFaceChangeIsOffAndTheRestWorks) {
    // The game's content without the models folder.
    TempPrefs scratch;
    fs::path content = scratch.dir / "content";
    fs::create_directories(content);
    for (auto& entry : fs::directory_iterator(fs::path(VELTRANE_SOURCE_DIR) / "content"))
        if (entry.path().filename() != "models") fs::create_directory_symlink(entry.path(), content / entry.path().filename());
    LogCapture log;
    AvatarWorld w(kFaces + "/2009_004587.jpg", content.string());
    ASSERT_TRUE(w.change && w.camera && w.face);
    EXPECT_TRUE(log.Contains("Face change is off: the landmark model sp_human_face_68_for_mobile.dat is missing from " +
                                 (content / "models").string(),
                             LogLevel::Error));
    EXPECT_FALSE(w.change->faceChangeAvailable());
    EXPECT_FALSE(w.change->faceChangeButton->interactable);
    EXPECT_TRUE(w.camera->isInitialized) << "the camera picture still shows";
    w.ChangeFace();
    EXPECT_EQ(w.change->changesApplied(), 0);
    EXPECT_EQ(w.face->material.texture, w.change->originaltexture);
}

} // namespace
} // namespace vel
