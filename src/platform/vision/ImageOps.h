#pragma once
// Image operations for face work: texture and picture conversions, geometry, masks, filters
// and drawing. Points are truncated to whole pixels where they become polygons or boxes.
#include <span>
#include <string>
#include <vector>

#include "platform/math/Math.h"
#include "platform/vision/Mat.h"

namespace vel {

class Texture;

// A 2 × 3 affine transform: x' = m[0] x + m[1] y + m[2], y' = m[3] x + m[4] y + m[5].
struct Affine {
    double m[6] = {1, 0, 0, 0, 1, 0};
    Point2d Apply(Point2d p) const { return {m[0] * p.x + m[1] * p.y + m[2], m[3] * p.x + m[4] * p.y + m[5]}; }
};

namespace ImageOps {

// Textures keep their rows bottom-up, images top-down: both copies flip vertically.
// The image is made RGBA at the texture's size when it is not.
void TextureToMat(const Texture& texture, Mat& image);
// The texture must have the image's size; the image must be RGBA. False otherwise.
[[nodiscard]] bool MatToTexture(const Mat& image, Texture& texture);
// Reads a picture file (PNG, JPEG, BMP, ...) as RGBA; false with the reason.
[[nodiscard]] bool LoadImageFile(const std::string& path, Mat& image, std::string* error);
[[nodiscard]] bool SavePng(const Mat& image, const std::string& path);

// The bounding box of the points, truncated to whole pixels first.
PixelRect BoundingRect(std::span<const Point2d> points);
// The transform that maps src[i] onto dst[i]; the identity when the source points are collinear.
Affine GetAffineTransform(const Point2d src[3], const Point2d dst[3]);
// Nearest-neighbour warp of src into dst (made width × height of src's type when it is not);
// pixels that map outside src take `border`.
void WarpAffine(const Mat& src, Mat& dst, const Affine& transform, int width, int height, const Scalar& border);
void FillConvexPoly(Mat& image, std::span<const Point2d> points, const Scalar& value);
void BitwiseAnd(const Mat& a, const Mat& b, Mat& dst);
// One erosion with a width × height rectangle anchored at its centre; outside the image counts as 0.
void Erode(const Mat& src, Mat& dst, int width, int height);
// Mean over a width × height box; outside the image counts as 0.
void BoxBlur(const Mat& src, Mat& dst, int width, int height);
void Resize(const Mat& src, Mat& dst, int width, int height);

void DrawRectangle(Mat& image, const PixelRect& rect, const Scalar& color, int thickness);
void DrawCircle(Mat& image, Point2d centre, int radius, const Scalar& color, int thickness);
// The 68-point outline: jaw, brows, nose, eyes and lips, optionally with each point's number.
void DrawFaceLandmarks(Mat& image, std::span<const Vec2> points, const Scalar& color, int thickness,
                       bool drawIndexNumbers);

} // namespace ImageOps

} // namespace vel
