#include "platform/ui/Graphics.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "platform/core/Entity.h"
#include "platform/render/Codecs.h"
#include "platform/ui/UIEnums.h"

namespace vel {

RectTransform* Graphic::rectTransform() const { return GetComponent<RectTransform>(); }

namespace {

// A point turned counter-clockwise by deg degrees about a centre.
Vec2 TurnAbout(Vec2 p, Vec2 centre, float deg) {
    float a = deg * Mathf::Deg2Rad, c = std::cos(a), s = std::sin(a);
    Vec2 d = p - centre;
    return centre + Vec2(c * d.x - s * d.y, s * d.x + c * d.y);
}

// Graphics build their geometry in their unturned screen rectangle; on leaving Populate
// (whichever fill or slice path it took) this turns what was added about the pivot.
struct TurnAddedVertices {
    DrawList2D& out;
    size_t first;
    Vec2 pivot;
    float angle;
    TurnAddedVertices(DrawList2D& list, const RectTransform::Frame& f)
        : out(list), first(list.vertices.size()), pivot(f.pivotWorld), angle(f.angle) {}
    ~TurnAddedVertices() {
        if (angle == 0.f) return;
        for (size_t i = first; i < out.vertices.size(); ++i) out.vertices[i].position = TurnAbout(out.vertices[i].position, pivot, angle);
    }
    TurnAddedVertices(const TurnAddedVertices&) = delete;
    TurnAddedVertices& operator=(const TurnAddedVertices&) = delete;
};

} // namespace

bool Graphic::Raycast(Vec2 p) const {
    auto* rt = rectTransform();
    if (!rt) return false;
    RectTransform::Frame f = rt->ComputeFrame();
    Vec4 r = f.UnrotatedRect();
    // Turn the point back instead of the rectangle.
    if (f.angle != 0.f) p = TurnAbout(p, f.pivotWorld, -f.angle);
    return p.x >= r.x && p.y >= r.y && p.x <= r.x + r.z && p.y <= r.y + r.w;
}

namespace {

Vec2 UvAt(Vec2 p, Vec4 rect, Vec4 uv) {
    Vec2 t((p.x - rect.x) / std::max(rect.z, 1e-6f), (p.y - rect.y) / std::max(rect.w, 1e-6f));
    return Vec2(uv.x + t.x * uv.z, uv.y + t.y * uv.w);
}

// Where a ray from the centre of the box at this angle leaves the box.
Vec2 BoxEdge(Vec2 c, Vec2 half, float angle) {
    Vec2 d(std::cos(angle), std::sin(angle));
    float tx = std::fabs(d.x) > 1e-7f ? half.x / std::fabs(d.x) : 1e30f;
    float ty = std::fabs(d.y) > 1e-7f ? half.y / std::fabs(d.y) : 1e30f;
    return c + d * std::min(tx, ty);
}

// The sweep runs in the rectangle's own normalised square, so an eighth always reaches a
// corner whatever the aspect.
void RadialFill(DrawList2D& out, Vec4 r, Vec4 uv, float amount, int origin, bool clockwise, const Color& col) {
    if (amount <= 0.f) return;
    Vec2 c(r.x + r.z * 0.5f, r.y + r.w * 0.5f), half(r.z * 0.5f, r.w * 0.5f);
    const float startAngles[4] = {-Mathf::PI / 2, 0.f, Mathf::PI / 2, Mathf::PI}; // bottom, right, top, left
    float a0 = startAngles[std::clamp(origin, 0, 3)];
    float sweep = 2 * Mathf::PI * Mathf::Clamp01(amount) * (clockwise ? -1.f : 1.f);
    // Break the sweep at the corners so each piece lies along one edge.
    std::vector<float> cuts;
    for (int q = 0; q < 4; ++q)
        for (int k = -2; k <= 2; ++k) {
            float a = Mathf::PI * (0.25f + 0.5f * q) + k * 2 * Mathf::PI;
            float t = (a - a0) / sweep;
            if (t > 1e-6f && t < 1.f - 1e-6f) cuts.push_back(t);
        }
    std::sort(cuts.begin(), cuts.end());
    std::vector<float> angles{a0};
    for (float t : cuts) angles.push_back(a0 + sweep * t);
    angles.push_back(a0 + sweep);
    auto edge = [&](float a) { return c + BoxEdge(Vec2(0.f), Vec2(1.f), a) * half; };
    Vertex2D vc{c, UvAt(c, r, uv), col};
    for (size_t i = 0; i + 1 < angles.size(); ++i) {
        Vec2 p = edge(angles[i]), q = edge(angles[i + 1]);
        out.AddTriangle(vc, {p, UvAt(p, r, uv), col}, {q, UvAt(q, r, uv), col});
    }
}

// A round picture drawn as the ring its texels show in, and a plain white middle without the
// texture: the same pixels as the whole rectangle, less the clear ones around and inside.
// Points run in the rectangle's square from -1 to 1 and keep its texture coordinates; the
// pieces are few and large, as a software rasteriser pays for every triangle edge.
void RoundImage(DrawList2D& out, Vec4 r, Vec4 uv, const Texture* texture, Texture::Roundness round, const Color& col) {
    constexpr int kSides = 8;
    const bool plainCore = round.core > 0.3f;
    // The outer polygon holds the outer circle; the inner one lies inside the hole or the core.
    const float outer = round.outer / std::cos(Mathf::PI / kSides), inner = plainCore ? round.core : round.inner;
    auto vertex = [&](Vec2 p) {
        Vec2 t = (p + 1.f) * 0.5f;
        return Vertex2D{{r.x + t.x * r.z, r.y + t.y * r.w}, {uv.x + t.x * uv.z, uv.y + t.y * uv.w}, col};
    };
    auto corner = [](int i, float radius) {
        const float a = 2.f * Mathf::PI * static_cast<float>(i) / kSides;
        return Vec2(std::cos(a), std::sin(a)) * radius;
    };
    // Each convex piece is cut to the square, as nothing outside the rectangle is drawn.
    std::vector<Vec2> next;
    auto emit = [&](std::vector<Vec2> piece) {
        for (int side = 0; side < 4; ++side) {
            const int axis = side & 1;
            const float sign = side < 2 ? 1.f : -1.f;
            next.clear();
            for (size_t k = 0; k < piece.size(); ++k) {
                const Vec2 p = piece[k], q = piece[(k + 1) % piece.size()];
                const float fp = 1.f - sign * p[axis], fq = 1.f - sign * q[axis];
                if (fp >= 0.f) next.push_back(p);
                if ((fp >= 0.f) != (fq >= 0.f)) next.push_back(p + (q - p) * (fp / (fp - fq)));
            }
            piece.swap(next);
        }
        for (size_t k = 1; k + 1 < piece.size(); ++k)
            out.AddTriangle(vertex(piece[0]), vertex(piece[k]), vertex(piece[k + 1]));
    };
    for (int i = 0; i < kSides; ++i) {
        if (inner > 0.f) emit({corner(i, outer), corner(i + 1, outer), corner(i + 1, inner), corner(i, inner)});
        else emit({corner(i, outer), corner(i + 1, outer), Vec2(0.f)});
    }
    if (!plainCore) return;
    out.SetTexture(nullptr);
    std::vector<Vec2> core;
    for (int i = 0; i < kSides; ++i) core.push_back(corner(i, inner));
    emit(core);
    out.SetTexture(texture);
}

} // namespace

void Image::Populate(DrawList2D& out, float groupAlpha) {
    auto* rt = rectTransform();
    if (!rt) return;
    const Sprite* sp = overrideSprite ? overrideSprite.get() : sprite.get();
    RectTransform::Frame frame = rt->ComputeFrame();
    Vec4 r = frame.UnrotatedRect();
    TurnAddedVertices turn(out, frame);
    Color col = color * tint;
    col.a *= groupAlpha;
    if (col.a <= 0.f || r.z <= 0.f || r.w <= 0.f) return;
    Vec4 uv = sp ? sp->uv : Vec4(0, 0, 1, 1);
    out.SetTexture(sp ? sp->texture.get() : nullptr);
    if (preserveAspect && sp) {
        Vec2 ps = sp->PixelSize();
        if (ps.x > 0 && ps.y > 0) {
            float a = ps.x / ps.y;
            if (r.z / r.w > a) {
                float w = r.w * a;
                r.x += (r.z - w) * 0.5f;
                r.z = w;
            } else {
                float h = r.z / a;
                r.y += (r.w - h) * 0.5f;
                r.w = h;
            }
        }
    }
    if (type == ImageType::Filled) {
        float f = Mathf::Clamp01(fillAmount);
        if (fillMethod == FillMethod::Radial360) {
            RadialFill(out, r, uv, f, fillOrigin, fillClockwise, col);
            return;
        }
        Vec4 fr = r;
        Vec4 fuv = uv;
        int axis = fillMethod == FillMethod::Horizontal ? 2 : 3;
        int pos = axis - 2;
        float full = r[axis];
        fr[axis] = full * f;
        fuv[axis] = uv[axis] * f;
        if (fillOrigin == 1) {
            fr[pos] = r[pos] + full * (1.f - f);
            fuv[pos] = uv[pos] + uv[axis] * (1.f - f);
        }
        if (f > 0) out.AddRect({fr.x, fr.y}, {fr.x + fr.z, fr.y + fr.w}, {fuv.x, fuv.y}, {fuv.x + fuv.z, fuv.y + fuv.w}, col);
        return;
    }
    if (type == ImageType::Sliced && sp && sp->texture && (sp->border.x + sp->border.y + sp->border.z + sp->border.w) > 0) {
        // Nine pieces: the corners keep their size (in canvas units), the edges and middle stretch.
        Vec2 scale = frame.scale;
        Vec2 tex(static_cast<float>(sp->texture->width()), static_cast<float>(sp->texture->height()));
        float bl = sp->border.x * scale.x, bb = sp->border.y * scale.y, br = sp->border.z * scale.x, bt = sp->border.w * scale.y;
        float k = std::min({1.f, r.z / std::max(bl + br, 1e-3f), r.w / std::max(bb + bt, 1e-3f)});
        bl *= k, br *= k, bb *= k, bt *= k;
        float xs[4] = {r.x, r.x + bl, r.x + r.z - br, r.x + r.z};
        float ys[4] = {r.y, r.y + bb, r.y + r.w - bt, r.y + r.w};
        float us[4] = {uv.x, uv.x + sp->border.x / tex.x, uv.x + uv.z - sp->border.z / tex.x, uv.x + uv.z};
        float vs[4] = {uv.y, uv.y + sp->border.y / tex.y, uv.y + uv.w - sp->border.w / tex.y, uv.y + uv.w};
        // A middle of plain opaque white (the texels its filtered samples read included) is drawn
        // without its texture: the same pixels for less work, as it is most of the box.
        const Texture& t = *sp->texture;
        auto texel = [](float f, int size) { return static_cast<int>(std::floor(f * size - 0.5f)); };
        const bool plainMiddle = t.IsOpaqueWhite(texel(us[1], t.width()), texel(vs[1], t.height()),
                                                 texel(us[2], t.width()) + 2, texel(vs[2], t.height()) + 2);
        for (int y = 0; y < 3; ++y)
            for (int x = 0; x < 3; ++x)
                if (xs[x + 1] > xs[x] && ys[y + 1] > ys[y] && !(plainMiddle && x == 1 && y == 1))
                    out.AddRect({xs[x], ys[y]}, {xs[x + 1], ys[y + 1]}, {us[x], vs[y]}, {us[x + 1], vs[y + 1]}, col);
        if (xs[2] > xs[1] && ys[2] > ys[1] && plainMiddle) {
            out.SetTexture(nullptr);
            out.AddRect({xs[1], ys[1]}, {xs[2], ys[2]}, {us[1], vs[1]}, {us[2], vs[2]}, col);
        }
        return;
    }
    if (sp && sp->texture && sp->texture->wrapMode == WrapMode::Clamp && uv == Vec4(0, 0, 1, 1)) {
        // Round pictures leave much of their square clear or plain: only the rest is sampled.
        const Texture::Roundness round = sp->texture->roundness();
        if (round.core > 1.42f) {
            // Plain opaque white all over: its tint alone.
            out.SetTexture(nullptr);
            out.AddRect({r.x, r.y}, {r.x + r.z, r.y + r.w}, {uv.x, uv.y}, {uv.x + uv.z, uv.y + uv.w}, col);
            out.SetTexture(sp->texture.get());
            return;
        }
        if (round.outer < 1.1f || round.inner > 0.4f || round.core > 0.5f) {
            RoundImage(out, r, uv, sp->texture.get(), round, col);
            return;
        }
    }
    out.AddRect({r.x, r.y}, {r.x + r.z, r.y + r.w}, {uv.x, uv.y}, {uv.x + uv.z, uv.y + uv.w}, col);
}

void RawImage::Populate(DrawList2D& out, float groupAlpha) {
    auto* rt = rectTransform();
    if (!rt) return;
    RectTransform::Frame frame = rt->ComputeFrame();
    Vec4 r = frame.UnrotatedRect();
    TurnAddedVertices turn(out, frame);
    Color col = color * tint;
    col.a *= groupAlpha;
    if (col.a <= 0.f) return;
    out.SetTexture(texture.get());
    out.AddRect({r.x, r.y}, {r.x + r.z, r.y + r.w}, {uvRect.x, uvRect.y}, {uvRect.x + uvRect.z, uvRect.y + uvRect.w}, col);
}

Text::Text() { raycastTarget = false; }

std::vector<TextRun> Text::runs() const {
    if (!richText) return {TextRun{text, color}};
    return ParseRichText(text, color);
}

float Text::preferredWidth() {
    auto f = Font::Get(font);
    if (!f) return 0.f;
    TextSettings s;
    s.fontSize = fontSize;
    s.wrap = false;
    s.richText = richText;
    return f->Layout(text, s).size.x;
}

void Text::Populate(DrawList2D& out, float groupAlpha) {
    auto* rt = rectTransform();
    if (!rt || text.empty()) return;
    auto f = Font::Get(font);
    if (!f) return;
    // Laid out in the unturned rectangle, so turning the text never wraps it anew.
    RectTransform::Frame frame = rt->ComputeFrame();
    Vec4 r = frame.UnrotatedRect();
    Vec2 scale = frame.scale;
    TurnAddedVertices turn(out, frame);
    TextSettings s;
    s.fontSize = std::max(1, Mathf::RoundToInt(fontSize * scale.y));
    s.alignment = alignment;
    s.box = Vec2(r.z, r.w);
    s.wrap = horizontalOverflow == WrapMode2D::Wrap;
    s.richText = richText;
    s.lineSpacing = lineSpacing;
    s.color = color;
    LayoutInputs in{text, font, s.fontSize, s.box, color, alignment, s.wrap, richText, lineSpacing, f->generation()};
    if (!haveLayout_ || !(in == laidOut_)) {
        layout_ = f->Layout(text, s);
        // The layout may have grown the atlas; it is current as made.
        in.fontGeneration = f->generation();
        laidOut_ = std::move(in);
        haveLayout_ = true;
    }
    for (const GlyphQuad& g : layout_.glyphs) {
        Color c = g.color * tint;
        c.a *= groupAlpha;
        out.SetTexture(g.atlas);
        out.AddRect(Vec2(r.x, r.y) + g.min, Vec2(r.x, r.y) + g.max, g.uvMin, g.uvMax, c);
    }
}

VEL_REGISTER(Graphic) {
    t.FieldAs<ColorCodec>("color", &Graphic::color);
    VEL_FIELD(raycastTarget);
    t.Operation("SetAlpha", &Graphic::SetAlpha);
    t.Operation("SetColor", &Graphic::SetColor);
}
VEL_REGISTER(Image) {
    VEL_FIELD(sprite);
    t.Field("imageType", &Image::type); // "type" names the component in data
    VEL_FIELD(fillMethod);
    VEL_FIELD(fillAmount);
    VEL_FIELD(fillOrigin);
    VEL_FIELD(fillClockwise);
    VEL_FIELD(preserveAspect);
    t.Operation("SetFillAmount", &Image::SetFillAmount);
}
VEL_REGISTER(RawImage) {
    VEL_FIELD(texture);
    VEL_FIELD(uvRect);
}
VEL_REGISTER(Text) {
    VEL_FIELD(text);
    VEL_FIELD(font);
    VEL_FIELD(fontSize);
    VEL_FIELD(alignment);
    VEL_FIELD(richText);
    VEL_FIELD(lineSpacing);
    VEL_FIELD(horizontalOverflow);
    t.Operation("SetText", &Text::SetText);
}

} // namespace vel
