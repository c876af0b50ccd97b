/*
 * Turns text into positioned, textured glyph quads. Layout splits markup into styled runs, decodes
 * them to code points, breaks them into lines, then draws missing glyphs into the atlas for their
 * font and pixel size before it computes a quad. That order matters because an atlas may grow
 * while glyphs are added, which changes its texture coordinates. Fonts are loaded once and shared
 * through a cache, and each keeps its file bytes alive because the stb font info points into them.
 * A recursive mutex guards the cache, face creation and baking.
 */
#include "platform/render/Font.h"

#if __has_include(<sys/mman.h>)
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>
#define VEL_MAP_FONTS 1
#else
#define VEL_MAP_FONTS 0
#endif

// The packer's rectangles as the stb library was built with them.
#include <stb_rect_pack.h>
#include <stb_truetype.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>

#include "platform/core/Engine.h"
#include "platform/core/Log.h"
#include "platform/render/Color.h"

namespace vel {

namespace {
// Per-face tables are indexed by code point minus kFirst, so 'A' (65) is slot 33. Anything outside
// the range is drawn and measured as '?'.
constexpr uint32_t kFirst = 32, kCount = 224; // U+0020..U+00FF
// Recursive because Get calls itself for the bold font while it holds the lock.
std::recursive_mutex gFontMutex;
std::atomic<uint64_t> gAtlasGrowths{0};
} // namespace

uint64_t Font::AtlasGrowths() { return gAtlasGrowths.load(); }

// The glyphs of one font at one pixel size. The shelf position is counted from the top of the
// atlas, so it stays valid when the atlas doubles.
struct Font::Face {
    int size = 0;
    int over = 1;                        // horizontal oversampling
    float scale = 0;                     // pixels per font unit
    std::shared_ptr<Texture> atlas;      // one channel, rows bottom-up like every texture
    int dim = 0;
    int shelfX = 0, shelfY = 0, shelfH = 0; // where the next glyph goes: shelves filled left to right
    // Set once a glyph's pixels and its entry in `chars` are both in place; Bake skips such
    // glyphs.
    bool baked[kCount] = {};
    stbtt_packedchar chars[kCount] = {};
};

// Each pass consumes at least one byte and emits one code point, so the output is no longer than
// the input. For C3 A9 the lead byte gives 3, and (3 << 6) | 0x29 is U+00E9.
std::vector<uint32_t> DecodeUtf8(std::string_view s) {
    std::vector<uint32_t> out;
    out.reserve(s.size());
    for (size_t i = 0; i < s.size();) {
        unsigned char c = static_cast<unsigned char>(s[i]);
        // The top bits of the lead byte give the sequence length; 0 marks a byte that cannot start
        // one, such as a stray continuation byte.
        int n = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
        if (n == 0 || i + n > s.size()) {
            out.push_back(0xFFFD);
            ++i;
            continue;
        }
        // The mask keeps the payload bits of the lead byte: 0x1F for two bytes, 0x0F for three,
        // 0x07 for four.
        uint32_t cp = n == 1 ? c : c & (0x7F >> n);
        bool ok = true;
        for (int k = 1; k < n; ++k) {
            unsigned char cc = static_cast<unsigned char>(s[i + k]);
            if ((cc >> 6) != 2) ok = false;
            cp = (cp << 6) | (cc & 0x3F);
        }
        out.push_back(ok ? cp : 0xFFFD);
        // A broken sequence costs only its first byte, so a good character after it survives: C3
        // 41 reads as U+FFFD and then 'A'.
        i += ok ? n : 1;
    }
    return out;
}

// ---------------------------------------------------------------- rich text

namespace {
// Takes the tag without its angle brackets. On false, `cur` and `stack` are as they were, and the
// caller keeps the tag as plain text. An opening tag saves the whole style before changing it, so
// closing needs no knowledge of what was changed.
bool ParseTag(std::string_view tag, TextRun& cur, std::vector<TextRun>& stack, const Color& base) {
    if (tag == "b" || tag == "i") {
        stack.push_back(cur);
        (tag == "b" ? cur.bold : cur.italic) = true;
        return true;
    }
    if (tag.rfind("color=", 0) == 0) {
        std::string_view v = tag.substr(6);
        // A quoted value loses its first and last characters, so "lime" in quotes parses like the
        // bare word.
        if (v.size() >= 2 && (v.front() == '"' || v.front() == '\'')) v = v.substr(1, v.size() - 2);
        Color c;
        if (!ParseColor(v, c)) return false;
        stack.push_back(cur);
        cur.color = c;
        return true;
    }
    if (tag.rfind("size=", 0) == 0) {
        int s = 0;
        for (char ch : tag.substr(5)) {
            if (ch < '0' || ch > '9') return false;
            s = s * 10 + (ch - '0');
        }
        // Also catches "size=" with no digits. Zero must not get through, since a run size of 0
        // stands for the base size.
        if (s <= 0) return false;
        stack.push_back(cur);
        cur.size = s;
        return true;
    }
    // Closing restores the style saved by the latest opening tag, whatever its name. With nothing
    // open the tag is refused and shows as text.
    if (tag == "/b" || tag == "/i" || tag == "/color" || tag == "/size") {
        if (stack.empty()) return false;
        cur = stack.back();
        stack.pop_back();
        return true;
    }
    return false;
}
} // namespace

// Text collects in `cur` and is pushed as a run whenever a tag changes the style. "a<b>c</b>"
// gives "a" plain and "c" bold; empty input gives no runs.
std::vector<TextRun> ParseRichText(std::string_view text, const Color& baseColor) {
    std::vector<TextRun> runs;
    std::vector<TextRun> stack;
    TextRun cur;
    cur.color = baseColor;
    // Keeps the style in `cur` and drops only its text. Empty stretches make no run, so "<b></b>"
    // adds nothing.
    auto flush = [&] {
        if (!cur.text.empty()) {
            runs.push_back(cur);
            cur.text.clear();
        }
    };
    static constexpr std::string_view kNoParse = "<noparse>", kNoParseEnd = "</noparse>";
    for (size_t i = 0; i < text.size();) {
        // Tested before ordinary tags so that markup inside is copied untouched. Without an end
        // marker the rest of the text is literal. The literal text joins the current run, as the
        // style does not change.
        if (text.compare(i, kNoParse.size(), kNoParse) == 0) {
            size_t end = text.find(kNoParseEnd, i + kNoParse.size());
            size_t stop = end == std::string_view::npos ? text.size() : end;
            cur.text.append(text.substr(i + kNoParse.size(), stop - i - kNoParse.size()));
            i = end == std::string_view::npos ? text.size() : end + kNoParseEnd.size();
            continue;
        }
        if (text[i] == '<') {
            size_t end = text.find('>', i + 1);
            if (end != std::string_view::npos) {
                // The tag is tried on copies whose text is cleared, so saved styles carry no text
                // that a closing tag could bring back.
                TextRun probe = cur;
                probe.text.clear();
                auto stackCopy = stack;
                if (ParseTag(text.substr(i + 1, end - i - 1), probe, stackCopy, baseColor)) {
                    // The collected text must go out with the old style before `cur` takes the new
                    // one.
                    flush();
                    cur = probe;
                    cur.text.clear();
                    stack = std::move(stackCopy);
                    i = end + 1;
                    continue;
                }
            }
        }
        // Only one character is taken after a failed tag, so a later tag is still found: in
        // "<b<i>" the "<b" stays as text and "<i>" takes effect.
        cur.text.push_back(text[i]);
        ++i;
    }
    flush();
    return runs;
}

std::string EscapeRichText(std::string_view text) {
    // Each '<' alone inside its own noparse: no tag can start in the player's text, and
    // nothing in it can end the noparse early.
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        // "<b>" becomes "<noparse><</noparse>b>", which ParseRichText turns back into the three
        // characters as typed.
        if (c == '<') out += "<noparse><</noparse>";
        else out.push_back(c);
    }
    return out;
}

