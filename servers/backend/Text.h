#pragma once
// Checks and clean-ups of the texts players send: display names, e-mail addresses,
// passwords; and HTML escaping for the reset page.
#include <optional>
#include <string>
#include <string_view>

namespace vel::backend {

// Whether the bytes are valid UTF-8.
bool IsValidUtf8(std::string_view s);
// Characters (code points) of valid UTF-8.
size_t CountCharacters(std::string_view s);

// A display name as stored and shown: rich-text tags ("<color=red>", "</b>", any "<...>")
// removed, control characters dropped, runs of white space made one space, trimmed, and cut to
// kMaxDisplayNameLength characters. Empty when nothing is left or the text is not UTF-8.
std::string CleanDisplayName(std::string_view raw);

// The e-mail address in the form accounts are keyed by (trimmed, lower case), or nothing when
// it is not a plausible address (one '@', a dot in the domain, no spaces or control characters).
std::optional<std::string> NormalizeEmail(std::string_view raw);

// Whether a password meets the length rules (characters and bytes).
bool PasswordLengthOk(std::string_view password);

std::string HtmlEscape(std::string_view s);

} // namespace vel::backend
