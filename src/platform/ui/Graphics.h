#pragma once
// What the UI draws: images (with radial and linear fill), raw textures and text with
// colour markup. Each graphic adds its geometry to a 2D draw list in screen pixels, laid out
// in its unturned rectangle and then turned about the pivot by the rectangle's screen angle.
#include <memory>
#include <string>

#include "platform/render/DrawList.h"
#include "platform/render/Font.h"
#include "platform/render/Texture.h"
#include "platform/ui/RectTransform.h"

namespace vel {

class Graphic : public Component {
    VEL_OBJECT(Graphic, Component)
public:
    Color color{1.f};
    bool raycastTarget = true;

    float alpha() const { return color.a; }
    void SetAlpha(float a) { color.a = a; }
    void SetColor(const Color& c) { color = c; }
    RectTransform* rectTransform() const;
    // A multiplier that selectables set for their transition (normal, highlighted, pressed).
    Color tint{1.f};

    // Adds this graphic's geometry; groupAlpha comes from the canvas groups above it.
    virtual void Populate(DrawList2D& out, float groupAlpha) = 0;
    // Whether a screen point hits the graphic (inside its turned rectangle by default).
    virtual bool Raycast(Vec2 screenPoint) const;
};

enum class ImageType { Simple, Sliced, Filled };
enum class FillMethod { Horizontal, Vertical, Radial360 };
// Radial origins: Bottom, Right, Top, Left; linear origins: Left/Bottom (0), Right/Top (1).

class Image final : public Graphic {
    VEL_OBJECT(Image, Graphic)
public:
    std::shared_ptr<Sprite> sprite;
    std::shared_ptr<Sprite> overrideSprite; // set by sprite-swap transitions
    ImageType type = ImageType::Simple;
    FillMethod fillMethod = FillMethod::Radial360;
    float fillAmount = 1.f;
    int fillOrigin = 0;
    bool fillClockwise = true;
    bool preserveAspect = false;

    void SetFillAmount(float f) { fillAmount = Mathf::Clamp01(f); }
    void Populate(DrawList2D& out, float groupAlpha) override;
};

class RawImage final : public Graphic {
    VEL_OBJECT(RawImage, Graphic)
public:
    std::shared_ptr<Texture> texture;
    Vec4 uvRect{0.f, 0.f, 1.f, 1.f};
    void Populate(DrawList2D& out, float groupAlpha) override;
};

enum class WrapMode2D { Wrap, Overflow };

class Text final : public Graphic {
    VEL_OBJECT(Text, Graphic)
public:
    Text();
    std::string text;
    std::string font = "DejaVuSans";
    int fontSize = 14;
    TextAnchor alignment = TextAnchor::UpperLeft;
    bool richText = true;
    float lineSpacing = 1.f;
    WrapMode2D horizontalOverflow = WrapMode2D::Wrap;

    void SetText(const std::string& t) { text = t; }
    const std::string& GetText() const { return text; }
    // The coloured runs the markup gives.
    std::vector<TextRun> runs() const;
    // The layout as last drawn (pixels relative to the rectangle's lower left).
    const TextLayout& layout() const { return layout_; }
    float preferredWidth();

    void Populate(DrawList2D& out, float groupAlpha) override;

private:
    // What the layout was made from; a layout is made again only when any of it differs.
    struct LayoutInputs {
        std::string text, font;
        int pixelSize = 0;
        Vec2 box{0.f};
        Color color{0.f};
        TextAnchor alignment = TextAnchor::UpperLeft;
        bool wrap = false, richText = false;
        float lineSpacing = 0.f;
        uint64_t fontGeneration = 0;
        bool operator==(const LayoutInputs&) const = default;
    };
    TextLayout layout_;
    LayoutInputs laidOut_;
    bool haveLayout_ = false;
};

} // namespace vel
