#pragma once
// Fonts from TrueType files (stb_truetype), baked per pixel size into one-channel atlas
// textures that grow with the glyphs drawn, rich-text colour markup, and text layout into glyph
// quads. Pure CPU work: the UI lays text out without a window.
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/render/Texture.h"

namespace vel {

enum class TextAnchor { UpperLeft, UpperCenter, UpperRight, MiddleLeft, MiddleCenter, MiddleRight, LowerLeft, LowerCenter, LowerRight };

// A stretch of text with one look. size 0 means the base size.
struct TextRun {
    std::string text;
    Color color{1.f};
    bool bold = false;
    bool italic = false;
    int size = 0;
};

// Splits markup such as "<color=lime>ON</color>", "<color=#FF8000>", "<b>", "<i>",
// "<size=20>" into runs. Tags that do not parse stay in the text as written, and so does
// everything between "<noparse>" and "</noparse>".
std::vector<TextRun> ParseRichText(std::string_view text, const Color& baseColor);
std::string StripRichText(std::string_view text);
// Text from players (names) made safe to put into rich text: it shows as typed and cannot
// open or close tags of the text around it.
std::string EscapeRichText(std::string_view text);

struct GlyphQuad {
    Vec2 min, max;     // pixels, y up, relative to the layout box's lower left
    Vec2 uvMin, uvMax; // uv at min and max
    Color color;
    const Texture* atlas = nullptr;
    uint32_t codepoint = 0;
    int run = 0;
};

struct TextLayout {
    std::vector<GlyphQuad> glyphs;
    std::vector<TextRun> runs;
    Vec2 size{0.f}; // extent of the laid-out text
    int lineCount = 0;
};

struct TextSettings {
    int fontSize = 14;
    TextAnchor alignment = TextAnchor::UpperLeft;
    Vec2 box{0.f};          // the box the text is aligned in
    bool wrap = true;       // wrap at the box width (when the box has a width)
    bool richText = true;
    float lineSpacing = 1.f;
    Color color{1.f};
};

class Font {
public:
    // "DejaVuSans" (the default), "DejaVuSans-Bold", a content/fonts/NAME.ttf, or a path to a
    // .ttf file. Null (logged) when the file cannot be read.
    static std::shared_ptr<Font> Get(const std::string& name);
    static std::shared_ptr<Font> Default();

    const std::string& name() const { return name_; }
    float LineHeight(int pixelSize) const;
    float Ascent(int pixelSize) const;
    float Advance(uint32_t codepoint, int pixelSize);
    float TextWidth(std::string_view utf8, int pixelSize);

    TextLayout Layout(std::string_view text, const TextSettings& settings);

    // The atlas of one size, holding the glyphs laid out so far at that size.
    const Texture* Atlas(int pixelSize);
    // Changes whenever an atlas of this font, or of the bold font its "<b>" runs draw with, grows:
    // glyph texture coordinates from before are then stale, and layouts kept from before must be
    // made again.
    uint64_t generation() const { return generation_ + (bold_ ? bold_->generation_ : 0); }
    // Counts the growths of all fonts' atlases. A draw that sees it change while it lays texts
    // out holds stale texture coordinates from the texts it laid out before the growth.
    static uint64_t AtlasGrowths();

    ~Font();
    struct Face;

private:
    Font() = default;
    Face& GetFace(int pixelSize);
    // Maps or reads the font file; false when it cannot.
    bool Open(const std::string& path);
    // Draws the glyphs not yet in the face's atlas into it, growing the atlas when they do not fit.
    void Bake(Face& face, const std::vector<uint32_t>& codepoints);
    std::string name_;
    // The font file: mapped where the system can (only the tables and glyphs read take memory),
    // else read into `data_`.
    const unsigned char* bytes_ = nullptr;
    size_t mappedSize_ = 0;
    std::vector<unsigned char> data_;
    std::shared_ptr<Font> bold_;
    std::vector<std::unique_ptr<Face>> faces_;
    void* info_ = nullptr; // stbtt_fontinfo
    float scaleAscent_ = 0, scaleDescent_ = 0, scaleGap_ = 0;
    uint64_t generation_ = 0;
};

// UTF-8 to code points; invalid bytes read as U+FFFD.
std::vector<uint32_t> DecodeUtf8(std::string_view s);

} // namespace vel
