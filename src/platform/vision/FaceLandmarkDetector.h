#pragma once
// Face detection and 68-point landmarks. The detector finds frontal faces of about 80 pixels
// and up (smaller ones with upsampling); the landmark model is a 68-point shape-predictor file.
// One detector is used by one thread at a time; the model is read once and kept.
#include <memory>
#include <string>
#include <vector>

#include "platform/math/Math.h"
#include "platform/vision/Mat.h"

namespace vel {

// A face rectangle in image pixels (origin top-left).
struct FaceRect {
    float x = 0, y = 0, width = 0, height = 0;
    bool operator==(const FaceRect&) const = default;
};

struct FaceDetectorSettings {
    int upsample = 0;      // times the picture is doubled before detection (finds faces half as big each time)
    int maxDetectWidth = 0; // > 0: wider pictures are shrunk to this width for detection only (faster)
};

class FaceLandmarkDetector {
public:
    static constexpr int kLandmarkCount = 68;

    FaceLandmarkDetector();
    ~FaceLandmarkDetector();
    FaceLandmarkDetector(const FaceLandmarkDetector&) = delete;
    FaceLandmarkDetector& operator=(const FaceLandmarkDetector&) = delete;

    // Reads the landmark model; false with the reason when the file is missing or not a
    // 68-point model. Takes about half a second for the usual 100 MB model.
    [[nodiscard]] bool LoadModel(const std::string& path, std::string* error);
    bool isLoaded() const;

    FaceDetectorSettings settings;

    // The picture the next calls work on (grey, RGB or RGBA); the detector keeps its own copy.
    void SetImage(const Mat& image);
    // Face rectangles in the picture, the most certain first.
    std::vector<FaceRect> Detect();
    // The 68 landmarks inside a rectangle; empty without a model or a picture.
    std::vector<Vec2> DetectLandmark(const FaceRect& rect);
    // Drops the picture and the model.
    void Dispose();

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

} // namespace vel