// Uses the same parser as Layout, so exactly the markup that Layout would hide is removed. The
// colour passed in has no effect on the result.
std::string StripRichText(std::string_view text) {
    std::string out;
    for (auto& r : ParseRichText(text, Color(1.f))) out += r.text;
    return out;
}

// ---------------------------------------------------------------- fonts

std::shared_ptr<Font> Font::Get(const std::string& requested) {
    // Held during the whole load, so two threads asking for the same font cannot both load it.
    std::lock_guard lock(gFontMutex);
    static std::map<std::string, std::shared_ptr<Font>> cache;
    std::string name = requested.empty() ? "DejaVuSans" : requested;
    if (auto it = cache.find(name); it != cache.end()) return it->second;

    namespace fs = std::filesystem;
    // Tried in order: the name as a path, the content folder when an engine exists, then the
    // system's DejaVu folder. The first file that opens is used.
    std::vector<std::string> candidates;
    if (name.find('/') != std::string::npos || name.ends_with(".ttf")) candidates.push_back(name);
    if (Engine::Current()) candidates.push_back(Engine::Current()->contentRoot() + "/fonts/" + name + ".ttf");
    candidates.push_back("/usr/share/fonts/truetype/dejavu/" + name + ".ttf");
    // The constructor is private, so make_shared cannot be used here.
    auto font = std::shared_ptr<Font>(new Font());
    font->name_ = name;
    for (auto& path : candidates) {
        std::error_code ec;
        if (!fs::exists(path, ec)) continue;
        if (font->Open(path)) break;
    }
    if (!font->bytes_) {
        // Failures are not cached: a later request searches the disk again and logs again.
        Log::Error("Font: cannot find the font '" + name + "'");
        return nullptr;
    }
    auto* info = new stbtt_fontinfo;
    if (!stbtt_InitFont(info, font->bytes_, stbtt_GetFontOffsetForIndex(font->bytes_, 0))) {
        delete info;
        Log::Error("Font: '" + name + "' is not a TrueType font");
        return nullptr;
    }
    font->info_ = info;
    int asc, desc, gap;
    stbtt_GetFontVMetrics(info, &asc, &desc, &gap);
    // Metrics are stored for a one-pixel em, so multiplying by a pixel size is enough later.
    float unit = stbtt_ScaleForMappingEmToPixels(info, 1.f);
    font->scaleAscent_ = asc * unit;
    font->scaleDescent_ = desc * unit;
    font->scaleGap_ = gap * unit;
    // The cache holds a reference, so a loaded font lives until the program's statics are
    // destroyed.
    cache[name] = font;
    // May be null when the bold file is absent; Layout then draws bold runs with the regular font.
    if (name == "DejaVuSans") font->bold_ = Get("DejaVuSans-Bold");
    return font;
}

