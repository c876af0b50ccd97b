#pragma once
// Textures (RGBA8 pixels kept on the CPU side), render targets and sprites, with a
// library of named ones: generated built-ins, PNG files from content/textures, and
// render textures created by name.
#include <memory>
#include <string>
#include <vector>

#include "platform/render/Color.h"
#include "platform/render/Gpu.h"

namespace vel {

enum class FilterMode { Point, Bilinear };
enum class WrapMode { Repeat, Clamp };

class Texture {
public:
    // Four channels (RGBA8), or one: a coverage mask (such as a font atlas), read as white with
    // that alpha.
    Texture(int width, int height, int channels = 4);
    virtual ~Texture() = default;

    int width() const { return width_; }
    int height() const { return height_; }
    int channels() const { return channels_; }
    // New size; every pixel starts white and opaque.
    void Resize(int w, int h);
    // Rows bottom-up like GL: (0,0) is the lower left pixel.
    std::vector<uint8_t>& pixels() { return pixels_; }
    const std::vector<uint8_t>& pixels() const { return pixels_; }
    void SetPixel(int x, int y, const Color& c);
    Color GetPixel(int x, int y) const;
    void Fill(const Color& c);
    // Marks the pixels changed; the renderer uploads them again.
    void Apply() { ++version_; }
    uint32_t version() const { return version_; }
    virtual bool isRenderTarget() const { return false; }
    // Whether every pixel of the block from (x0, y0) up to (x1, y1) is opaque white, so drawing
    // it is drawing its tint alone.
    bool IsOpaqueWhite(int x0, int y0, int x1, int y1) const;
    // Round pictures (dots, rings, knobs): a filtered sample outside the radii `inner` to
    // `outer` around the centre reads clear, and inside `core` plain opaque white. Radii in
    // halves of the width and height; a picture that is not round has 0, 2 and 0.
    struct Roundness {
        float inner = 0.f, outer = 2.f, core = 0.f;
    };
    Roundness roundness() const;

    std::string name;
    FilterMode filterMode = FilterMode::Bilinear;
    WrapMode wrapMode = WrapMode::Clamp;
    mutable GpuHandle gpu;

private:
    int width_, height_;
    int channels_ = 4;
    std::vector<uint8_t> pixels_;
    uint32_t version_ = 1;
    mutable Roundness roundness_;
    mutable uint32_t roundnessVersion_ = 0;
};

// A texture cameras render into (colour plus depth).
class RenderTexture : public Texture {
public:
    RenderTexture(int width, int height) : Texture(width, height) {}
    bool isRenderTarget() const override { return true; }
    void SetSize(int w, int h);
};

struct Sprite {
    std::string name;
    std::shared_ptr<Texture> texture;
    Vec4 uv{0, 0, 1, 1};     // x, y, width, height in texture fractions
    Vec4 border{0, 0, 0, 0}; // left, bottom, right, top in pixels, for sliced drawing
    Vec2 PixelSize() const;
};

namespace Textures {
// Built-ins: "white", "black", "checker", "circle" (soft round dot), "ring", "UISprite"
// (rounded box with a border for sliced drawing), "Knob"; else content/textures/NAME.png.
std::shared_ptr<Texture> Get(const std::string& name);
void Register(const std::string& name, std::shared_ptr<Texture> texture);
// A sprite over the whole texture of that name (sliced border set for the built-in boxes).
std::shared_ptr<Sprite> GetSprite(const std::string& name);
void RegisterSprite(const std::string& name, std::shared_ptr<Sprite> sprite);
// Created on first request; later requests return the same target.
std::shared_ptr<RenderTexture> GetRenderTexture(const std::string& name, int width = 256, int height = 256);
// Loads a PNG (or any stb_image format); null when the file cannot be read.
std::shared_ptr<Texture> LoadFile(const std::string& path);
// Forgets the built-in and file pictures (and their sprites) that nothing else holds any more,
// so their pixels and GPU copies go (the game calls it after a scene change: the menu's
// blueprints and mission pictures have no use in flight). A later request makes them again.
// Pictures registered by code stay, since nothing could make them again. Returns the bytes of
// pixels let go.
size_t ReleaseUnused();
} // namespace Textures

} // namespace vel
