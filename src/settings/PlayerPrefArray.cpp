/*
 * Packs small integers into one preference string and reads them back, digit by digit or as one
 * progress total.
 */
#include "settings/PlayerPrefArray.h"

#include <climits>
#include <cmath>

#include "platform/prefs/Prefs.h"

namespace vel {

bool PlayerPrefArray::SetIntArray(const std::string& key, const std::vector<int>& intArray) {
    std::string text;
    // Nothing marks where an element ends: {1, 12} is stored as "112" and reads back as {1, 1, 2}.
    for (int v : intArray) text += std::to_string(v);
    PlayerPrefs::SetString(key, text);
    return true;
}

std::vector<int> PlayerPrefArray::GetIntArray(const std::string& key) {
    if (!PlayerPrefs::HasKey(key)) return {0, 0, 0};
    std::string text = PlayerPrefs::GetString(key);
    std::vector<int> out;
    out.reserve(text.size());
    for (char c : text) out.push_back(static_cast<int>(c) - static_cast<int>('0'));
    return out;
}

int PlayerPrefArray::GetProgressValue(const std::string& key) {
    if (!PlayerPrefs::HasKey(key)) return 0;
    // A key holds one type; each reader gives its default for the others.
    if (int i = PlayerPrefs::GetInt(key, INT_MIN); i != INT_MIN || PlayerPrefs::GetInt(key, 0) == INT_MIN) return i;
    // The NAN default marks a key that holds no float. The clamp keeps the cast within int: 2.7
    // gives 2, 3e9 gives 2000000000.
    if (float f = PlayerPrefs::GetFloat(key, NAN); std::isfinite(f))
        return static_cast<int>(std::fmax(std::fmin(std::trunc(f), 2e9f), -2e9f));
    int sum = 0;
    for (char c : PlayerPrefs::GetString(key))
        if (c >= '0' && c <= '9') sum += c - '0';
    return sum;
}

} // namespace vel
