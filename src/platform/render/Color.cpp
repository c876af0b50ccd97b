/*
 * Converts colours between floats, bytes and text. Text is first packed into one 32-bit number,
 * red in the top byte and alpha in the lowest, whether it came from hex digits or the name table,
 * and FromRgba then unpacks it to floats.
 */
#include "platform/render/Color.h"

#include <cctype>
#include <cstdio>

namespace vel {

Color32 ToColor32(const Color& c) {
    // Adding 0.5 before the cast rounds to the nearest byte: 0.5 becomes 127.5, then 128. The
    // clamp keeps the result within 0..255.
    auto b = [](float v) { return static_cast<uint8_t>(Mathf::Clamp01(v) * 255.f + 0.5f); };
    return {b(c.r), b(c.g), b(c.b), b(c.a)};
}

Color ToColor(Color32 c) { return {c.r / 255.f, c.g / 255.f, c.b / 255.f, c.a / 255.f}; }

namespace {
struct Named {
    const char* name;
    uint32_t rgba;
};
// Names must be in lower case here, because ParseColor lowers only the text it is given.
const Named kNames[] = {
    {"black", 0x000000ff},  {"white", 0xffffffff},   {"red", 0xff0000ff},     {"lime", 0x00ff00ff},
    {"green", 0x008000ff},  {"blue", 0x0000ffff},    {"yellow", 0xffff00ff},  {"cyan", 0x00ffffff},
    {"aqua", 0x00ffffff},   {"magenta", 0xff00ffff}, {"fuchsia", 0xff00ffff}, {"grey", 0x808080ff},
    {"gray", 0x808080ff},   {"orange", 0xffa500ff},  {"purple", 0x800080ff},  {"brown", 0xa52a2aff},
    {"darkblue", 0x0000a0ff}, {"lightblue", 0xadd8e6ff}, {"maroon", 0x800000ff}, {"navy", 0x000080ff},
    {"olive", 0x808000ff},  {"silver", 0xc0c0c0ff},  {"teal", 0x008080ff},    {"clear", 0x00000000},
};
int Hex(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}
Color FromRgba(uint32_t v) {
    return {((v >> 24) & 255) / 255.f, ((v >> 16) & 255) / 255.f, ((v >> 8) & 255) / 255.f, (v & 255) / 255.f};
}
} // namespace

bool ParseColor(std::string_view text, Color& out) {
    if (text.empty()) return false;
    if (text[0] == '#') {
        std::string_view h = text.substr(1);
        // Digits are checked before any are packed, as the -1 for a bad one would spoil the other
        // channels.
        for (char c : h)
            if (Hex(c) < 0) return false;
        uint32_t v = 0;
        if (h.size() == 3 || h.size() == 4) {
            // Multiplying by 17 doubles a digit, 8 becoming 0x88, so "#F80" means "#FF8800". A
            // fourth digit is alpha.
            for (char c : h) v = (v << 8) | static_cast<uint32_t>(Hex(c) * 17);
            if (h.size() == 3) v = (v << 8) | 0xff;
        } else if (h.size() == 6 || h.size() == 8) {
            for (char c : h) v = (v << 4) | static_cast<uint32_t>(Hex(c));
            if (h.size() == 6) v = (v << 8) | 0xff;
        } else {
            return false;
        }
        out = FromRgba(v);
        return true;
    }
    for (auto& n : kNames) {
        std::string_view name(n.name);
        // Equal lengths rule out prefixes and keep text[i] in range.
        if (name.size() != text.size()) continue;
        bool same = true;
        for (size_t i = 0; i < name.size() && same; ++i)
            same = std::tolower(static_cast<unsigned char>(text[i])) == name[i];
        if (same) {
            out = FromRgba(n.rgba);
            return true;
        }
    }
    return false;
}

std::string ColorToHex(const Color& c) {
    Color32 b = ToColor32(c);
    // Room for '#', eight digits and the closing zero.
    char buf[10];
    std::snprintf(buf, sizeof buf, "#%02X%02X%02X%02X", b.r, b.g, b.b, b.a);
    return buf;
}

} // namespace vel