std::shared_ptr<Font> Font::Default() { return Get("DejaVuSans"); }

Font::~Font() {
    delete static_cast<stbtt_fontinfo*>(info_);
#if VEL_MAP_FONTS
    // Nonzero only when the file was mapped; bytes read into `data_` are freed by the vector.
    if (mappedSize_) munmap(const_cast<unsigned char*>(bytes_), mappedSize_);
#endif
}

bool Font::Open(const std::string& path) {
#if VEL_MAP_FONTS
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd >= 0) {
        struct stat st {};
        // An empty file is not mapped, because mmap refuses a zero length.
        void* p = fstat(fd, &st) == 0 && st.st_size > 0
                      ? mmap(nullptr, static_cast<size_t>(st.st_size), PROT_READ, MAP_PRIVATE, fd, 0)
                      : MAP_FAILED;
        // The mapping stays valid after its descriptor is closed.
        close(fd);
        if (p != MAP_FAILED) {
            bytes_ = static_cast<const unsigned char*>(p);
            mappedSize_ = static_cast<size_t>(st.st_size);
            return true;
        }
    }
#endif
    std::ifstream f(path, std::ios::binary);
    data_.assign(std::istreambuf_iterator<char>(f), {});
    bytes_ = data_.empty() ? nullptr : data_.data();
    return bytes_ != nullptr;
}

// Descent is negative below the baseline, so subtracting it adds height: 0.9, -0.2 and no gap give
// 11 at 10 px.
float Font::LineHeight(int px) const { return (scaleAscent_ - scaleDescent_ + scaleGap_) * px; }
float Font::Ascent(int px) const { return scaleAscent_ * px; }

// Finds the face of a size or creates it with an empty atlas. Faces are held by pointer, so a
// returned reference survives later additions to `faces_`.
Font::Face& Font::GetFace(int px) {
    std::lock_guard lock(gFontMutex);
    px = std::clamp(px, 4, 160);
    for (auto& f : faces_)
        if (f->size == px) return *f;
    auto face = std::make_unique<Face>();
    face->size = px;
    // Small text is drawn at double width in the atlas, which gives smoother results at fractional
    // horizontal positions.
    face->over = px <= 24 ? 2 : 1;
    face->scale = stbtt_ScaleForMappingEmToPixels(static_cast<stbtt_fontinfo*>(info_), static_cast<float>(px));
    // Room for a line of text to start with; the atlas doubles when more glyphs are drawn.
    face->dim = 64;
    while (face->dim < 4096 && face->dim * face->dim < 16 * (px * face->over + 2) * (px + 2)) face->dim *= 2;
    // For 14 px with double oversampling the loop wants 16 * 30 * 16 = 7680 pixels; 64 squared is
    // 4096, so the side becomes 128.
    face->atlas = std::make_shared<Texture>(face->dim, face->dim, 1);
    face->atlas->name = name_ + "@" + std::to_string(px);
    std::fill(face->atlas->pixels().begin(), face->atlas->pixels().end(), 0);
    faces_.push_back(std::move(face));
    return *faces_.back();
}

