// The face detector and landmark model on dlib (its headers stay inside this file).
#include "platform/vision/FaceLandmarkDetector.h"

#include <dlib/image_processing.h>
#include <dlib/image_processing/frontal_face_detector.h>
#include <dlib/image_transforms/interpolation.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

#include "platform/vision/ImageOps.h"

namespace vel {

// SetImage fills image once, and both Detect and DetectLandmark work on it, so their coordinates
// refer to the same picture.
struct FaceLandmarkDetector::Impl {
    dlib::frontal_face_detector detector = dlib::get_frontal_face_detector();
    dlib::shape_predictor model;
    bool loaded = false;
    dlib::array2d<dlib::rgb_pixel> image;
};

FaceLandmarkDetector::FaceLandmarkDetector() : impl_(std::make_unique<Impl>()) {}
FaceLandmarkDetector::~FaceLandmarkDetector() = default;

bool FaceLandmarkDetector::LoadModel(const std::string& path, std::string* error) {
    auto fail = [&](const std::string& why) {
        if (error) *error = why;
        impl_->loaded = false;
        return false;
    };
    std::error_code ec;
    if (!std::filesystem::is_regular_file(path, ec)) return fail("no landmark model at " + path);
    try {
        std::ifstream in(path, std::ios::binary);
        // Read into a local first, so a file that throws or has the wrong landmark count never
        // replaces the model in use, though loaded turns false either way.
        dlib::shape_predictor model;
        dlib::deserialize(model, in);
        if (model.num_parts() != kLandmarkCount)
            return fail(path + " has " + std::to_string(model.num_parts()) + " landmarks, not " +
                        std::to_string(kLandmarkCount));
        impl_->model = std::move(model);
    } catch (const std::exception& e) {
        return fail(path + " is not a landmark model (" + e.what() + ")");
    }
    impl_->loaded = true;
    return true;
}

bool FaceLandmarkDetector::isLoaded() const { return impl_->loaded; }

// Copies the pixels, so the caller may change its Mat afterwards. It needs one channel or at least
// three in RGB order: grey 90 becomes (90, 90, 90), and a fourth channel is dropped.
void FaceLandmarkDetector::SetImage(const Mat& image) {
    auto& img = impl_->image;
    img.set_size(image.rows(), image.cols());
    const int ch = image.channels();
    for (int y = 0; y < image.rows(); ++y) {
        const uint8_t* row = image.Row(y);
        for (int x = 0; x < image.cols(); ++x) {
            const uint8_t* p = row + x * ch;
            img[y][x] = ch == 1 ? dlib::rgb_pixel(p[0], p[0], p[0]) : dlib::rgb_pixel(p[0], p[1], p[2]);
        }
    }
}

// Works without a landmark model; an image must have been set, or the result is empty.
std::vector<FaceRect> FaceLandmarkDetector::Detect() {
    std::vector<FaceRect> out;
    const auto& full = impl_->image;
    if (full.size() == 0) return out;
    double scale = 1.0;
    dlib::array2d<dlib::rgb_pixel> work;
    const dlib::array2d<dlib::rgb_pixel>* img = &full;
    // Wide images are shrunk to save time: 1280 by 720 with a limit of 640 gives scale 0.5 and 360
    // rows. At least one row is kept.
    if (settings.maxDetectWidth > 0 && full.nc() > settings.maxDetectWidth) {
        scale = static_cast<double>(settings.maxDetectWidth) / full.nc();
        work.set_size(std::max(1L, static_cast<long>(full.nr() * scale)), settings.maxDetectWidth);
        dlib::resize_image(full, work);
        img = &work;
    }
    dlib::array2d<dlib::rgb_pixel> up;
    // Each round doubles the size to find smaller faces. The swap moves the result into work, so
    // the next round reads one buffer and writes the other.
    for (int i = 0; i < settings.upsample; ++i) {
        dlib::pyramid_up(*img, up, dlib::pyramid_down<2>());
        dlib::swap(up, work);
        img = &work;
        scale *= 2.0;
    }
    std::vector<dlib::rect_detection> found;
    impl_->detector(*img, found, 0.0);
    // The surest face comes first, so a caller wanting one can take the front; equal ones keep
    // their order.
    std::stable_sort(found.begin(), found.end(),
                     [](const dlib::rect_detection& a, const dlib::rect_detection& b) {
                         return a.detection_confidence > b.detection_confidence;
                     });
    for (const auto& d : found) {
        const auto& r = d.rect;
        // Dividing by scale leads back to the image that was set: at 0.5, a left edge of 100
        // becomes 200.
        out.push_back({static_cast<float>(r.left() / scale), static_cast<float>(r.top() / scale),
                       static_cast<float>(r.width() / scale), static_cast<float>(r.height() / scale)});
    }
    return out;
}

std::vector<Vec2> FaceLandmarkDetector::DetectLandmark(const FaceRect& rect) {
    std::vector<Vec2> out;
    if (!impl_->loaded || impl_->image.size() == 0) return out;
    // dlib rectangles include their last pixel, hence the - 1: x 10 with width 20 spans 10 to 29.
    dlib::rectangle r(static_cast<long>(std::lround(rect.x)), static_cast<long>(std::lround(rect.y)),
                      static_cast<long>(std::lround(rect.x + rect.width)) - 1,
                      static_cast<long>(std::lround(rect.y + rect.height)) - 1);
    dlib::full_object_detection shape = impl_->model(impl_->image, r);
    out.reserve(shape.num_parts());
    for (unsigned long i = 0; i < shape.num_parts(); ++i)
        out.emplace_back(static_cast<float>(shape.part(i).x()), static_cast<float>(shape.part(i).y()));
    return out;
}

// Frees the image and model but keeps the face detector; landmarks need LoadModel and SetImage
// again.
void FaceLandmarkDetector::Dispose() {
    impl_->image.clear();
    impl_->model = dlib::shape_predictor();
    impl_->loaded = false;
}

} // namespace vel
