// The face change, step by step, on synthetic landmarks with the numbers worked out by hand.
#include <gtest/gtest.h>

#include <cmath>

#include "AvatarTestUtil.h"
#include "avatar/FaceChanger.h"
#include "platform/core/Log.h"

namespace vel {
namespace {

using test::FaceLandmarks;

std::vector<Point2d> ToPoints(const std::vector<Vec2>& v) {
    std::vector<Point2d> out;
    for (Vec2 p : v) out.push_back({p.x, p.y});
    return out;
}

// A picture with a horizontal gradient in red and a vertical one in green (or the other way
// round), opaque.
Mat GradientPicture(int w, int h, int alpha = 255, bool across = false) {
    Mat m(h, w, MatType::Rgba8);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            uint8_t* p = m.Row(y) + x * 4;
            int gx = x * 255 / std::max(1, w - 1), gy = y * 255 / std::max(1, h - 1);
            p[0] = static_cast<uint8_t>(across ? gy : gx);
            p[1] = static_cast<uint8_t>(across ? gx : gy);
            p[2] = 90;
            p[3] = static_cast<uint8_t>(alpha);
        }
    return m;
}

struct Errors {
    std::vector<std::string> texts;
    void Attach(FaceChanger& c) {
        c.onError = [this](const std::string& e) { texts.push_back(e); };
    }
};

TEST(FaceChanger, AWrongLandmarkCountFailsAndLeavesTheTargetAlone) {
    for (int count : {0, 67, 69}) {
        SCOPED_TRACE(count);
        Mat target(200, 200, MatType::Rgba8, Scalar(100, 100, 100, 255));
        Mat before = target.Clone();
        FaceChanger c;
        Errors e;
        e.Attach(c);
        c.SetTargetImage(target);
        std::vector<Vec2> wrong(count, Vec2(50, 50));
        c.AddFaceChangeData(GradientPicture(200, 200), wrong, FaceLandmarks(100, 100, 80), 1.f);
        EXPECT_FALSE(c.ChangeFace());
        ASSERT_EQ(e.texts.size(), 1u);
        EXPECT_EQ(e.texts[0], "Invalid landmark_points.");
        EXPECT_EQ(target.GetBytes(), before.GetBytes());
    }
    // Without a sink of its own the changer writes the fixed text to the log.
    LogCapture log;
    Log::SetConsoleEnabled(false);
    FaceChanger c;
    Point2d points[9], keys[3];
    EXPECT_FALSE(c.getFacePoints(std::vector<Point2d>(5), points, keys));
    EXPECT_TRUE(log.Contains("Invalid landmark_points.", LogLevel::Error));
}

TEST(FaceChanger, FacePointsFollowTheJawAndRaiseTheBrowEndsByANoseLength) {
    FaceChanger c;
    Point2d points[9], keys[3];
    auto L = ToPoints(FaceLandmarks(100, 100, 100));
    ASSERT_TRUE(c.getFacePoints(L, points, keys));
    const int jaw[7] = {0, 3, 5, 8, 11, 13, 16};
    for (int i = 0; i < 7; ++i) EXPECT_EQ(points[i], L[jaw[i]]);
    // Nose vector L27 - L30 = (0, -30): the brow ends at y = 70 move to y = 40.
    EXPECT_EQ(points[7], (Point2d{140, 40}));
    EXPECT_EQ(points[8], (Point2d{60, 40}));
    EXPECT_EQ(keys[0], L[8]);
    EXPECT_EQ(keys[1], L[36]);
    EXPECT_EQ(keys[2], L[45]);
}

TEST(FaceChanger, TheFeatherIsAnEighthOfTheJawWidthInWholePixels) {
    struct Case {
        Point2d l0, l16;
        int feather;
    } cases[] = {
        {{100, 200}, {420, 200}, 40},    // 320 / 8
        {{10.7, 50.2}, {100.2, 50.9}, 11}, // (10, 50) to (100, 50): 90 / 8 = 11.25
        {{0, 0}, {30, 40}, 6},           // 50 / 8 = 6.25
        {{5, 5}, {7, 5}, 1},             // never below one pixel
    };
    for (const Case& k : cases) {
        FaceChanger c;
        Point2d points[9];
        points[0] = k.l0;
        points[6] = k.l16;
        c.getFeather_amount(points);
        EXPECT_EQ(c.featherAmount(), k.feather) << k.l0.x << "," << k.l0.y;
    }
}

TEST(FaceChanger, ASourceFaceLargerThanTheTargetImageFails) {
    Mat target(100, 100, MatType::Rgba8, Scalar(100, 100, 100, 255));
    Mat before = target.Clone();
    FaceChanger c;
    Errors e;
    e.Attach(c);
    c.SetTargetImage(target);
    // 0.9 × 150 wide and 1.15 × 150 tall: bigger than the 100 × 100 target.
    c.AddFaceChangeData(GradientPicture(400, 400), FaceLandmarks(200, 200, 150), FaceLandmarks(50, 50, 40), 1.f);
    EXPECT_FALSE(c.ChangeFace());
    ASSERT_EQ(e.texts.size(), 1u);
    EXPECT_EQ(e.texts[0], "The size of the face area in source image is too large.");
    EXPECT_EQ(target.GetBytes(), before.GetBytes());
}

TEST(FaceChanger, TheSourceFaceMovesOntoTheTargetFacesPlace) {
    struct Case {
        float tx, ty;          // target face centre in a 300 × 300 target
        int expectX, expectY;  // the placed source box's corner; -1: the target box's
    } cases[] = {{150, 150, -1, -1}, {270, 150, 300 - 61, -1}, {150, 275, -1, 300 - 70}};
    for (const Case& k : cases) {
        SCOPED_TRACE(testing::Message() << k.tx << "," << k.ty);
        Mat target(300, 300, MatType::Rgba8, Scalar(100, 100, 100, 255));
        FaceChanger c;
        c.SetTargetImage(target);
        FaceChanger::FaceChangeData d;
        d.sourceImage = GradientPicture(300, 300);
        d.sourceLandmarks = ToPoints(FaceLandmarks(80, 200, 60)); // box 61 × 70 at (50, 164)
        d.targetLandmarks = ToPoints(FaceLandmarks(k.tx, k.ty, 60));
        ASSERT_TRUE(c.ChangePair(d));
        PixelRect targetBox = ImageOps::BoundingRect(std::vector<Point2d>{
            d.targetLandmarks[0], d.targetLandmarks[8], d.targetLandmarks[16],
            {d.targetLandmarks[26].x, d.targetLandmarks[26].y - 18}, {d.targetLandmarks[17].x, d.targetLandmarks[17].y - 18}});
        const PixelRect& placed = c.placedSourceBox();
        EXPECT_EQ(placed.width, 61);
        EXPECT_EQ(placed.height, 70);
        EXPECT_EQ(placed.x, k.expectX < 0 ? targetBox.x : k.expectX);
        EXPECT_EQ(placed.y, k.expectY < 0 ? targetBox.y : k.expectY);
        EXPECT_LE(placed.right(), 300);
        EXPECT_LE(placed.bottom(), 300);
    }
}

TEST(FaceChanger, TheMaskIsFullInsideAndFeathersToZeroAtTheOutline) {
    Mat target(240, 240, MatType::Rgba8, Scalar(100, 100, 100, 255));
    FaceChanger c;
    c.SetTargetImage(target);
    FaceChanger::FaceChangeData d;
    d.sourceImage = GradientPicture(240, 240);
    d.sourceLandmarks = ToPoints(FaceLandmarks(120, 120, 120));
    d.targetLandmarks = d.sourceLandmarks;
    d.alpha = 1.f;
    ASSERT_TRUE(c.ChangePair(d));
    EXPECT_EQ(c.featherAmount(), 15); // jaw 120 wide: 120 / 8
    const Mat& mask = c.refinedMask();
    EXPECT_EQ(mask.At(120, 120), 255) << "the centre stays full after feathering";
    // The outline: the chin at (120, 186) and the jaw's left end at (60, 108).
    EXPECT_EQ(mask.At(120, 186), 0);
    EXPECT_EQ(mask.At(60, 108), 0);
    EXPECT_EQ(mask.At(5, 5), 0);
    // From the centre down to the chin the mask only falls, and passes through the middle values.
    int last = 255;
    bool between = false;
    for (int y = 120; y <= 186; ++y) {
        EXPECT_LE(mask.At(120, y), last) << y;
        last = mask.At(120, y);
        between = between || (last > 20 && last < 235);
    }
    EXPECT_TRUE(between) << "a soft edge, not a hard one";
    // After the blend the changer is ready for the next change.
    EXPECT_TRUE(c.ChangeFace());
    EXPECT_EQ(c.refinedMask().At(120, 120), 0);
}

TEST(FaceChanger, BlendingMixesTheColourChannelsAndLeavesAlphaAlone) {
    struct Case {
        int a, t, f, expect;
    } cases[] = {
        {128, 100, 200, 149}, // (100 × 127 + 200 × 128) >> 8
        {0, 100, 200, 100},   // keeps the target
        {255, 100, 200, 200}, // takes the face
        {64, 255, 0, 190},    // (255 × 191) >> 8
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.a);
        Mat target(1, 1, MatType::Rgba8, Scalar(k.t, k.t, k.t, 77));
        Mat face(1, 1, MatType::Rgba8, Scalar(k.f, k.f, k.f, 200));
        Mat mask(1, 1, MatType::Gray8, Scalar(k.a));
        FaceChanger::AlphaBlend_pixel(face, target, mask);
        for (int ch = 0; ch < 3; ++ch) EXPECT_EQ(target.At(0, 0, ch), k.expect);
        EXPECT_EQ(target.At(0, 0, 3), 77) << "the fourth channel is not changed";
    }
}

