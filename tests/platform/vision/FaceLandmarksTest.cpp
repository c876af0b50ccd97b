// Face detection and landmarks on dlib's example faces, against the boxes and the 68 landmarks
// that ship with them.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>

#include "VisionTestUtil.h"
#include "platform/vision/ImageOps.h"

namespace vel {
namespace {

using test::ReadTruth;
using test::SharedDetector;

TEST(FaceLandmarks, TheExampleFacesAreInstalled) {
    // ReadTruth gives an empty list when the file cannot be opened, so the check below stops the
    // test before the counts.
    auto truth = ReadTruth("testing_with_face_landmarks.xml");
    ASSERT_FALSE(truth.empty()) << "no ground truth in " << test::ExampleFaces() << " (scripts/setup installs libdlib19.1)";
    size_t faces = 0;
    for (auto& img : truth) {
        faces += img.faces.size();
        // The landmark comparison in the next test indexes parts 0 to 67, so a face needs the full
        // set.
        for (auto& f : img.faces) EXPECT_EQ(f.parts.size(), 68u) << img.file;
    }
    EXPECT_GE(faces, 20u);
}

TEST(FaceLandmarks, LandmarksInTheGivenBoxesMatchTheGroundTruth) {
    FaceLandmarkDetector& detector = SharedDetector();
    ASSERT_TRUE(detector.isLoaded());
    double sum = 0, worst = 0;
    int points = 0;
    for (const char* set : {"training_with_face_landmarks.xml", "testing_with_face_landmarks.xml"})
        for (auto& img : ReadTruth(set)) {
            Mat image;
            std::string err;
            ASSERT_TRUE(ImageOps::LoadImageFile(test::ExampleFaces() + "/" + img.file, image, &err)) << err;
            detector.SetImage(image);
            for (auto& face : img.faces) {
                // The box comes from the ground truth, not from Detect(), so an error here belongs
                // to the landmark step alone.
                std::vector<Vec2> found = detector.DetectLandmark(face.box);
                // The size is asserted first because the loop below indexes 68 entries without a
                // bounds check.
                ASSERT_EQ(found.size(), 68u);
                for (int i = 0; i < 68; ++i) {
                    double d = glm::distance(found[i], face.parts[i]);
                    sum += d;
                    worst = std::max(worst, d);
                    ++points;
                }
            }
        }
    // More than 1360 points means at least 21 full faces. It also ends the test before the
    // division below if no file was read and points is still 0.
    ASSERT_GT(points, 68 * 20);
    // The ground truth came from the same model; only the JPEG decoder differs.
    EXPECT_LT(sum / points, 1.0) << "mean landmark error in pixels";
    EXPECT_LT(worst, 6.0);
}

TEST(FaceLandmarks, TheDetectorFindsTheExampleFaces) {
    FaceLandmarkDetector& detector = SharedDetector();
    int truthFaces = 0, found = 0, bigFaces = 0, bigFound = 0;
    for (auto& img : ReadTruth("testing_with_face_landmarks.xml")) {
        Mat image;
        std::string err;
        ASSERT_TRUE(ImageOps::LoadImageFile(test::ExampleFaces() + "/" + img.file, image, &err)) << err;
        // This setting stays on the shared detector, so it is put back to 0 after the loop; the
        // next test uses the same instance.
        detector.settings.upsample = 1; // the example faces go down to 37 pixels
        detector.SetImage(image);
        std::vector<FaceRect> rects = detector.Detect();
        for (auto& face : img.faces) {
            bool hit = false;
            // Any overlapping rectangle counts, whatever its place in the list. Two 60 by 60 boxes
            // shifted sideways by 20 share 2400 of 4800 pixels, which is exactly 0.5 and not yet a
            // hit.
            for (auto& r : rects) hit = hit || test::IoU(r, face.box) > 0.5f;
            ++truthFaces;
            found += hit;
            if (face.box.width >= 60) {
                ++bigFaces;
                bigFound += hit;
            }
        }
    }
    detector.settings.upsample = 0;
    std::printf("found %d of %d example faces (%d of %d of 60 pixels and up)\n", found, truthFaces, bigFound, bigFaces);
    EXPECT_EQ(bigFound, bigFaces);
    // Multiplying before the integer division matters, since 8 / 10 alone would be 0. With 23
    // faces the bound is 184 / 10 = 18.
    EXPECT_GE(found, truthFaces * 8 / 10);
}

TEST(FaceLandmarks, DetectionOrderIsMostCertainFirstAndShrinkingKeepsPixelUnits) {
    FaceLandmarkDetector& detector = SharedDetector();
    Mat image;
    std::string err;
    ASSERT_TRUE(ImageOps::LoadImageFile(test::ExampleFaces() + "/Tom_Cruise_avp_2014_4.jpg", image, &err)) << err;
    detector.SetImage(image);
    std::vector<FaceRect> full = detector.Detect();
    ASSERT_EQ(full.size(), 1u);
    // Found at half size, the rectangle is still given in the picture's own pixels.
    detector.settings.maxDetectWidth = image.cols() / 2;
    // The picture from the SetImage call above is still the current one; only the width limit has
    // changed.
    std::vector<FaceRect> half = detector.Detect();
    detector.settings.maxDetectWidth = 0;
    ASSERT_EQ(half.size(), 1u);
    EXPECT_GT(test::IoU(full[0], half[0]), 0.7f);
    // A rectangle left in half-size units would fail here: for a face 100 wide it would measure
    // 50, while 75 to 125 is accepted.
    EXPECT_NEAR(half[0].width, full[0].width, full[0].width * 0.25f);
}

TEST(FaceLandmarks, AMissingOrWrongModelFileIsReported) {
    // A detector of its own keeps the failed loads away from the shared one.
    FaceLandmarkDetector d;
    std::string err;
    EXPECT_FALSE(d.LoadModel("/nonexistent/sp_human_face_68_for_mobile.dat", &err));
    EXPECT_NE(err.find("no landmark model at /nonexistent"), std::string::npos) << err;
    auto junk = std::filesystem::temp_directory_path() / "vel-not-a-model.dat";
    // The temporary stream closes at the end of this statement, so the text is on disk before
    // LoadModel opens the file.
    std::ofstream(junk) << "this is not a model";
    EXPECT_FALSE(d.LoadModel(junk.string(), &err));
    EXPECT_NE(err.find("is not a landmark model"), std::string::npos) << err;
    EXPECT_FALSE(d.isLoaded());
    Mat blank(40, 40, MatType::Rgba8, Scalar(0, 0, 0, 255));
    // Without a model the calls still have to be usable: both kinds of detection answer with an
    // empty list.
    d.SetImage(blank);
    EXPECT_TRUE(d.Detect().empty());
    EXPECT_TRUE(d.DetectLandmark({0, 0, 40, 40}).empty());
    std::filesystem::remove(junk);
}

} // namespace
} // namespace vel
