// Paints faces for the avatar screen: a shaded height field of a head (skull, brow, eye sockets,
// nose, cheeks, lips, chin) lit from the upper left, over a colour map (skin, brows, eyes, lips,
// hair). The faces are plain enough to paint and real enough for the face detector to find.
//
//   vel_facegen OUT_DIR    writes OUT_DIR/textures/AvatarFace.png (the pilot's face texture) and
//                          OUT_DIR/camera/StandInFace.png (a picture to use in place of a camera)
// The output is committed under content/; run it again after changing a face.
#include <stb_image_write.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

namespace {

struct Rgb {
    float r, g, b;
};
Rgb Mix(Rgb a, Rgb b, float t) { return {a.r + (b.r - a.r) * t, a.g + (b.g - a.g) * t, a.b + (b.b - a.b) * t}; }
Rgb Scale(Rgb a, float k) { return {a.r * k, a.g * k, a.b * k}; }

float Smooth(float e0, float e1, float x) {
    float t = std::clamp((x - e0) / (e1 - e0), 0.f, 1.f);
    return t * t * (3 - 2 * t);
}
float Gauss(float x, float y, float cx, float cy, float sx, float sy) {
    float dx = (x - cx) / sx, dy = (y - cy) / sy;
    return std::exp(-0.5f * (dx * dx + dy * dy));
}
// Cheap repeatable value noise for a little skin texture.
float Hash(int x, int y, int seed) {
    uint32_t h = static_cast<uint32_t>(x) * 374761393u + static_cast<uint32_t>(y) * 668265263u + static_cast<uint32_t>(seed) * 2246822519u;
    h = (h ^ (h >> 13)) * 1274126177u;
    return static_cast<float>((h ^ (h >> 16)) & 0xffff) / 65535.f;
}

// One face. Coordinates: x right, y down, both -1..1 over the face's square; the head is centred.
struct FaceStyle {
    Rgb skin{0.86f, 0.66f, 0.52f};
    Rgb hair{0.2f, 0.13f, 0.09f};
    Rgb brows{0.22f, 0.14f, 0.1f};
    Rgb iris{0.33f, 0.22f, 0.12f};
    Rgb lips{0.72f, 0.4f, 0.38f};
    Rgb background{0.16f, 0.18f, 0.22f};
    Rgb backgroundLow{0.16f, 0.18f, 0.22f};
    float headWidth = 0.5f;   // half width at the cheekbones
    float headHeight = 0.66f; // half height
    float jaw = 0.2f;         // how much the face narrows towards the chin
    float hairline = -0.4f;
    float noseLength = 1.f;
    float mouthWidth = 1.f;
    float stubble = 0.f; // 0..1 shadow of a beard
    bool moustache = false;
    bool glasses = false; // dark round frames
    bool earsAndNeck = true;
    Rgb shirt{0.25f, 0.35f, 0.5f}; // shoulders, with the neck
    int seed = 1;
};

class Painter {
public:
    explicit Painter(const FaceStyle& s) : s_(s) {}

    // Half width of the head at height y (an egg: narrower towards the chin).
    float HalfWidth(float y) const {
        float ey = (y - 0.02f) / s_.headHeight;
        if (std::fabs(ey) >= 1) return 0;
        float w = s_.headWidth * std::sqrt(1 - ey * ey);
        if (ey > 0) w *= 1 - s_.jaw * ey * ey;
        return w;
    }
    float Inside(float x, float y) const {
        float hw = HalfWidth(y);
        if (hw <= 0) return 0;
        return 1 - Smooth(hw - 0.008f, hw + 0.004f, std::fabs(x));
    }

