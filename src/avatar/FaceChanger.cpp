/*
 * Pastes a face from one image onto a face in another, guided by 68 landmarks for each. The calls
 * run in order: SetTargetImage prepares buffers of the target's size, AddFaceChangeData queues
 * pairs, and ChangeFace works through the queue and blends the result into the target. For a pair,
 * the source face is moved over the target face, warped so that chin and eyes meet, recoloured if
 * wanted, and given a soft-edged mask. That work happens in views of one region of the full-size
 * buffers, and the final blend then reads those buffers whole.
 */
#include "avatar/FaceChanger.h"

#include <array>
#include <cmath>

#include "platform/core/Log.h"

namespace vel {

void FaceChanger::Error(const std::string& text) {
    if (onError) onError(text);
    else Log::Error(text);
}

void FaceChanger::SetTargetImage(Mat& image) {
    // ChangeFace blends into target_, and callers read the result from the Mat they passed in, so
    // the two must share pixels.
    target_ = image;
    const int rows = image.rows(), cols = image.cols();
    // The buffers are allocated together, so the refined mask's size and the warped face's type
    // speak for the whole set. Another frame of the same size and type needs no new memory.
    const bool reuse = !refinedMaskFull_.empty() && refinedMaskFull_.rows() == rows && refinedMaskFull_.cols() == cols &&
                       warpedFaceFull_.type() == image.type();
    if (reuse) return;
    Dispose();
    // Dispose has just released target_ along with the buffers, so it has to be set again.
    target_ = image;
    // These four need no starting value: two are cleared in getMasks and the other two are written
    // by the warp and the bitwise AND before they are read.
    for (Mat* m : {&targetMaskFull_, &sourceMaskFull_, &warpedSourceMaskFull_, &refinedWarpedMaskFull_})
        *m = Mat(rows, cols, MatType::Gray8);
    // Must start at zero, because pairs write it through a mask and the blend reads the whole
    // image: a leftover value would paste pixels outside the face.
    refinedMaskFull_ = Mat(rows, cols, MatType::Gray8, Scalar(0));
    sourceFaceFull_ = Mat(rows, cols, image.type());
    warpedSourceFaceFull_ = Mat(rows, cols, image.type());
    warpedFaceFull_ = Mat(rows, cols, image.type(), Scalar(0, 0, 0, 0));
}

// Queues one pair and checks nothing yet; a wrong landmark count or image type shows up as a false
// from ChangeFace. The queue is emptied there, so pairs must be added anew for each run.
void FaceChanger::AddFaceChangeData(const Mat& sourceImage, const std::vector<Vec2>& sourceLandmarks,
                                    const std::vector<Vec2>& targetLandmarks, float alpha) {
    FaceChangeData d;
    d.sourceImage = sourceImage;
    for (Vec2 p : sourceLandmarks) d.sourceLandmarks.push_back({p.x, p.y});
    for (Vec2 p : targetLandmarks) d.targetLandmarks.push_back({p.x, p.y});
    d.alpha = alpha;
    data_.push_back(std::move(d));
}

// Prepares the pairs in turn and blends once at the end. If one fails, the rest are skipped and
// the target gets no blend at all, not even from earlier pairs. With an empty queue the mask is
// zero throughout, so the target stays as it is and the answer is true.
bool FaceChanger::ChangeFace() {
    bool ok = !target_.empty();
    debugPoints_.clear();
    for (const FaceChangeData& d : data_) {
        if (!ok) break;
        ok = ChangePair(d);
    }
    if (ok) {
        AlphaBlend_pixel(warpedFaceFull_, target_, refinedMaskFull_);
        if (isShowingDebugFacePoints)
            for (const Point2d& p : debugPoints_) ImageOps::DrawCircle(target_, p, 2, Scalar(255, 0, 0, 255), -1);
    }
    data_.clear();
    // Cleared on failure too, so a failed run's mask cannot show up in the next one when the
    // buffers are reused.
    if (!refinedMaskFull_.empty()) refinedMaskFull_.SetTo(Scalar(0));
    return ok;
}

void FaceChanger::Dispose() {
    for (Mat* m : {&target_, &targetMaskFull_, &sourceMaskFull_, &warpedSourceMaskFull_, &refinedWarpedMaskFull_,
                   &refinedMaskFull_, &sourceFaceFull_, &warpedSourceFaceFull_, &warpedFaceFull_, &targetView_,
                   &targetMask_, &sourceMask_, &warpedSourceMask_, &refinedWarpedMask_, &refinedMask_, &sourceFace_,
                   &warpedSourceFace_, &warpedFace_})
        m->Release();
    data_.clear();
}

// Prepares one pair, leaving its pixels in warpedFaceFull_ and its weights in refinedMaskFull_.
// The steps depend on their order: points are moved into region coordinates before the transform
// is computed, and masks exist before the face is cut out and warped through them.
bool FaceChanger::ChangePair(const FaceChangeData& d) {
    if (target_.empty()) return false;
    maskAlpha_ = d.alpha;
    if (!getFacePoints(d.targetLandmarks, targetPoints_, targetKeypoints_)) return false;
    if (!getFacePoints(d.sourceLandmarks, sourcePoints_, sourceKeypoints_)) return false;
    // The source pixels are later copied into buffers of the target's type, so the two types have
    // to agree.
    if (d.sourceImage.type() != target_.type()) {
        Error("The source image and the target image differ in type.");
        return false;
    }
    getFeather_amount(targetPoints_);

    const int W = target_.cols(), H = target_.rows();
    targetRect_ = ImageOps::BoundingRect(targetPoints_);
    sourceRect_ = ImageOps::BoundingRect(sourcePoints_);
    // The landmark box may reach past the photo's edge. This is the part that has pixels to copy,
    // still in source coordinates.
    copyRect_ = sourceRect_.Intersect({0, 0, d.sourceImage.cols(), d.sourceImage.rows()});
    // A box larger than the target could not be kept inside it by the shift below.
    if (sourceRect_.width > W || sourceRect_.height > H) {
        Error("The size of the face area in source image is too large.");
        return false;
    }

    // Put the source face where the target face is, kept inside the target image.
    dx_ = targetRect_.x + sourceRect_.width <= W ? targetRect_.x - sourceRect_.x : (W - sourceRect_.width) - sourceRect_.x;
    dy_ = targetRect_.y + sourceRect_.height <= H ? targetRect_.y - sourceRect_.y
                                                   : (H - sourceRect_.height) - sourceRect_.y;
    sourceRect_ = sourceRect_.Moved(dx_, dy_);
    placedSourceRect_ = sourceRect_;
    const Point2d d2{static_cast<double>(dx_), static_cast<double>(dy_)};
    for (Point2d& p : sourcePoints_) p = p + d2;
    for (Point2d& p : sourceKeypoints_) p = p + d2;

    // The work is limited to the box around both faces, clipped to the target, which saves warping
    // and blurring the full image.
    region_ = targetRect_.Union(sourceRect_).Intersect({0, 0, W, H});
    if (region_.empty()) return true; // neither face lies on the target: nothing to paste
    MakeViews();
    const PixelRect local{0, 0, region_.width, region_.height};
    targetRect_ = targetRect_.Moved(-region_.x, -region_.y).Intersect(local);
    sourceRect_ = sourceRect_.Moved(-region_.x, -region_.y).Intersect(local);
    const Point2d offset{static_cast<double>(region_.x), static_cast<double>(region_.y)};
    // From here on the points count from the region's corner, as the views do. With the region at
    // (300, 200), a point at (350, 260) becomes (50, 60).
    for (auto* set : {targetPoints_, sourcePoints_})
        for (int i = 0; i < 9; ++i) set[i] = set[i] - offset;
    for (auto* set : {targetKeypoints_, sourceKeypoints_})
        for (int i = 0; i < 3; ++i) set[i] = set[i] - offset;

    getTransformationMatrice();
    getMasks();
    getWarppedMask();
    getRefinedMask();
    extractFace(d.sourceImage);
    getWarppedFace();
    featherMask();
    // Runs after the warp, when the face lies over the target and both can be compared pixel by
    // pixel inside the target box.
    if (isColorCorrection) {
        Mat target = targetView_.View(targetRect_), face = warpedFace_.View(targetRect_);
        Mat mask = warpedSourceMask_.View(targetRect_);
        specifyHistogram(target, face, mask);
    }
    if (isShowingDebugFacePoints) {
        // The offset is added back because ChangeFace draws these points on the full target, not
        // on the region.
        for (int i = 0; i < 9; ++i) debugPoints_.push_back(targetPoints_[i] + offset);
        for (int i = 0; i < 3; ++i) debugPoints_.push_back(targetKeypoints_[i] + offset);
    }
    return true;
}

// The views stand for the same pixels as the full buffers, which is how a pair's results reach the
// blend in ChangeFace. They must be made again for each pair because region_ changes.
void FaceChanger::MakeViews() {
    targetView_ = target_.View(region_);
    targetMask_ = targetMaskFull_.View(region_);
    sourceMask_ = sourceMaskFull_.View(region_);
    warpedSourceMask_ = warpedSourceMaskFull_.View(region_);
    refinedWarpedMask_ = refinedWarpedMaskFull_.View(region_);
    refinedMask_ = refinedMaskFull_.View(region_);
    sourceFace_ = sourceFaceFull_.View(region_);
    warpedSourceFace_ = warpedSourceFaceFull_.View(region_);
    warpedFace_ = warpedFaceFull_.View(region_);
}

// Turns 68 landmarks into a nine-point outline and three anchors for the warp: the chin and the
// outer eye corners. The outline runs along the jaw from 0 to 16 and back over the brows from 26
// to 17, an order that lets it be filled as one polygon.
bool FaceChanger::getFacePoints(const std::vector<Point2d>& L, Point2d points[9], Point2d keypoints[3]) {
    if (L.size() != 68) {
        Error("Invalid landmark_points.");
        return false;
    }
    static constexpr int jaw[7] = {0, 3, 5, 8, 11, 13, 16};
    for (int i = 0; i < 7; ++i) points[i] = L[jaw[i]];
    // Points from the nose tip up to the bridge and lifts the brow ends onto the forehead. With
    // the bridge at y 100 and the tip at 140, a brow end at y 90 moves to 50.
    const Point2d noseLength = L[27] - L[30];
    points[7] = L[26] + noseLength;
    points[8] = L[17] + noseLength;
    keypoints[0] = points[3];
    keypoints[1] = L[36];
    keypoints[2] = L[45];
    return true;
}

void FaceChanger::getFeather_amount(const Point2d p[9]) {
    const double dx = static_cast<int>(p[0].x) - static_cast<int>(p[6].x);
    const double dy = static_cast<int>(p[0].y) - static_cast<int>(p[6].y);
    // An eighth of the distance between the two jaw ends, so the soft edge grows with the face:
    // 160 pixels give 20. At least 1 keeps the erode and blur sizes valid for tiny faces.
    featherAmount_ = std::max(1, static_cast<int>(std::sqrt(dx * dx + dy * dy) / 8.0));
}

// Both sets of anchors must already be in region coordinates, since the warps read and write
// region views.
void FaceChanger::getTransformationMatrice() { transform_ = ImageOps::GetAffineTransform(sourceKeypoints_, targetKeypoints_); }

void FaceChanger::getMasks() {
    targetMask_.SetTo(Scalar(0));
    sourceMask_.SetTo(Scalar(0));
    // An alpha of 1 gives 255, which the blend copies outright; smaller values let the target show
    // through.
    const Scalar value(255.0 * maskAlpha_);
    ImageOps::FillConvexPoly(targetMask_, targetPoints_, value);
    ImageOps::FillConvexPoly(sourceMask_, sourcePoints_, value);
}

void FaceChanger::getWarppedMask() {
    ImageOps::WarpAffine(sourceMask_, warpedSourceMask_, transform_, region_.width, region_.height, Scalar(0));
}

void FaceChanger::getRefinedMask() {
    // Keeps the area that lies inside the target's outline and is also covered by the warped
    // source face, so no pixel is pasted where the source has none.
    ImageOps::BitwiseAnd(targetMask_, warpedSourceMask_, refinedWarpedMask_);
    // Copied through itself as mask, so zero pixels are not written and the mask of an earlier
    // pair is not wiped where the regions overlap.
    refinedWarpedMask_.CopyTo(refinedMask_, refinedWarpedMask_);
}

void FaceChanger::extractFace(const Mat& sourceImage) {
    // Source pixels keep their offset to the placed box: a box cut by either image's edge loses
    // the cut part on both sides, so both rectangles stay the same size.
    const PixelRect placed = copyRect_.Moved(dx_, dy_).Intersect(region_);
    if (placed.empty()) return;
    // The same rectangle is expressed twice: shifted back by dx_ and dy_ for the photo, and by the
    // region's corner for the view.
    const PixelRect from = placed.Moved(-dx_, -dy_);
    const PixelRect to = placed.Moved(-region_.x, -region_.y);
    Mat src = sourceImage.View(from), dst = sourceFace_.View(to), mask = sourceMask_.View(to);
    src.CopyTo(dst, mask);
}

void FaceChanger::getWarppedFace() {
    ImageOps::WarpAffine(sourceFace_, warpedSourceFace_, transform_, region_.width, region_.height, Scalar(0, 0, 0, 0));
    warpedSourceFace_.CopyTo(warpedFace_, warpedSourceMask_);
}

void FaceChanger::featherMask() {
    // Eroding first pulls the edge inward, so the blur that follows has room to spread without
    // carrying the paste far past the outline.
    ImageOps::Erode(refinedMask_, refinedMask_, featherAmount_, featherAmount_);
    ImageOps::BoxBlur(refinedMask_, refinedMask_, featherAmount_, featherAmount_);
}

// Recolours the face so that, channel by channel, its spread of levels under the mask follows the
// target's. It counts levels in both images, turns the counts into cumulative shares, and maps a
// face level to the first target level whose share is at least as large. The three arguments must
// be views of the same size.
void FaceChanger::specifyHistogram(const Mat& target, Mat& face, const Mat& mask) {
    if (target.empty() || face.empty() || mask.empty()) return;
    const int tc = target.channels(), fc = face.channels();
    if (tc < 3 || fc < 3) return;
    std::array<std::array<double, 256>, 3> tHist{}, fHist{};
    long long count = 0;
    for (int y = 0; y < mask.rows(); ++y) {
        const uint8_t* m = mask.Row(y);
        const uint8_t* t = target.Row(y);
        const uint8_t* f = face.Row(y);
        for (int x = 0; x < mask.cols(); ++x) {
            if (!m[x]) continue;
            ++count;
            for (int c = 0; c < 3; ++c) {
                tHist[c][t[x * tc + c]] += 1;
                fHist[c][f[x * fc + c]] += 1;
            }
        }
    }
    // No masked pixel: nothing to match (and the cumulative sums would be divided by zero).
    if (count == 0) return;
    std::array<std::array<uint8_t, 256>, 3> lut{};
    for (int c = 0; c < 3; ++c) {
        for (int i = 1; i < 256; ++i) {
            tHist[c][i] += tHist[c][i - 1];
            fHist[c][i] += fHist[c][i - 1];
        }
        const double tLast = tHist[c][255], fLast = fHist[c][255];
        for (int i = 0; i < 256; ++i) {
            tHist[c][i] /= tLast;
            fHist[c][i] /= fLast;
        }
        // j is not reset for each i because cumulative shares never fall, so one pass through the
        // target's levels serves the whole table. If face level 90 has share 0.5 and the target
        // first reaches 0.5 at level 120, then 90 becomes 120.
        int j = 0;
        for (int i = 0; i < 256; ++i) {
            while (j < 256 && !(tHist[c][j] > fHist[c][i] || std::fabs(tHist[c][j] - fHist[c][i]) < 0.000001)) ++j;
            if (j == 256) break; // no match from here on: the rest stays 0
            lut[c][i] = static_cast<uint8_t>(j);
        }
    }
    for (int y = 0; y < mask.rows(); ++y) {
        const uint8_t* m = mask.Row(y);
        uint8_t* f = face.Row(y);
        for (int x = 0; x < mask.cols(); ++x)
            if (m[x])
                for (int c = 0; c < 3; ++c) f[x * fc + c] = lut[c][f[x * fc + c]];
    }
}

void FaceChanger::AlphaBlend_pixel(const Mat& face, Mat& target, const Mat& mask) {
    const int tc = target.channels(), fc = face.channels();
    const int rows = std::min({target.rows(), face.rows(), mask.rows()});
    const int cols = std::min({target.cols(), face.cols(), mask.cols()});
    // At most three channels are blended, so a fourth one in the target, such as alpha, keeps its
    // value.
    const int colourChannels = std::min({3, tc, fc});
    for (int y = 0; y < rows; ++y) {
        const uint8_t* m = mask.Row(y);
        const uint8_t* f = face.Row(y);
        uint8_t* t = target.Row(y);
        for (int x = 0; x < cols; ++x) {
            const int a = m[x];
            if (a == 0) continue;
            uint8_t* tp = t + x * tc;
            const uint8_t* fp = f + x * fc;
            // Copied directly because the shift below divides by 256: a face value of 200 at full
            // weight would come out as 199.
            if (a == 255) {
                for (int c = 0; c < colourChannels; ++c) tp[c] = fp[c];
                continue;
            }
            // Mixes by the mask value: with a at 128, a target of 100 and a face of 200 give
            // 38300, which shifts down to 149.
            for (int c = 0; c < colourChannels; ++c) tp[c] = static_cast<uint8_t>((tp[c] * (255 - a) + fp[c] * a) >> 8);
        }
    }
}

} // namespace vel
