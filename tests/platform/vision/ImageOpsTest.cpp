// Image operations: the texture flip, views, geometry and the mask filters.
#include <gtest/gtest.h>

#include "platform/render/Texture.h"
#include "platform/vision/ImageOps.h"

namespace vel {
namespace {

TEST(ImageOps, TexturesAndImagesAreFlippedVerticallyBothWays) {
    // A texture's first row is its bottom; an image's first row is its top.
    Texture tex(3, 2);
    tex.SetPixel(0, 0, Color(1, 0, 0, 1)); // lower left: red
    tex.SetPixel(2, 1, Color(0, 0, 1, 1)); // upper right: blue
    Mat image;
    ImageOps::TextureToMat(tex, image);
    ASSERT_EQ(image.rows(), 2);
    ASSERT_EQ(image.cols(), 3);
    ASSERT_EQ(image.type(), MatType::Rgba8);
    // At takes column, row and channel, so this is the red byte of the lower left pixel.
    EXPECT_EQ(image.At(0, 1, 0), 255) << "red is in the image's bottom row";
    EXPECT_EQ(image.At(2, 0, 2), 255) << "blue is in the image's top row";
    // The texture byte index is (row * width + column) * 4, here 12, the start of the texture's
    // upper row, which is the image's row 0.
    EXPECT_EQ(image.At(0, 0, 0), tex.pixels()[(1 * 3 + 0) * 4]);

    // Changing one byte shows that the copy back really carries the image's data and not what the
    // texture held before.
    image.Row(0)[0] = 77; // top-left red channel
    Texture back(3, 2);
    uint32_t before = back.version();
    ASSERT_TRUE(ImageOps::MatToTexture(image, back));
    EXPECT_EQ(back.pixels()[(1 * 3 + 0) * 4], 77) << "the image's top row is the texture's last";
    EXPECT_EQ(back.GetPixel(0, 0), tex.GetPixel(0, 0));
    EXPECT_EQ(back.GetPixel(2, 1), tex.GetPixel(2, 1));
    EXPECT_NE(back.version(), before) << "the texture is marked for upload";
    // The image is 3 by 2, so a 2 by 2 texture is refused instead of being resized.
    Texture wrongSize(2, 2);
    EXPECT_FALSE(ImageOps::MatToTexture(image, wrongSize));
}

TEST(ImageOps, ViewsShareThePixelsAndKnowWhereTheyLie) {
    Mat whole(10, 20, MatType::Gray8, Scalar(0));
    // The rectangle is x, y, width, height, so the view covers columns 5 to 10 and rows 2 to 5.
    // The checks below probe its first and last pixel and the neighbours just outside.
    Mat view = whole.View({5, 2, 6, 4});
    EXPECT_EQ(view.RegionInParent(), (PixelRect{5, 2, 6, 4}));
    EXPECT_EQ(view.parentWidth(), 20);
    view.SetTo(Scalar(9));
    EXPECT_EQ(whole.At(5, 2), 9);
    EXPECT_EQ(whole.At(10, 5), 9);
    EXPECT_EQ(whole.At(11, 5), 0);
    EXPECT_EQ(whole.At(4, 2), 0);
    // A rectangle partly outside is clipped; one wholly outside gives nothing.
    EXPECT_EQ(whole.View({15, 8, 10, 10}).RegionInParent(), (PixelRect{15, 8, 5, 2}));
    EXPECT_TRUE(whole.View({30, 0, 5, 5}).empty());
    std::vector<uint8_t> bytes = view.GetBytes();
    // 6 * 4 = 24 bytes: the rows are packed together, without the rest of the parent's 20-pixel
    // rows. PutBytes wants that same amount and refuses three bytes.
    ASSERT_EQ(bytes.size(), 24u);
    EXPECT_EQ(bytes[0], 9);
    EXPECT_FALSE(view.PutBytes({1, 2, 3}));
}

TEST(ImageOps, GeometryTruncatesToWholePixels) {
    std::vector<Point2d> pts{{1.9, 2.9}, {10.2, 4.5}, {5.5, 8.99}};
    // The corners are truncated first and both end pixels count: x runs from 1 to 10, giving width
    // 10, and y from 2 to 8, giving height 7.
    EXPECT_EQ(ImageOps::BoundingRect(pts), (PixelRect{1, 2, 10, 7}));
    EXPECT_EQ(PixelRect({0, 0, 4, 4}).Union({6, 1, 2, 2}), (PixelRect{0, 0, 8, 4}));
    EXPECT_TRUE(PixelRect({0, 0, 4, 4}).Intersect({5, 5, 2, 2}).empty());

    Point2d src[3] = {{0, 0}, {10, 0}, {0, 10}};
    // The transform works out as x' = 5 - 2y and y' = 5 + 2x, so (10, 0) lands on (5, 25).
    Point2d dst[3] = {{5, 5}, {5, 25}, {-15, 5}}; // turned 90 degrees, doubled, moved
    Affine a = ImageOps::GetAffineTransform(src, dst);
    for (int i = 0; i < 3; ++i) {
        EXPECT_NEAR(a.Apply(src[i]).x, dst[i].x, 1e-9);
        EXPECT_NEAR(a.Apply(src[i]).y, dst[i].y, 1e-9);
    }
    // Points on one line do not determine a transform, as the equations have no single solution.
    Point2d line[3] = {{0, 0}, {1, 1}, {2, 2}};
    Affine same = ImageOps::GetAffineTransform(line, dst);
    EXPECT_EQ(same.Apply({3, 4}), (Point2d{3, 4})) << "collinear points give the identity";
}

TEST(ImageOps, WarpFillsOutsideWithTheBorderAndFiltersTreatTheEdgeAsZero) {
    Mat src(8, 8, MatType::Rgba8, Scalar(200, 100, 50, 255));
    Affine shift;
    // The matrix maps source to destination: column 3 would come from column -1, outside the
    // picture, and column 5 comes from column 1.
    shift.m[2] = 4; // four pixels to the right
    Mat dst;
    ImageOps::WarpAffine(src, dst, shift, 8, 8, Scalar(0, 0, 0, 0));
    EXPECT_EQ(dst.At(3, 3, 0), 0) << "pixels that come from outside take the border";
    EXPECT_EQ(dst.At(3, 3, 3), 0);
    EXPECT_EQ(dst.At(5, 3, 0), 200);

    Mat mask(9, 9, MatType::Gray8, Scalar(255));
    // Source and destination are the same image, so the filter must not read pixels it has already
    // overwritten.
    ImageOps::Erode(mask, mask, 3, 3);
    EXPECT_EQ(mask.At(0, 4), 0) << "the edge erodes against the zero border";
    EXPECT_EQ(mask.At(4, 4), 255);
    ImageOps::BoxBlur(mask, mask, 3, 3);
    EXPECT_EQ(mask.At(4, 4), 255);
    // Erosion left a ring of zeros one pixel wide. The window around (1, 4) holds three of them
    // and six 255s, about 170 on average, while the one around (4, 4) is still all 255.
    EXPECT_LT(mask.At(1, 4), 255);
    EXPECT_GT(mask.At(1, 4), 0);

    // A view is filtered on its own: its parent's pixels beyond the edge do not count.
    Mat whole(9, 9, MatType::Gray8, Scalar(255));
    Mat inner = whole.View({2, 2, 5, 5});
    ImageOps::Erode(inner, inner, 3, 3);
    // Column 2 is the view's left edge, so its outer neighbour counts as zero although the parent
    // holds 255 there. Column 1 lies outside the view and stays untouched.
    EXPECT_EQ(whole.At(2, 4), 0);
    EXPECT_EQ(whole.At(1, 4), 255);

    Mat poly(10, 10, MatType::Gray8, Scalar(0));
    // The corner at 7.9 reaches pixel 7 but not pixel 8; rounding would have filled (8, 8) too.
    std::vector<Point2d> square{{2, 2}, {7.9, 2}, {7.9, 7.9}, {2, 7.9}};
    ImageOps::FillConvexPoly(poly, square, Scalar(128));
    EXPECT_EQ(poly.At(5, 5), 128);
    EXPECT_EQ(poly.At(7, 7), 128);
    EXPECT_EQ(poly.At(8, 8), 0);
    Mat other(10, 10, MatType::Gray8, Scalar(0));
    other.View({0, 0, 5, 10}).SetTo(Scalar(255));
    Mat both;
    ImageOps::BitwiseAnd(poly, other, both);
    EXPECT_EQ(both.At(3, 3), 128);
    EXPECT_EQ(both.At(6, 3), 0);
}

} // namespace
} // namespace vel