    float Height(float x, float y) const {
        float hw = HalfWidth(y);
        float h = 0;
        if (hw > 0) {
            float ex = std::min(1.f, std::fabs(x) / hw);
            h = 0.55f * std::sqrt(1 - ex * ex) * std::sqrt(std::max(0.f, 1 - std::pow((y - 0.02f) / s_.headHeight, 2.f)));
        }
        const float nl = s_.noseLength;
        float ridge = std::exp(-0.5f * x * x / (0.045f * 0.045f)) * Smooth(-0.22f, 0.1f * nl, y) * (1 - Smooth(0.1f * nl, 0.17f * nl, y));
        h += 0.1f * ridge;
        h += 0.07f * Gauss(x, y, 0, 0.11f * nl, 0.055f, 0.045f);
        h += 0.035f * (Gauss(x, y, -0.075f, 0.13f * nl, 0.035f, 0.03f) + Gauss(x, y, 0.075f, 0.13f * nl, 0.035f, 0.03f));
        h -= 0.06f * (Gauss(x, y, -0.19f, -0.12f, 0.09f, 0.06f) + Gauss(x, y, 0.19f, -0.12f, 0.09f, 0.06f));
        h += 0.03f * std::exp(-0.5f * std::pow((y + 0.25f) / 0.04f, 2.f)) * std::exp(-0.5f * std::pow(x / 0.3f, 2.f));
        h += 0.03f * (Gauss(x, y, -0.27f, 0.08f, 0.1f, 0.08f) + Gauss(x, y, 0.27f, 0.08f, 0.1f, 0.08f));
        const float mw = s_.mouthWidth;
        h += 0.015f * Gauss(x, y, 0, 0.3f, 0.075f * mw, 0.022f) + 0.02f * Gauss(x, y, 0, 0.355f, 0.07f * mw, 0.028f);
        h -= 0.006f * Gauss(x, y, 0, 0.327f, 0.08f * mw, 0.008f);
        h -= 0.015f * Gauss(x, y, 0, 0.42f, 0.08f, 0.025f);
        h += 0.03f * Gauss(x, y, 0, 0.52f, 0.12f, 0.06f);
        return h;
    }

    Rgb Albedo(float x, float y, float& hairAmount) const {
        Rgb c = s_.skin;
        c = Mix(c, Rgb{0.85f, 0.5f, 0.45f}, 0.22f * (Gauss(x, y, -0.27f, 0.12f, 0.08f, 0.06f) + Gauss(x, y, 0.27f, 0.12f, 0.08f, 0.06f)));
        // Beard shadow over the lower face, clear of the lips.
        if (s_.stubble > 0) {
            float beard = Smooth(0.12f, 0.3f, y) * (1 - Gauss(x, y, 0, 0.33f, 0.13f * s_.mouthWidth, 0.05f));
            c = Mix(c, Scale(s_.hair, 1.4f), s_.stubble * 0.55f * beard);
        }
        for (int side = -1; side <= 1; side += 2) {
            // Brow: a thick arc, thinner towards the outer end.
            float bx = side * 0.19f, t = (x - bx) / 0.13f;
            if (std::fabs(t) < 1.1f) {
                float outer = side * t; // +1 at the outer end
                float by = -0.255f - 0.03f * (1 - t * t) + (outer > 0 ? 0.012f * outer * outer : 0.f);
                float th = 0.022f * (1 - 0.45f * std::max(0.f, outer));
                float m = (1 - Smooth(th * 0.6f, th, std::fabs(y - by))) * (1 - Smooth(0.95f, 1.1f, std::fabs(t)));
                c = Mix(c, s_.brows, m * 0.95f);
            }
            // Eye: an almond opening with the iris, the pupil, a lash line and a lid crease.
            float ex = side * 0.19f, ey = -0.125f, u = (x - ex) / 0.085f;
            if (std::fabs(u) < 1) {
                float up = 0.035f * (1 - u * u), lo = 0.022f * (1 - u * u), dy = y - ey;
                if (dy > -up && dy < lo) {
                    Rgb e{0.93f, 0.91f, 0.89f};
                    float ir = std::hypot(x - ex, y - ey);
                    if (ir < 0.033f) e = Mix(s_.iris, Scale(s_.iris, 0.6f), ir / 0.033f);
                    if (ir < 0.014f) e = Rgb{0.04f, 0.03f, 0.03f};
                    if (std::hypot(x - ex + 0.01f, y - ey + 0.01f) < 0.006f) e = Rgb{0.95f, 0.95f, 0.95f};
                    c = e;
                }
                float lash = std::fabs(dy + up);
                if (lash < 0.009f) c = Mix(c, Rgb{0.1f, 0.07f, 0.06f}, 1 - lash / 0.009f);
                float crease = std::fabs(dy + up + 0.025f);
                if (crease < 0.008f && std::fabs(u) < 0.9f) c = Mix(c, Scale(s_.skin, 0.75f), 0.5f * (1 - crease / 0.008f));
            }
        }
        if (s_.moustache) {
            float band = std::fabs(y - (0.255f + 0.02f * std::pow(x / 0.12f, 2.f)));
            float m = (1 - Smooth(0.012f, 0.022f, band)) * (1 - Smooth(0.1f * s_.mouthWidth, 0.14f * s_.mouthWidth, std::fabs(x)));
            c = Mix(c, Scale(s_.hair, 1.2f), 0.9f * m);
        }
        if (s_.glasses) {
            for (int side = -1; side <= 1; side += 2) {
                float ring = std::fabs(std::hypot((x - side * 0.19f) / 1.0f, (y + 0.125f) / 0.85f) - 0.105f);
                c = Mix(c, Rgb{0.06f, 0.05f, 0.05f}, 1 - Smooth(0.008f, 0.014f, ring));
            }
            float bridge = std::fabs(y + 0.14f);
            if (std::fabs(x) < 0.09f) c = Mix(c, Rgb{0.06f, 0.05f, 0.05f}, 1 - Smooth(0.006f, 0.011f, bridge));
        }
        // Lips and the line between them.
        const float mw = s_.mouthWidth;
        auto ell = [&](float cx, float cy, float a, float b) { return std::hypot((x - cx) / a, (y - cy) / b); };
        float lipMask = std::max(1 - Smooth(0.8f, 1.f, ell(0, 0.305f, 0.115f * mw, 0.03f)), 1 - Smooth(0.8f, 1.f, ell(0, 0.352f, 0.105f * mw, 0.035f)));
        c = Mix(c, s_.lips, lipMask);
        float line = std::fabs(y - 0.328f - 0.01f * std::pow(x / (0.1f * mw), 2.f));
        if (std::fabs(x) < 0.11f * mw)
            c = Mix(c, Rgb{0.35f, 0.15f, 0.15f}, (1 - Smooth(0.003f, 0.008f, line)) * (1 - Smooth(0.09f * mw, 0.11f * mw, std::fabs(x))));
        const float nl = s_.noseLength;
        c = Mix(c, Rgb{0.33f, 0.19f, 0.16f}, 0.9f * (Gauss(x, y, -0.045f, 0.155f * nl, 0.018f, 0.01f) + Gauss(x, y, 0.045f, 0.155f * nl, 0.018f, 0.01f)));
        // Short hair over the crown, down the temples.
        float hairline = s_.hairline + 0.06f * std::pow(x / 0.4f, 2.f);
        hairAmount = Smooth(hairline - 0.01f, hairline - 0.05f, y);
        float temple = Smooth(0.41f, 0.46f, std::fabs(x)) * Smooth(-0.02f, -0.18f, y);
        hairAmount = std::max(hairAmount, temple);
        float strands = 0.85f + 0.3f * Hash(static_cast<int>((x + 1) * 400), static_cast<int>((y + 1) * 90), s_.seed);
        c = Mix(c, Scale(s_.hair, strands), hairAmount);
        return c;
    }