// Adds the wanted glyphs that `f` lacks. Sizes are gathered first, then places are assigned, and
// pixels are drawn last, when the atlas has its final size for this batch.
void Font::Bake(Face& f, const std::vector<uint32_t>& wanted) {
    std::lock_guard lock(gFontMutex);
    std::vector<int> codepoints;
    for (uint32_t cp : wanted) {
        if (cp < kFirst || cp >= kFirst + kCount) cp = '?';
        if (!f.baked[cp - kFirst] &&
            std::find(codepoints.begin(), codepoints.end(), static_cast<int>(cp)) == codepoints.end())
            codepoints.push_back(static_cast<int>(cp));
    }
    if (codepoints.empty()) return;
    auto* info = static_cast<stbtt_fontinfo*>(info_);
    std::vector<stbtt_packedchar> out(codepoints.size());
    std::vector<stbrp_rect> rects(codepoints.size());
    stbtt_pack_range range{};
    // The point-size form scales by the em, as GetFace and Advance do. A plain height would scale
    // by ascent to descent and the glyphs would not match their advances.
    range.font_size = STBTT_POINT_SIZE(static_cast<float>(f.size));
    range.array_of_unicode_codepoints = codepoints.data();
    range.num_chars = static_cast<int>(codepoints.size());
    range.chardata_for_range = out.data();
    // Begun without pixels, the packer leaves the glyphs already drawn alone (it clears any it is
    // given); it draws into the atlas only once the rectangles are placed.
    stbtt_pack_context pc;
    stbtt_PackBegin(&pc, nullptr, f.dim, f.dim, 0, 1, nullptr);
    // Set before the rectangles are gathered, since oversampling widens them, and set the same way
    // again for drawing.
    stbtt_PackSetOversampling(&pc, static_cast<unsigned>(f.over), 1);
    stbtt_PackFontRangesGatherRects(&pc, info, &range, 1, rects.data());
    stbtt_PackEnd(&pc);
    // Shelves: glyphs in a row until the width runs out, then a row below. A full atlas doubles,
    // keeping what it holds where it is.
    for (stbrp_rect& r : rects) {
        // Repeats after each growth until the rectangle fits or the size limit is reached.
        for (;;) {
            if (f.shelfX + r.w > f.dim) {
                f.shelfY += f.shelfH;
                f.shelfX = 0;
                f.shelfH = 0;
            }
            if (f.shelfY + r.h <= f.dim && r.w <= f.dim) break;
            if (f.dim >= 4096) {
                Log::Warning("Font " + name_ + ": the atlas at " + std::to_string(f.size) + " px is full");
                return;
            }
            // Glyph rows count from the top, texture rows from the bottom: the old atlas goes to
            // the top of the new one.
            const int old = f.dim;
            f.dim *= 2;
            std::vector<uint8_t> kept;
            // The old pixels are taken out before Resize so that they can be copied back into the
            // new layout.
            kept.swap(f.atlas->pixels());
            f.atlas->Resize(f.dim, f.dim);
            auto& grown = f.atlas->pixels();
            std::fill(grown.begin(), grown.end(), 0);
            // Growing from 64 to 128 moves glyph row 0 from texture row 63 to row 127, so it is
            // still the top row.
            for (int y = 0; y < old; ++y)
                std::copy_n(&kept[static_cast<size_t>(old - 1 - y) * old], old,
                            &grown[static_cast<size_t>(f.dim - 1 - y) * f.dim]);
            ++generation_; // the glyphs stay where they were, but their texture coordinates halve
            ++gAtlasGrowths;
        }
        r.x = f.shelfX;
        r.y = f.shelfY;
        // The renderer skips rectangles that are not marked as packed, and here the shelves have
        // done the packing.
        r.was_packed = 1;
        f.shelfX += r.w;
        f.shelfH = std::max(f.shelfH, static_cast<int>(r.h));
    }
    stbtt_PackBegin(&pc, nullptr, f.dim, f.dim, 0, 1, nullptr);
    stbtt_PackSetOversampling(&pc, static_cast<unsigned>(f.over), 1);
    // Straight into the texture, whose rows run bottom-up: glyph row y is texture row dim-1-y.
    pc.pixels = f.atlas->pixels().data() + static_cast<size_t>(f.dim - 1) * f.dim;
    // The negative stride walks up the texture: with a side of 128, glyph row 0 starts at byte
    // 16256 and row 1 at 16128.
    pc.stride_in_bytes = -f.dim;
    stbtt_PackFontRangesRenderIntoRects(&pc, info, &range, 1, rects.data());
    stbtt_PackEnd(&pc);
    for (size_t i = 0; i < codepoints.size(); ++i) {
        f.chars[codepoints[i] - kFirst] = out[i];
        f.baked[codepoints[i] - kFirst] = true;
    }
    f.atlas->Apply();
}