TEST(FaceChanger, HistogramSpecificationMapsTheFaceOntoTheTargetsColours) {
    // Half the face at 10 and half at 20; half the target at 100 and half at 200.
    Mat target(2, 2, MatType::Rgba8), face(2, 2, MatType::Rgba8), mask(2, 2, MatType::Gray8, Scalar(255));
    target.View({0, 0, 2, 1}).SetTo(Scalar(100, 100, 100, 255));
    target.View({0, 1, 2, 1}).SetTo(Scalar(200, 200, 200, 255));
    face.View({0, 0, 1, 2}).SetTo(Scalar(10, 10, 10, 9));
    face.View({1, 0, 1, 2}).SetTo(Scalar(20, 20, 20, 9));
    FaceChanger::specifyHistogram(target, face, mask);
    EXPECT_EQ(face.At(0, 0, 0), 100);
    EXPECT_EQ(face.At(1, 1, 2), 200);
    EXPECT_EQ(face.At(0, 0, 3), 9) << "only the colour channels";

    // With nothing under the mask there is nothing to match: the face stays as it was.
    Mat empty(2, 2, MatType::Gray8, Scalar(0));
    Mat copy = face.Clone();
    FaceChanger::specifyHistogram(target, face, empty);
    EXPECT_EQ(face.GetBytes(), copy.GetBytes());
}