    // The colour at (x, y) with the light from the upper left and in front.
    Rgb Shade(float x, float y, float pixel) const {
        const float lx = -0.35f, ly = -0.45f, lz = 1.f, ln = std::sqrt(lx * lx + ly * ly + lz * lz);
        float hx = (Height(x + pixel, y) - Height(x - pixel, y)) / (2 * pixel);
        float hy = (Height(x, y + pixel) - Height(x, y - pixel)) / (2 * pixel);
        float nn = std::sqrt(hx * hx + hy * hy + 1);
        float diffuse = std::max(0.f, (-hx * lx - hy * ly + lz) / (nn * ln));
        float hair;
        Rgb a = Albedo(x, y, hair);
        float shade = 0.3f + 0.8f * diffuse;
        float grain = 1 + 0.03f * (Hash(static_cast<int>((x + 1) * 700), static_cast<int>((y + 1) * 700), s_.seed + 7) - 0.5f);
        Rgb face = Scale(a, shade * grain);
        // Neck and ears behind the face.
        float bgT = (y + 1) * 0.5f;
        Rgb bg = Mix(s_.background, s_.backgroundLow, bgT);
        if (s_.earsAndNeck) {
            float neckHalf = s_.headWidth * 0.52f;
            if (std::fabs(x) < neckHalf && y > 0.3f) {
                float side = std::fabs(x) / neckHalf;
                float underJaw = 1 - 0.45f * (1 - Smooth(0.62f, 0.8f, y));
                bg = Scale(s_.skin, (0.72f - 0.25f * side * side) * underJaw);
            }
            // Shoulders in a shirt, from the bottom of the neck out.
            float shoulder = 0.95f + 0.5f * std::pow(std::max(0.f, std::fabs(x) - neckHalf), 2.f);
            if (y > shoulder) bg = Scale(s_.shirt, 0.8f + 0.2f * (1 - std::fabs(x)));
            for (int sgn = -1; sgn <= 1; sgn += 2) {
                float e = std::hypot((x - sgn * (s_.headWidth + 0.015f)) / 0.05f, (y + 0.05f) / 0.11f);
                if (e < 1) bg = Scale(s_.skin, 0.62f + 0.15f * (1 - e));
            }
        }
        return Mix(bg, face, Inside(x, y));
    }

private:
    FaceStyle s_;
};

// Paints the face into a width × height picture, the face's square `size` pixels wide at (cx, cy).
std::vector<uint8_t> Paint(const FaceStyle& style, int width, int height, float cx, float cy, float size) {
    Painter painter(style);
    std::vector<uint8_t> rgb(static_cast<size_t>(width) * height * 3);
    const float pixel = 2.f / size;
    for (int j = 0; j < height; ++j)
        for (int i = 0; i < width; ++i) {
            // Four samples a pixel keep the outlines smooth.
            Rgb sum{0, 0, 0};
            for (int s = 0; s < 4; ++s) {
                float px = i + 0.25f + 0.5f * (s & 1), py = j + 0.25f + 0.5f * (s >> 1);
                Rgb c = painter.Shade((px - cx) / size * 2, (py - cy) / size * 2, pixel);
                sum = {sum.r + c.r, sum.g + c.g, sum.b + c.b};
            }
            uint8_t* p = &rgb[(static_cast<size_t>(j) * width + i) * 3];
            p[0] = static_cast<uint8_t>(std::clamp(sum.r / 4 * 255.f, 0.f, 255.f));
            p[1] = static_cast<uint8_t>(std::clamp(sum.g / 4 * 255.f, 0.f, 255.f));
            p[2] = static_cast<uint8_t>(std::clamp(sum.b / 4 * 255.f, 0.f, 255.f));
        }
    return rgb;
}

bool Write(const std::filesystem::path& path, int w, int h, const std::vector<uint8_t>& rgb) {
    std::error_code ec;
    std::filesystem::create_directories(path.parent_path(), ec);
    if (!stbi_write_png(path.string().c_str(), w, h, 3, rgb.data(), w * 3)) {
        std::fprintf(stderr, "vel_facegen: cannot write %s\n", path.string().c_str());
        return false;
    }
    std::printf("vel_facegen: wrote %s (%d x %d)\n", path.string().c_str(), w, h);
    return true;
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: vel_facegen CONTENT_DIR\n");
        return 2;
    }
    std::filesystem::path out = argv[1];

