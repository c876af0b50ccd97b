// The image type and its operations on OpenCV (core and imgproc stay inside this file and
// the camera capture).
#include "platform/vision/ImageOps.h"

#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>

#include "platform/render/ScreenCapture.h"
#include "platform/render/Texture.h"
#include "platform/vision/MatImpl.h"

namespace vel {

// ---------------------------------------------------------------- rectangles

PixelRect PixelRect::Intersect(const PixelRect& o) const {
    // The overlap runs from the larger left and top to the smaller right and bottom: {0, 0, 10,
    // 10} with {8, 4, 10, 10} gives {8, 4, 2, 6}.
    int x0 = std::max(x, o.x), y0 = std::max(y, o.y);
    int x1 = std::min(right(), o.right()), y1 = std::min(bottom(), o.bottom());
    // Rectangles that only touch or lie apart get size 0, so empty() holds and no negative width
    // leaves here.
    if (x1 <= x0 || y1 <= y0) return {x0, y0, 0, 0};
    return {x0, y0, x1 - x0, y1 - y0};
}

PixelRect PixelRect::Union(const PixelRect& o) const {
    // An empty rectangle must drop out before the min and max, or its origin would stretch the
    // result.
    if (empty()) return o;
    if (o.empty()) return *this;
    int x0 = std::min(x, o.x), y0 = std::min(y, o.y);
    int x1 = std::max(right(), o.right()), y1 = std::max(bottom(), o.bottom());
    return {x0, y0, x1 - x0, y1 - y0};
}

// ---------------------------------------------------------------- Mat

Mat::Mat() : impl_(std::make_unique<Impl>()) {}
Mat::Mat(int rows, int cols, MatType type) : impl_(std::make_unique<Impl>()), type_(type) {
    // Negative sizes become 0. The new pixels are not initialised; the constructor with a fill
    // sets them.
    impl_->m.create(std::max(0, rows), std::max(0, cols), CvTypeOf(type));
}
Mat::Mat(int rows, int cols, MatType type, const Scalar& fill) : Mat(rows, cols, type) { SetTo(fill); }
Mat::~Mat() = default;
// Copying the cv::Mat copies its header and shares the counted pixel buffer, so writes through
// either Mat show in both.
Mat::Mat(const Mat& o) : impl_(std::make_unique<Impl>(*o.impl_)), type_(o.type_) {}
Mat& Mat::operator=(const Mat& o) {
    if (this != &o) {
        impl_->m = o.impl_->m;
        type_ = o.type_;
    }
    return *this;
}
// The source receives a fresh Impl rather than a null pointer, because the other methods
// dereference impl_ without a test. It is left as an empty image.
Mat::Mat(Mat&& o) noexcept : impl_(std::make_unique<Impl>()), type_(o.type_) { std::swap(impl_->m, o.impl_->m); }
Mat& Mat::operator=(Mat&& o) noexcept {
    if (this != &o) {
        impl_->m = std::move(o.impl_->m);
        o.impl_->m = cv::Mat();
        type_ = o.type_;
    }
    return *this;
}

int Mat::rows() const { return impl_->m.rows; }
int Mat::cols() const { return impl_->m.cols; }
bool Mat::empty() const { return impl_->m.empty(); }
uint8_t* Mat::Row(int y) { return impl_->m.ptr<uint8_t>(y); }
const uint8_t* Mat::Row(int y) const { return impl_->m.ptr<uint8_t>(y); }
size_t Mat::step() const { return impl_->m.step; }

Mat Mat::View(const PixelRect& r) const {
    // Clipping comes first because OpenCV raises an error for a region that reaches outside the
    // matrix. On a 100 × 100 image, {90, 90, 20, 20} becomes {90, 90, 10, 10}.
    PixelRect c = r.Intersect({0, 0, cols(), rows()});
    Mat v;
    v.type_ = type_;
    if (!c.empty()) v.impl_->m = impl_->m(cv::Rect(c.x, c.y, c.width, c.height));
    return v;
}

PixelRect Mat::RegionInParent() const {
    if (empty()) return {};
    cv::Size whole;
    cv::Point ofs;
    // locateROI measures against the whole allocation, so a view made from another view reports
    // its place in the outermost image.
    impl_->m.locateROI(whole, ofs);
    return {ofs.x, ofs.y, cols(), rows()};
}

int Mat::parentWidth() const {
    if (empty()) return 0;
    cv::Size whole;
    cv::Point ofs;
    impl_->m.locateROI(whole, ofs);
    return whole.width;
}

int Mat::parentHeight() const {
    if (empty()) return 0;
    cv::Size whole;
    cv::Point ofs;
    impl_->m.locateROI(whole, ofs);
    return whole.height;
}

Mat Mat::Clone() const {
    Mat c;
    c.type_ = type_;
    c.impl_->m = impl_->m.clone();
    return c;
}

void Mat::CopyTo(Mat& dst) const {
    // OpenCV keeps dst's buffer when size and type already match, so a matching view writes into
    // its parent; otherwise dst gets a new buffer and is detached from it.
    impl_->m.copyTo(dst.impl_->m);
    dst.type_ = type_;
}

void Mat::CopyTo(Mat& dst, const Mat& mask) const {
    if (dst.empty() || !dst.SameShape(*this)) {
        // A newly made dst starts at zero, so pixels the mask leaves out are 0. A dst that already
        // has the right shape keeps its old values there.
        dst = Mat(rows(), cols(), type_, Scalar());
    }
    impl_->m.copyTo(dst.impl_->m, mask.impl_->m);
}

void Mat::SetTo(const Scalar& value) {
    if (!empty()) impl_->m.setTo(ToCv(value));
}
void Mat::SetTo(const Scalar& value, const Mat& mask) {
    // OpenCV treats an empty mask as no mask, and then the whole image is set.
    if (!empty()) impl_->m.setTo(ToCv(value), mask.impl_->m);
}
void Mat::Release() { impl_->m.release(); }

std::vector<uint8_t> Mat::GetBytes() const {
    std::vector<uint8_t> out(static_cast<size_t>(rows()) * cols() * channels());
    const size_t row = static_cast<size_t>(cols()) * channels();
    // Rows are copied one at a time because a view's rows lie step() bytes apart, while the output
    // is packed: a view 2 RGB pixels wide gives 6 bytes per row.
    for (int y = 0; y < rows(); ++y) std::memcpy(&out[y * row], Row(y), row);
    return out;
}

bool Mat::PutBytes(const std::vector<uint8_t>& bytes) {
    const size_t row = static_cast<size_t>(cols()) * channels();
    // The exact size is checked before the first write, so a mismatch leaves the image unchanged.
    if (bytes.size() != row * rows()) return false;
    for (int y = 0; y < rows(); ++y) std::memcpy(Row(y), &bytes[y * row], row);
    return true;
}

// ---------------------------------------------------------------- conversions

namespace ImageOps {

void TextureToMat(const Texture& texture, Mat& image) {
    const int w = texture.width(), h = texture.height();
    // An image that already fits is written in place, so other handles and views on its pixels see
    // the new picture too.
    if (image.empty() || image.cols() != w || image.rows() != h || image.type() != MatType::Rgba8)
        image = Mat(h, w, MatType::Rgba8);
    const size_t row = static_cast<size_t>(w) * 4;
    const uint8_t* src = texture.pixels().data();
    // Row y comes from texture row h - 1 - y to turn bottom-up into top-down: with h = 4, image
    // row 0 reads texture row 3.
    for (int y = 0; y < h; ++y) std::memcpy(image.Row(y), src + static_cast<size_t>(h - 1 - y) * row, row);
}

bool MatToTexture(const Mat& image, Texture& texture) {
    const int w = image.cols(), h = image.rows();
    if (image.type() != MatType::Rgba8 || texture.width() != w || texture.height() != h) return false;
    const size_t row = static_cast<size_t>(w) * 4;
    uint8_t* dst = texture.pixels().data();
    for (int y = 0; y < h; ++y) std::memcpy(dst + static_cast<size_t>(h - 1 - y) * row, image.Row(y), row);
    // Apply comes after the loop, when all rows have been written to the texture's pixels.
    texture.Apply();
    return true;
}

bool LoadImageFile(const std::string& path, Mat& image, std::string* error) {
    auto texture = Textures::LoadFile(path);
    if (!texture) {
        if (error) *error = "cannot read the picture " + path;
        return false;
    }
    TextureToMat(*texture, image);
    return true;
}

bool SavePng(const Mat& image, const std::string& path) {
    Mat rgba = image;
    if (image.type() != MatType::Rgba8) {
        // rgba shares the caller's pixels until here. Giving it a new buffer keeps the conversion
        // from altering the source; grey and RGB sources get an alpha of 255.
        rgba = Mat(image.rows(), image.cols(), MatType::Rgba8);
        cv::cvtColor(image.impl().m, rgba.impl().m, image.type() == MatType::Gray8 ? cv::COLOR_GRAY2RGBA : cv::COLOR_RGB2RGBA);
    }
    Picture p;
    p.width = rgba.cols();
    p.height = rgba.rows();
    p.rgba = rgba.GetBytes();
    return ScreenCapture::SavePng(p, path);
}

// ---------------------------------------------------------------- geometry

namespace {
std::vector<cv::Point> WholePixels(std::span<const Point2d> points) {
    std::vector<cv::Point> out;
    out.reserve(points.size());
    // The cast cuts toward zero and does not round: 3.9 becomes 3 and -0.5 becomes 0.
    for (const Point2d& p : points) out.emplace_back(static_cast<int>(p.x), static_cast<int>(p.y));
    return out;
}
} // namespace

PixelRect BoundingRect(std::span<const Point2d> points) {
    if (points.empty()) return {};
    // OpenCV counts both end pixels for whole points: (2, 3) and (5, 7) give {2, 3, 4, 5}, and a
    // single point gives a 1 × 1 box.
    cv::Rect r = cv::boundingRect(WholePixels(points));
    return {r.x, r.y, r.width, r.height};
}

Affine GetAffineTransform(const Point2d src[3], const Point2d dst[3]) {
    // Solve [x y 1] rows for both output coordinates (Cramer's rule, in doubles).
    const double x0 = src[0].x, y0 = src[0].y, x1 = src[1].x, y1 = src[1].y, x2 = src[2].x, y2 = src[2].y;
    // The determinant is twice the signed area of the source triangle, so it vanishes when the
    // points are collinear. The test below then returns the default identity instead of dividing
    // by almost zero.
    const double det = x0 * (y1 - y2) - y0 * (x1 - x2) + (x1 * y2 - x2 * y1);
    Affine a;
    if (std::fabs(det) < 1e-12) return a;
    // Each call finds the three coefficients of one output coordinate. For src (0,0), (1,0), (0,1)
    // and dst (5,7), (7,7), (5,10), det is 1, the x call gives 2, 0, 5 and the y call gives 0, 3,
    // 7: x' = 2x + 5, y' = 3y + 7.
    auto solve = [&](double u0, double u1, double u2, double* out) {
        out[0] = (u0 * (y1 - y2) - y0 * (u1 - u2) + (u1 * y2 - u2 * y1)) / det;
        out[1] = (x0 * (u1 - u2) - u0 * (x1 - x2) + (x1 * u2 - x2 * u1)) / det;
        out[2] = (x0 * (y1 * u2 - y2 * u1) - y0 * (x1 * u2 - x2 * u1) + u0 * (x1 * y2 - x2 * y1)) / det;
    };
    solve(dst[0].x, dst[1].x, dst[2].x, &a.m[0]);
    solve(dst[0].y, dst[1].y, dst[2].y, &a.m[3]);
    return a;
}

void WarpAffine(const Mat& src, Mat& dst, const Affine& t, int width, int height, const Scalar& border) {
    if (dst.empty() || dst.cols() != width || dst.rows() != height || dst.type() != src.type())
        dst = Mat(height, width, src.type());
    // This matrix wraps t.m without copying it, so t must outlive the warp. The cast is needed
    // because the constructor takes a non-const pointer; the warp only reads it.
    cv::Mat m(2, 3, CV_64F, const_cast<double*>(t.m));
    // t maps src to dst, and OpenCV inverts it to look up each output pixel. Nearest-neighbour
    // sampling blends nothing, so a mask of 0 and 255 stays one if the border value is also 0 or
    // 255.
    cv::warpAffine(src.impl().m, dst.impl().m, m, cv::Size(width, height), cv::INTER_NEAREST, cv::BORDER_CONSTANT,
                   ToCv(border));
}

void FillConvexPoly(Mat& image, std::span<const Point2d> points, const Scalar& value) {
    if (image.empty() || points.size() < 3) return;
    auto pts = WholePixels(points);
    cv::fillConvexPoly(image.impl().m, pts, ToCv(value));
}

void BitwiseAnd(const Mat& a, const Mat& b, Mat& dst) {
    if (dst.empty() || !dst.SameShape(a)) dst = Mat(a.rows(), a.cols(), a.type());
    // a and b need the same size and type; dst follows a.
    cv::bitwise_and(a.impl().m, b.impl().m, dst.impl().m);
}

// Views are filtered on their own: pixels of the parent beyond a view's edge are not read.
void Erode(const Mat& src, Mat& dst, int width, int height) {
    if (src.empty()) return;
    if (dst.empty() || !dst.SameShape(src)) dst = Mat(src.rows(), src.cols(), src.type());
    // Sizes below 1 are raised to 1, and a 1 × 1 kernel leaves the pixels as they were.
    cv::Mat kernel = cv::getStructuringElement(cv::MORPH_RECT, cv::Size(std::max(1, width), std::max(1, height)));
    // The border value 0 has to be given, since OpenCV's default for erosion leaves the edges
    // alone. With a 3 × 3 kernel the outermost ring of pixels becomes 0.
    cv::erode(src.impl().m, dst.impl().m, kernel, cv::Point(-1, -1), 1, cv::BORDER_CONSTANT | cv::BORDER_ISOLATED,
              cv::Scalar::all(0));
}

void BoxBlur(const Mat& src, Mat& dst, int width, int height) {
    if (src.empty()) return;
    if (dst.empty() || !dst.SameShape(src)) dst = Mat(src.rows(), src.cols(), src.type());
    // The divisor stays the full box size at the edges, so they darken: in an even image of 90, a
    // 3 × 3 box gives 90 × 4 / 9 = 40 in a corner.
    cv::blur(src.impl().m, dst.impl().m, cv::Size(std::max(1, width), std::max(1, height)), cv::Point(-1, -1),
             cv::BORDER_CONSTANT | cv::BORDER_ISOLATED);
}

void Resize(const Mat& src, Mat& dst, int width, int height) {
    if (src.empty() || width <= 0 || height <= 0) return;
    if (dst.empty() || dst.cols() != width || dst.rows() != height || dst.type() != src.type())
        dst = Mat(height, width, src.type());
    // Width alone decides the filter: area averaging limits aliasing when the picture narrows, and
    // linear interpolation serves equal or larger widths.
    bool shrink = width < src.cols();
    cv::resize(src.impl().m, dst.impl().m, cv::Size(width, height), 0, 0, shrink ? cv::INTER_AREA : cv::INTER_LINEAR);
}

// ---------------------------------------------------------------- drawing

void DrawRectangle(Mat& image, const PixelRect& r, const Scalar& color, int thickness) {
    if (image.empty()) return;
    // The outline stays inside the rectangle: {2, 2, 4, 4} reaches column and row 5 when the line
    // is 1 thick. A negative thickness fills it.
    cv::rectangle(image.impl().m, cv::Rect(r.x, r.y, r.width, r.height), ToCv(color), thickness);
}

void DrawCircle(Mat& image, Point2d c, int radius, const Scalar& color, int thickness) {
    if (image.empty()) return;
    cv::circle(image.impl().m, cv::Point(static_cast<int>(c.x), static_cast<int>(c.y)), radius, ToCv(color), thickness);
}

void DrawFaceLandmarks(Mat& image, std::span<const Vec2> points, const Scalar& color, int thickness,
                       bool drawIndexNumbers) {
    // The run table below indexes points up to 67, so any other count draws nothing.
    if (image.empty() || points.size() != 68) return;
    cv::Mat& m = image.impl().m;
    auto at = [&](int i) { return cv::Point(static_cast<int>(points[i].x), static_cast<int>(points[i].y)); };
    // Jaw, brows, nose bridge, nose base, eyes, outer and inner lips; the last four close.
    struct Run {
        int first, last;
        bool closed;
    };
    // The nose base starts at point 30, where the bridge ends, and closes back to it. Five of the
    // nine runs are loops.
    static const Run runs[] = {{0, 16, false},  {17, 21, false}, {22, 26, false}, {27, 30, false}, {30, 35, true},
                               {36, 41, true},  {42, 47, true},  {48, 59, true},  {60, 67, true}};
    for (const Run& r : runs) {
        // Each step joins a point to its successor, so the loop stops before last: 27 to 30 gives
        // three lines.
        for (int i = r.first; i < r.last; ++i) cv::line(m, at(i), at(i + 1), ToCv(color), thickness);
        if (r.closed) cv::line(m, at(r.last), at(r.first), ToCv(color), thickness);
    }
    if (drawIndexNumbers)
        for (int i = 0; i < 68; ++i)
            cv::putText(m, std::to_string(i), at(i), cv::FONT_HERSHEY_SIMPLEX, 0.3, ToCv(color), 1);
}

} // namespace ImageOps

} // namespace vel
