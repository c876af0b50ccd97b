#pragma once
// Images for vision work: 8-bit pixels with 1, 3 or 4 channels, rows top-down (the origin is
// the top-left pixel, unlike textures). A view is a rectangle of another image that shares its
// pixels, so work on a view lands in the whole image. Copies are cheap handles; Clone copies
// the pixels.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace vel {

enum class MatType { Gray8 = 1, Rgb8 = 3, Rgba8 = 4 }; // the value is the channel count

// Whole pixels, origin at the top-left.
struct PixelRect {
    int x = 0, y = 0, width = 0, height = 0;

    bool empty() const { return width <= 0 || height <= 0; }
    int right() const { return x + width; }   // one past the last column
    int bottom() const { return y + height; } // one past the last row
    PixelRect Intersect(const PixelRect& o) const;
    // The smallest rectangle holding both (an empty one counts as nothing).
    PixelRect Union(const PixelRect& o) const;
    PixelRect Moved(int dx, int dy) const { return {x + dx, y + dy, width, height}; }
    bool operator==(const PixelRect&) const = default;
};

struct Point2d {
    double x = 0, y = 0;
    Point2d operator+(const Point2d& o) const { return {x + o.x, y + o.y}; }
    Point2d operator-(const Point2d& o) const { return {x - o.x, y - o.y}; }
    bool operator==(const Point2d&) const = default;
};

// Up to four channel values (red, green, blue, alpha for colour images; the first for grey).
struct Scalar {
    double v[4] = {0, 0, 0, 0};
    Scalar() = default;
    Scalar(double a, double b = 0, double c = 0, double d = 0) : v{a, b, c, d} {}
};

class Mat {
public:
    Mat();
    Mat(int rows, int cols, MatType type);
    Mat(int rows, int cols, MatType type, const Scalar& fill);
    ~Mat();
    Mat(const Mat&);
    Mat& operator=(const Mat&);
    Mat(Mat&&) noexcept;
    Mat& operator=(Mat&&) noexcept;

    int rows() const;
    int cols() const;
    int width() const { return cols(); }
    int height() const { return rows(); }
    MatType type() const { return type_; }
    int channels() const { return static_cast<int>(type_); }
    bool empty() const;
    bool SameShape(const Mat& o) const { return rows() == o.rows() && cols() == o.cols() && type_ == o.type_; }

    // Row pointers; rows of a view are `step()` bytes apart.
    uint8_t* Row(int y);
    const uint8_t* Row(int y) const;
    size_t step() const;
    uint8_t At(int x, int y, int channel = 0) const { return Row(y)[x * channels() + channel]; }

    // A view of the rectangle (clipped to the image); empty when nothing of it is inside.
    Mat View(const PixelRect& r) const;
    // Where this view lies in the image it was made from (the whole image for a plain one).
    PixelRect RegionInParent() const;
    int parentWidth() const;
    int parentHeight() const;

    Mat Clone() const;
    // Into dst, which is made this size and type when it is not (a view of the right size stays a view).
    void CopyTo(Mat& dst) const;
    // Only where mask (one channel, same size) is not 0.
    void CopyTo(Mat& dst, const Mat& mask) const;
    void SetTo(const Scalar& value);
    void SetTo(const Scalar& value, const Mat& mask);
    void Release();

    // All pixel bytes, row after row without padding.
    std::vector<uint8_t> GetBytes() const;
    // False when the size does not match rows × cols × channels.
    bool PutBytes(const std::vector<uint8_t>& bytes);

    struct Impl; // private to the vision sources
    Impl& impl() const { return *impl_; }

private:
    std::unique_ptr<Impl> impl_;
    MatType type_ = MatType::Rgba8;
};

} // namespace vel