    // The pilot: fair skin, dark brown hair, brown eyes; the face fills the texture as the face
    // plate shows it, on the dark lining of the helmet.
    FaceStyle pilot;
    pilot.seed = 3;
    pilot.earsAndNeck = false;
    bool ok = Write(out / "textures" / "AvatarFace.png", 512, 512, Paint(pilot, 512, 512, 256, 262, 540));

    // Someone else in front of a camera: darker skin, black hair, stubble and a moustache, glasses,
    // a wider mouth, a pale wall behind.
    FaceStyle guest;
    guest.seed = 11;
    guest.skin = {0.62f, 0.44f, 0.32f};
    guest.hair = {0.08f, 0.07f, 0.07f};
    guest.brows = {0.07f, 0.06f, 0.06f};
    guest.iris = {0.2f, 0.13f, 0.08f};
    guest.lips = {0.55f, 0.3f, 0.28f};
    guest.background = {0.78f, 0.76f, 0.7f};
    guest.backgroundLow = {0.55f, 0.56f, 0.58f};
    guest.headWidth = 0.53f;
    guest.jaw = 0.12f;
    guest.hairline = -0.45f;
    guest.noseLength = 1.08f;
    guest.mouthWidth = 1.15f;
    guest.stubble = 0.6f;
    guest.moustache = true;
    guest.glasses = true;
    ok = Write(out / "camera" / "StandInFace.png", 640, 480, Paint(guest, 640, 480, 330, 215, 300)) && ok;
    return ok ? 0 : 1;
}