// Creates the face if needed, so the result is not null. The font owns the texture, and growth
// resizes that same object.
const Texture* Font::Atlas(int px) { return GetFace(px).atlas.get(); }

// Needs no baked glyph, so text can be measured without touching an atlas.
float Font::Advance(uint32_t cp, int px) {
    Face& f = GetFace(px);
    if (cp < kFirst || cp >= kFirst + kCount) cp = '?';
    // As the packer works it out: the advance in font units at the face's scale.
    int advance = 0, bearing = 0;
    stbtt_GetCodepointHMetrics(static_cast<stbtt_fontinfo*>(info_), static_cast<int>(cp), &advance, &bearing);
    return f.scale * advance;
}

float Font::TextWidth(std::string_view utf8, int px) {
    float w = 0;
    for (uint32_t cp : DecodeUtf8(utf8)) w += Advance(cp, px);
    return w;
}

// Works in passes: runs, lines with widths, total size, baking, then quads. Font sizes may be
// mixed within a line, and coordinates have y pointing up.
TextLayout Font::Layout(std::string_view text, const TextSettings& s) {
    TextLayout out;
    if (s.richText) {
        out.runs = ParseRichText(text, s.color);
    } else {
        TextRun r;
        r.text = std::string(text);
        r.color = s.color;
        out.runs.push_back(std::move(r));
    }
    struct Item {
        uint32_t cp;
        int run;
        Font* font;
        int size;
        float advance;
    };
    // Lines of glyph items, broken at newlines and (when wrapping) at spaces.
    std::vector<std::vector<Item>> lines(1);
    std::vector<float> widths(1, 0.f);
    // Starting from the base size gives an empty line its normal height.
    std::vector<int> lineSizes(1, s.fontSize);
    const bool wrap = s.wrap && s.box.x > 0;
    for (int ri = 0; ri < static_cast<int>(out.runs.size()); ++ri) {
        const TextRun& run = out.runs[ri];
        Font* f = (run.bold && bold_) ? bold_.get() : this;
        int size = run.size > 0 ? run.size : s.fontSize;
        for (uint32_t cp : DecodeUtf8(run.text)) {
            if (cp == '\n') {
                lines.emplace_back();
                widths.push_back(0.f);
                lineSizes.push_back(s.fontSize);
                continue;
            }
            if (cp == '\r') continue;
            float adv = f->Advance(cp, size);
            auto& line = lines.back();
            // Spaces may hang past the edge, and a line's first glyph is accepted however wide, so
            // each line makes progress. With advances of 10 and a box of 40, "ab cd" overflows at
            // 'd': "ab" stays, and "c" moves down to be joined by 'd'.
            if (wrap && widths.back() + adv > s.box.x && !line.empty() && cp != ' ') {
                // Move the last word to a new line when there is a space to break at.
                int brk = -1;
                for (int k = static_cast<int>(line.size()) - 1; k >= 0; --k)
                    if (line[k].cp == ' ') {
                        brk = k;
                        break;
                    }
                std::vector<Item> carry;
                // The space itself is dropped. With no space in the line nothing is carried, and
                // the word is split before the current glyph.
                if (brk >= 0) {
                    carry.assign(line.begin() + brk + 1, line.end());
                    line.resize(brk);
                }
                float w = 0;
                for (auto& it : line) w += it.advance;
                widths.back() = w;
                // Growing `lines` may move its elements, so `line` must not be used past this
                // point.
                lines.emplace_back(std::move(carry));
                float cw = 0;
                for (auto& it : lines.back()) cw += it.advance;
                widths.push_back(cw);
                lineSizes.push_back(s.fontSize);
            }
            lines.back().push_back({cp, ri, f, size, adv});
            widths.back() += adv;
            lineSizes.back() = std::max(lineSizes.back(), size);
        }
    }
    float totalH = 0;
    std::vector<float> lineH(lines.size());
    for (size_t i = 0; i < lines.size(); ++i) {
        lineH[i] = LineHeight(lineSizes[i]) * s.lineSpacing;
        totalH += lineH[i];
    }
    float maxW = 0;
    for (float w : widths) maxW = std::max(maxW, w);
    out.size = Vec2(maxW, totalH);
    out.lineCount = static_cast<int>(lines.size());

    int a = static_cast<int>(s.alignment);
    // Relies on the order of TextAnchor: LowerCenter is 7, giving column 1 and row 2.
    int col = a % 3, row = a / 3; // col: left/center/right, row: upper/middle/lower
    float top;
    // `top` is the upper edge of the text measured from the box's bottom. A box 100 high with 40
    // of text, centred, gives 70, leaving 30 on both sides.
    if (row == 0) top = s.box.y;
    else if (row == 1) top = (s.box.y + totalH) * 0.5f;
    else top = totalH;

    // The glyphs not yet in their atlases are drawn in, a batch per font and size.
    struct Missing {
        Font* font;
        int size;
        std::vector<uint32_t> codepoints;
    };
    std::vector<Missing> missing;
    for (auto& line : lines)
        for (auto& it : line) {
            uint32_t cp = (it.cp < kFirst || it.cp >= kFirst + kCount) ? '?' : it.cp;
            if (cp == ' ' || it.font->GetFace(it.size).baked[cp - kFirst]) continue;
            auto m = std::find_if(missing.begin(), missing.end(),
                                  [&](const Missing& x) { return x.font == it.font && x.size == it.size; });
            if (m == missing.end()) m = missing.insert(missing.end(), Missing{it.font, it.size, {}});
            m->codepoints.push_back(cp);
        }
    // Finished for all batches before the first quad is made, so no quad here holds coordinates
    // from before a growth.
    for (auto& m : missing) m.font->Bake(m.font->GetFace(m.size), m.codepoints);

    float y = top;
    for (size_t li = 0; li < lines.size(); ++li) {
        // The line's largest size sets the baseline, so glyphs of different sizes stand on the
        // same one.
        float baseline = y - Ascent(lineSizes[li]);
        float x = col == 0 ? 0.f : col == 1 ? (s.box.x - widths[li]) * 0.5f : s.box.x - widths[li];
        for (auto& it : lines[li]) {
            uint32_t cp = (it.cp < kFirst || it.cp >= kFirst + kCount) ? '?' : it.cp;
            if (cp != ' ') {
                Face& face = it.font->GetFace(it.size);
                stbtt_aligned_quad q;
                // The pen stays at zero, making the quad relative to the glyph's origin; `x`
                // carries the position along the line.
                float qx = 0, qy = 0;
                stbtt_GetPackedQuad(face.chars, face.atlas->width(), face.atlas->height(), static_cast<int>(cp - kFirst),
                                    &qx, &qy, &q, 0);
                GlyphQuad g;
                // stb's y points down, so the edges swap: y0 = -10 and y1 = 2 on a baseline of 20
                // give 18 to 30. The texture's v is flipped for the same reason.
                g.min = Vec2(x + q.x0, baseline - q.y1);
                g.max = Vec2(x + q.x1, baseline - q.y0);
                g.uvMin = Vec2(q.s0, 1.f - q.t1);
                g.uvMax = Vec2(q.s1, 1.f - q.t0);
                g.color = out.runs[it.run].color;
                g.atlas = face.atlas.get();
                // Keeps the code point from the text even when '?' is drawn in its place.
                g.codepoint = it.cp;
                g.run = it.run;
                // Glyphs without visible area make no quad, but they still advance the line.
                if (g.max.x > g.min.x && g.max.y > g.min.y) out.glyphs.push_back(g);
            }
            x += it.advance;
        }
        y -= lineH[li];
    }
    return out;
}

} // namespace vel
