/*
 * Checks and normalizes text that comes from players before it is stored or shown. The UTF-8
 * decoder underneath does the groundwork: validation, character counting and display-name cleaning
 * all walk a string through it one code point at a time. Rejected input comes back as false, an
 * empty string or nullopt, with no reason given. The functions keep no state and can be called in
 * any order.
 */
#include "servers/backend/Text.h"

#include <cctype>
#include <vector>

#include "platform/online/BackendProtocol.h"

namespace vel::backend {

namespace {

// Decodes one code point at s[i]; returns its length, 0 when the bytes are not valid UTF-8.
size_t DecodeOne(std::string_view s, size_t i, uint32_t& cp) {
    // The caller must make sure that i is inside s. The lead byte gives the length and its low
    // bits start the value: for E2 82 AC, n is 3, 0xE2 & 0x0F is 2, and six bits from each
    // following byte make 0x20AC.
    unsigned char c = static_cast<unsigned char>(s[i]);
    size_t n = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
    if (n == 0 || i + n > s.size()) return 0;
    cp = n == 1 ? c : c & (0x7F >> n);
    for (size_t k = 1; k < n; ++k) {
        unsigned char cc = static_cast<unsigned char>(s[i + k]);
        if ((cc >> 6) != 2) return 0;
        cp = (cp << 6) | (cc & 0x3F);
    }
    // The smallest value that needs each length. C0 AF would decode to 0x2F in two bytes, below
    // 0x80, and is refused, so a character has one accepted spelling. Surrogates and values above
    // 0x10FFFF are refused too.
    static const uint32_t minFor[] = {0, 0, 0x80, 0x800, 0x10000};
    if (cp < minFor[n] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
    return n;
}

// Besides the control codes this covers invisible characters and marks that change the writing
// direction, with which a name could look like another or disturb the text around it.
bool IsControl(uint32_t cp) {
    return cp < 0x20 || cp == 0x7F || (cp >= 0x80 && cp < 0xA0) || cp == 0x200B || cp == 0x200E ||
           cp == 0x200F || (cp >= 0x202A && cp <= 0x202E) || (cp >= 0x2066 && cp <= 0x2069) || cp == 0xFEFF;
}

} // namespace

bool IsValidUtf8(std::string_view s) {
    for (size_t i = 0; i < s.size();) {
        uint32_t cp;
        size_t n = DecodeOne(s, i, cp);
        if (n == 0) return false;
        i += n;
    }
    return true;
}

// Counts code points, not bytes or what a reader sees as one letter. An invalid byte counts as
// one, so the loop moves on for any input.
size_t CountCharacters(std::string_view s) {
    size_t count = 0;
    for (size_t i = 0; i < s.size();) {
        uint32_t cp;
        size_t n = DecodeOne(s, i, cp);
        i += n ? n : 1;
        ++count;
    }
    return count;
}

// Returns the name without tags, control characters and repeated spaces, cut to the maximum length
// in code points. Empty means that the input was not valid UTF-8 or nothing visible was left, so
// callers have to handle an empty name.
std::string CleanDisplayName(std::string_view raw) {
    if (!IsValidUtf8(raw)) return {};
    // Tags first: anything from '<' to the next '>' with no '<' between. Repeat, so that
    // "<<b>color=red>" cannot leave a tag behind once the inner one is gone.
    std::string text(raw);
    for (bool changed = true; changed;) {
        changed = false;
        std::string out;
        for (size_t i = 0; i < text.size();) {
            if (text[i] == '<') {
                size_t close = text.find('>', i + 1);
                size_t nextOpen = text.find('<', i + 1);
                // A '<' with another '<' before the next '>' is kept for now and looked at again
                // in the next pass. One that is never closed stays in the name, as in "a < b".
                if (close != std::string::npos && (nextOpen == std::string::npos || close < nextOpen)) {
                    i = close + 1;
                    changed = true;
                    continue;
                }
            }
            out.push_back(text[i++]);
        }
        text = std::move(out);
    }
    std::string out;
    size_t chars = 0;
    bool pendingSpace = false;
    for (size_t i = 0; i < text.size() && chars < static_cast<size_t>(kMaxDisplayNameLength);) {
        uint32_t cp;
        size_t n = DecodeOne(text, i, cp);
        if (n == 0) return {};
        bool space = cp == ' ' || cp == '\t' || cp == '\n' || cp == '\r' || cp == 0xA0 || cp == 0x3000;
        if (space) {
            // A space is only noted here and written once a visible character follows, so leading
            // spaces vanish and a run becomes one space.
            pendingSpace = !out.empty();
        } else if (!IsControl(cp)) {
            if (pendingSpace) {
                out.push_back(' ');
                ++chars;
                pendingSpace = false;
                if (chars >= static_cast<size_t>(kMaxDisplayNameLength)) break;
            }
            out.append(text, i, n);
            ++chars;
        }
        i += n;
    }
    return out;
}

std::optional<std::string> NormalizeEmail(std::string_view raw) {
    size_t b = 0, e = raw.size();
    while (b < e && std::isspace(static_cast<unsigned char>(raw[b]))) ++b;
    while (e > b && std::isspace(static_cast<unsigned char>(raw[e - 1]))) --e;
    std::string s(raw.substr(b, e - b));
    if (s.empty() || s.size() > static_cast<size_t>(kMaxEmailBytes) || !IsValidUtf8(s)) return std::nullopt;
    size_t at = s.find('@');
    if (at == std::string::npos || at == 0 || s.find('@', at + 1) != std::string::npos) return std::nullopt;
    std::string_view domain(s.data() + at + 1, s.size() - at - 1);
    size_t dot = domain.rfind('.');
    if (domain.empty() || dot == std::string_view::npos || dot == 0 || dot + 1 == domain.size() ||
        domain.find("..") != std::string_view::npos)
        return std::nullopt;
    for (char& c : s) {
        unsigned char u = static_cast<unsigned char>(c);
        // Refusing everything up to 0x20 keeps line breaks out of the address, which Mail.to
        // relies on; the other characters have a meaning of their own in mail headers.
        if (u <= 0x20 || u == 0x7F || c == '<' || c == '>' || c == '"' || c == '\\' || c == ',' || c == ';')
            return std::nullopt;
        c = static_cast<char>(std::tolower(u));
    }
    return s;
}

// The upper limit is in bytes, which bounds the data to be handled, and the lower one in
// characters, so "é" counts once although it takes two bytes.
bool PasswordLengthOk(std::string_view password) {
    return password.size() <= static_cast<size_t>(kMaxPasswordBytes) && IsValidUtf8(password) &&
           CountCharacters(password) >= static_cast<size_t>(kMinPasswordLength);
}

// Works character by character without recognizing existing entities, so "&lt;" becomes
// "&amp;lt;". Escape a text once, when it is put into the page. Both quote signs are covered, so
// the result also fits inside a quoted attribute.
std::string HtmlEscape(std::string_view s) {
    std::string out;
    out.reserve(s.size());
    for (char c : s) {
        switch (c) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '"': out += "&quot;"; break;
        case '\'': out += "&#39;"; break;
        default: out.push_back(c);
        }
    }
    return out;
}

} // namespace vel::backend
