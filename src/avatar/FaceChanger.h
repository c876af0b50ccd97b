#pragma once
// The face change: pastes source faces, each given as 68 landmarks, onto the face of one target
// image, warped to the target face's shape, matched to its colours and faded out towards the
// outline. One changer serves one change; its masks and layers are made once per target size
// and reused through views of the working region.
#include <functional>
#include <string>
#include <vector>

#include "platform/math/Math.h"
#include "platform/vision/ImageOps.h"
#include "platform/vision/Mat.h"

namespace vel {

class FaceChanger {
public:
    struct FaceChangeData {
        Mat sourceImage;
        std::vector<Point2d> sourceLandmarks, targetLandmarks;
        float alpha = 1.f;
    };

    bool isColorCorrection = true;
    bool isShowingDebugFacePoints = false;
    // Where the fixed error texts go; the log when unset. A change run off the main thread
    // collects them here and logs them on the main thread.
    std::function<void(const std::string&)> onError;

    // The image receives the result (RGBA).
    void SetTargetImage(Mat& image);
    void AddFaceChangeData(const Mat& sourceImage, const std::vector<Vec2>& sourceLandmarks,
                           const std::vector<Vec2>& targetLandmarks, float alpha);
    // Changes every face added, then blends them in. False (the target untouched) when a pair
    // cannot be changed; the reason went to onError.
    bool ChangeFace();
    void Dispose();

    // ---- the steps of ChangeFace, in its order; public so each can be checked on its own.
    // Steps 9 to 19 for one entry: the pair's masks and warped face, ready to blend.
    bool ChangePair(const FaceChangeData& data);
    // The 9 outline points (jaw, brow ends raised by a nose length) and 3 keypoints (chin,
    // outer eye corners) of 68 landmarks.
    bool getFacePoints(const std::vector<Point2d>& landmarks, Point2d points[9], Point2d keypoints[3]);
    void getFeather_amount(const Point2d targetPoints[9]);
    void getTransformationMatrice();
    void getMasks();
    void getWarppedMask();
    void getRefinedMask();
    void extractFace(const Mat& sourceImage);
    void getWarppedFace();
    void featherMask();
    // Reshapes the colours of `face` (first 3 channels, where mask is not 0) to those of `target`.
    static void specifyHistogram(const Mat& target, Mat& face, const Mat& mask);
    // target = blend of target and face by mask (0 keeps the target, 255 takes the face); the
    // fourth channel is left alone.
    static void AlphaBlend_pixel(const Mat& face, Mat& target, const Mat& mask);

    // ---- state of the current pair
    int featherAmount() const { return featherAmount_; }
    // Region-relative once ChangePair has placed the pair.
    const PixelRect& targetBox() const { return targetRect_; }
    const PixelRect& sourceBox() const { return sourceRect_; }
    // The moved source box in target-image pixels, before it is made region-relative.
    const PixelRect& placedSourceBox() const { return placedSourceRect_; }
    const PixelRect& workingRegion() const { return region_; }
    const Mat& refinedMask() const { return refinedMaskFull_; }
    const Mat& warpedFace() const { return warpedFaceFull_; }
    const Affine& transform() const { return transform_; }

private:
    void Error(const std::string& text);
    void MakeViews();

    std::vector<FaceChangeData> data_;
    Mat target_;
    float maskAlpha_ = 1.f;
    PixelRect targetRect_, sourceRect_, placedSourceRect_, copyRect_, region_;
    int dx_ = 0, dy_ = 0;
    Point2d targetPoints_[9], sourcePoints_[9];
    Point2d targetKeypoints_[3], sourceKeypoints_[3];
    int featherAmount_ = 1;
    Affine transform_;

    // Full-size layers and their views over the working region.
    Mat targetMaskFull_, sourceMaskFull_, warpedSourceMaskFull_, refinedWarpedMaskFull_, refinedMaskFull_;
    Mat sourceFaceFull_, warpedSourceFaceFull_, warpedFaceFull_;
    Mat targetView_, targetMask_, sourceMask_, warpedSourceMask_, refinedWarpedMask_, refinedMask_;
    Mat sourceFace_, warpedSourceFace_, warpedFace_;

    std::vector<Point2d> debugPoints_;
};

} // namespace vel
