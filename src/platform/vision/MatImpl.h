#pragma once
// Private to the vision sources: the OpenCV matrix behind a Mat.
#include <opencv2/core.hpp>

#include "platform/vision/Mat.h"

namespace vel {

struct Mat::Impl {
    cv::Mat m;
};

inline int CvTypeOf(MatType t) {
    switch (t) {
    case MatType::Gray8: return CV_8UC1;
    case MatType::Rgb8: return CV_8UC3;
    case MatType::Rgba8: return CV_8UC4;
    }
    return CV_8UC4;
}

inline cv::Scalar ToCv(const Scalar& s) { return cv::Scalar(s.v[0], s.v[1], s.v[2], s.v[3]); }

} // namespace vel