TEST(FaceChanger, AChangeAltersOnlyTheFaceAreaAndNotTheAlphaChannel) {
    // The pasted face takes the target's colours, so the target has some of its own to give.
    Mat target = GradientPicture(240, 240, 201, /*across*/ true);
    Mat before = target.Clone();
    FaceChanger c;
    Errors e;
    e.Attach(c);
    c.SetTargetImage(target);
    Mat source = GradientPicture(320, 320, 255);
    c.AddFaceChangeData(source, FaceLandmarks(200, 160, 100), FaceLandmarks(120, 120, 110), 1.f);
    ASSERT_TRUE(c.ChangeFace()) << (e.texts.empty() ? "" : e.texts[0]);
    EXPECT_TRUE(e.texts.empty());
    int changedInside = 0, changedOutside = 0;
    for (int y = 0; y < 240; ++y)
        for (int x = 0; x < 240; ++x) {
            bool changed = false;
            for (int ch = 0; ch < 3; ++ch) changed = changed || target.At(x, y, ch) != before.At(x, y, ch);
            EXPECT_EQ(target.At(x, y, 3), 201);
            bool nearFace = std::abs(x - 120) < 50 && std::abs(y - 120) < 40;
            bool farFromFace = x < 40 || x > 200 || y < 30 || y > 200;
            changedInside += changed && nearFace;
            changedOutside += changed && farFromFace;
        }
    EXPECT_GT(changedInside, 100 * 80 / 2);
    EXPECT_EQ(changedOutside, 0);
}

} // namespace
} // namespace vel
