/*
 * Keeps texture pixels on the CPU and a process-wide library of named textures and sprites.
 * Writing pixels and announcing them are separate steps: the version counter tells the renderer to
 * upload again and makes cached results such as the roundness stale. A lookup by name tries the
 * library, then the built-in generators, then a PNG file, and sprites get their texture the same
 * way. The library notes which entries it made itself, and only those may be dropped when nothing
 * else holds them.
 */
#include "platform/render/Texture.h"

#include <stb_image.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <map>
#include <set>
#include <mutex>

#include "platform/core/Engine.h"
#include "platform/core/Log.h"

namespace vel {

// Any channel count but 1 becomes 4. channels_ has to be set before Resize, which sizes the buffer
// by it.
Texture::Texture(int width, int height, int channels) : channels_(channels == 1 ? 1 : 4) { Resize(width, height); }

void Texture::Resize(int w, int h) {
    // At least one pixel each way, so the buffer is never empty and the clamp in GetPixel has a
    // valid range.
    width_ = std::max(1, w);
    height_ = std::max(1, h);
    pixels_.assign(static_cast<size_t>(width_) * height_ * channels_, 255);
    ++version_;
}

// Writes outside the picture are ignored. The version is left alone, so a batch of writes needs
// one Apply at the end. A one-channel texture keeps only the alpha.
void Texture::SetPixel(int x, int y, const Color& c) {
    if (x < 0 || y < 0 || x >= width_ || y >= height_) return;
    Color32 b = ToColor32(c);
    if (channels_ == 1) {
        pixels_[static_cast<size_t>(y) * width_ + x] = b.a;
        return;
    }
    uint8_t* p = &pixels_[(static_cast<size_t>(y) * width_ + x) * 4];
    p[0] = b.r;
    p[1] = b.g;
    p[2] = b.b;
    p[3] = b.a;
}

Color Texture::GetPixel(int x, int y) const {
    // Unlike SetPixel, a position outside is moved to the nearest edge pixel.
    x = std::clamp(x, 0, width_ - 1);
    y = std::clamp(y, 0, height_ - 1);
    if (channels_ == 1) return ToColor({255, 255, 255, pixels_[static_cast<size_t>(y) * width_ + x]});
    const uint8_t* p = &pixels_[(static_cast<size_t>(y) * width_ + x) * 4];
    return ToColor({p[0], p[1], p[2], p[3]});
}

void Texture::Fill(const Color& c) {
    Color32 b = ToColor32(c);
    if (channels_ == 1) {
        std::fill(pixels_.begin(), pixels_.end(), b.a);
        Apply();
        return;
    }
    for (size_t i = 0; i < pixels_.size(); i += 4) {
        pixels_[i] = b.r;
        pixels_[i + 1] = b.g;
        pixels_[i + 2] = b.b;
        pixels_[i + 3] = b.a;
    }
    Apply();
}

bool Texture::IsOpaqueWhite(int x0, int y0, int x1, int y1) const {
    if (isRenderTarget()) return false;
    // The block is clipped to the picture and excludes x1 and y1. If nothing remains, the answer
    // is false.
    x0 = std::max(x0, 0), y0 = std::max(y0, 0), x1 = std::min(x1, width_), y1 = std::min(y1, height_);
    if (x1 <= x0 || y1 <= y0) return false;
    const size_t n = static_cast<size_t>(x1 - x0) * channels_;
    for (int y = y0; y < y1; ++y) {
        const uint8_t* row = &pixels_[(static_cast<size_t>(y) * width_ + x0) * channels_];
        if (std::any_of(row, row + n, [](uint8_t v) { return v != 255; })) return false;
    }
    return true;
}

Texture::Roundness Texture::roundness() const {
    if (roundnessVersion_ == version_) return roundness_;
    // Stored before the scan so that the early returns are cached too. It starts at 0 and version_
    // at 1, so the first call does the work.
    roundnessVersion_ = version_;
    roundness_ = {};
    // Large pictures are not worth the scan.
    if (isRenderTarget() || static_cast<size_t>(width_) * height_ > 256u * 256u) return roundness_;
    // Distances reach at most about 1.41, at the corners, so 2 means "none found". If every texel
    // is clear, lo stays above hi and the defaults are returned.
    float lo = 2.f, hi = 0.f, notWhite = 2.f;
    for (int y = 0; y < height_; ++y)
        for (int x = 0; x < width_; ++x) {
            const size_t i = static_cast<size_t>(y) * width_ + x;
            const float dx = (x + 0.5f) / width_ * 2.f - 1.f, dy = (y + 0.5f) / height_ * 2.f - 1.f;
            const float d = std::sqrt(dx * dx + dy * dy);
            const uint8_t* p = &pixels_[i * channels_];
            if (std::any_of(p, p + channels_, [](uint8_t v) { return v != 255; })) notWhite = std::min(notWhite, d);
            if (p[channels_ - 1] == 0) continue;
            lo = std::min(lo, d);
            hi = std::max(hi, d);
        }
    if (hi < lo) return roundness_;
    // A filtered sample reads the texels around it, up to one texel away on each axis.
    const float reach = std::sqrt(4.f / (width_ * width_) + 4.f / (height_ * height_));
    // With no texel other than opaque white, the core is the whole square.
    roundness_ = {std::max(0.f, lo - reach), hi + reach, notWhite >= 2.f ? 2.f : std::max(0.f, notWhite - reach)};
    return roundness_;
}

void RenderTexture::SetSize(int w, int h) {
    // An unchanged size keeps the pixels and the version, so asking again for the same size costs
    // nothing.
    if (w == width() && h == height()) return;
    Resize(w, h);
}

Vec2 Sprite::PixelSize() const {
    if (!texture) return Vec2(0.f);
    return Vec2(texture->width() * uv.z, texture->height() * uv.w);
}

namespace Textures {
namespace {
// Recursive because GetSprite calls Get while already holding it.
std::recursive_mutex gMutex;
std::map<std::string, std::shared_ptr<Texture>>& Lib() {
    static std::map<std::string, std::shared_ptr<Texture>> m;
    return m;
}
std::map<std::string, std::shared_ptr<Sprite>>& Sprites() {
    static std::map<std::string, std::shared_ptr<Sprite>> m;
    return m;
}
// The cached textures and sprites Get and GetSprite made themselves, which they can make again.
std::set<std::string>& Remakeable() {
    static std::set<std::string> s;
    return s;
}
std::set<std::string>& RemakeableSprites() {
    static std::set<std::string> s;
    return s;
}

// A box with rounded corners of radius r; alpha falls off over one pixel at the edge.
std::shared_ptr<Texture> RoundedBox(int size, float r, bool outlineOnly) {
    auto t = std::make_shared<Texture>(size, size);
    for (int y = 0; y < size; ++y)
        for (int x = 0; x < size; ++x) {
            float px = x + 0.5f, py = y + 0.5f;
            // Distance to the inner box that is r smaller on each side. For size 32 and r 6, a
            // pixel centre at 0.5 halfway up a side gives dx = 5.5 and d = -0.5, so alpha 1; the
            // corner pixel gives d of about 1.8, so alpha 0.
            float dx = std::max({r - px, px - (size - r), 0.f});
            float dy = std::max({r - py, py - (size - r), 0.f});
            float d = std::sqrt(dx * dx + dy * dy) - r; // < 0 inside
            float a = Mathf::Clamp01(0.5f - d);
            // Clears everything deeper than 3.5 pixels, which leaves a line three pixels wide
            // along the straight sides.
            if (outlineOnly) a *= Mathf::Clamp01(d + 3.5f);
            t->SetPixel(x, y, Color(1, 1, 1, a));
        }
    t->Apply();
    return t;
}

std::shared_ptr<Texture> Generate(const std::string& name) {
    if (name == "white" || name == "black") {
        auto t = std::make_shared<Texture>(4, 4);
        t->Fill(name == "white" ? Colors::White() : Colors::Black());
        return t;
    }
    if (name == "checker") {
        auto t = std::make_shared<Texture>(64, 64);
        t->filterMode = FilterMode::Point;
        t->wrapMode = WrapMode::Repeat;
        for (int y = 0; y < 64; ++y)
            for (int x = 0; x < 64; ++x)
                t->SetPixel(x, y, ((x / 8 + y / 8) & 1) ? Color(0.8f, 0.8f, 0.8f, 1) : Color(0.4f, 0.4f, 0.4f, 1));
        t->Apply();
        return t;
    }
    if (name == "circle" || name == "ring" || name == "Knob") {
        const int n = 64;
        auto t = std::make_shared<Texture>(n, n);
        for (int y = 0; y < n; ++y)
            for (int x = 0; x < n; ++x) {
                float dx = (x + 0.5f) / n * 2 - 1, dy = (y + 0.5f) / n * 2 - 1;
                float d = std::sqrt(dx * dx + dy * dy);
                float a;
                // The circle fades with the square of the distance to the rim (0.25 at d = 0.5).
                // The ring peaks at 0.85 and is gone 1/12 either side. The knob is solid up to one
                // texel from its rim.
                if (name == "circle") a = Mathf::Clamp01(1.f - d) * Mathf::Clamp01(1.f - d) ;
                else if (name == "ring") a = Mathf::Clamp01(1.f - std::fabs(d - 0.85f) * 12.f);
                else a = Mathf::Clamp01((1.f - d) * n * 0.5f);
                t->SetPixel(x, y, Color(1, 1, 1, a));
            }
        t->Apply();
        return t;
    }
    if (name == "UISprite") return RoundedBox(32, 6.f, false);
    if (name == "UIOutline") return RoundedBox(32, 6.f, true);
    return nullptr;
}
} // namespace

std::shared_ptr<Texture> LoadFile(const std::string& path) {
    int w = 0, h = 0, n = 0;
    // The rows are turned here rather than by the decoder's flip switch, which is one for the
    // whole process and would turn every other reader's pictures too.
    unsigned char* data = stbi_load(path.c_str(), &w, &h, &n, 4);
    if (!data) return nullptr;
    auto t = std::make_shared<Texture>(w, h);
    const size_t row = static_cast<size_t>(w) * 4;
    for (int y = 0; y < h; ++y)
        std::copy_n(data + static_cast<size_t>(h - 1 - y) * row, row, t->pixels().begin() + static_cast<ptrdiff_t>(y * row));
    stbi_image_free(data);
    t->Apply();
    return t;
}

std::shared_ptr<Texture> Get(const std::string& name) {
    std::lock_guard lock(gMutex);
    auto& lib = Lib();
    if (auto it = lib.find(name); it != lib.end()) return it->second;
    std::shared_ptr<Texture> t = Generate(name);
    if (!t) {
        std::string root = Engine::Current() ? Engine::Current()->contentRoot() : std::string("content");
        std::string path = root + "/textures/" + name + ".png";
        std::error_code ec;
        if (std::filesystem::exists(path, ec)) t = LoadFile(path);
    }
    // A miss is not remembered, so a file added later is found by the next call.
    if (!t) return nullptr;
    t->name = name;
    lib[name] = t;
    Remakeable().insert(name);
    return t;
}

void Register(const std::string& name, std::shared_ptr<Texture> texture) {
    std::lock_guard lock(gMutex);
    if (texture) texture->name = name;
    // A null texture still occupies the name: Get then returns null without trying the built-ins
    // or files. Erasing the mark below keeps ReleaseUnused from dropping what code registered.
    Lib()[name] = std::move(texture);
    Remakeable().erase(name);
}

std::shared_ptr<Sprite> GetSprite(const std::string& name) {
    std::lock_guard lock(gMutex);
    auto& s = Sprites();
    // A cached sprite keeps the texture it was made with, even if another is registered under that
    // name later.
    if (auto it = s.find(name); it != s.end()) return it->second;
    auto tex = Get(name);
    if (!tex) return nullptr;
    auto sp = std::make_shared<Sprite>();
    sp->name = name;
    sp->texture = tex;
    if (name == "UISprite" || name == "UIOutline") sp->border = Vec4(10, 10, 10, 10);
    s[name] = sp;
    RemakeableSprites().insert(name);
    return sp;
}

void RegisterSprite(const std::string& name, std::shared_ptr<Sprite> sprite) {
    std::lock_guard lock(gMutex);
    if (sprite) sprite->name = name;
    Sprites()[name] = std::move(sprite);
    RemakeableSprites().erase(name);
}

size_t ReleaseUnused() {
    std::lock_guard lock(gMutex);
    // Sprites first: a sprite nobody holds lets go of its texture.
    auto& sprites = Sprites();
    for (auto it = sprites.begin(); it != sprites.end();) {
        // The order of the tests matters: erase removes the mark, so it may run only once the
        // count shows that the library is the sole holder. Otherwise a sprite still in use would
        // lose its mark and stay for good.
        if (it->second.use_count() == 1 && RemakeableSprites().erase(it->first)) it = sprites.erase(it);
        else ++it;
    }
    size_t bytes = 0;
    auto& lib = Lib();
    for (auto it = lib.begin(); it != lib.end();) {
        if (it->second && it->second.use_count() == 1 && !it->second->isRenderTarget() && Remakeable().erase(it->first)) {
            // Counted before the entry goes, as erasing it frees the texture. A 64 x 64 built-in
            // adds 16384 bytes.
            bytes += it->second->pixels().size();
            it = lib.erase(it);
        } else {
            ++it;
        }
    }
    return bytes;
}

std::shared_ptr<RenderTexture> GetRenderTexture(const std::string& name, int width, int height) {
    std::lock_guard lock(gMutex);
    auto& lib = Lib();
    if (auto it = lib.find(name); it != lib.end()) {
        // An existing target is returned at its current size, ignoring the width and height asked
        // for. A name taken by an ordinary texture gives null.
        if (auto rt = std::dynamic_pointer_cast<RenderTexture>(it->second)) return rt;
        return nullptr;
    }
    auto rt = std::make_shared<RenderTexture>(width, height);
    rt->name = name;
    lib[name] = rt;
    return rt;
}
} // namespace Textures

} // namespace vel
