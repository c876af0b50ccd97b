#include "settings/PlayerPrefArray.h"

#include "platform/prefs/Prefs.h"

namespace vel {

bool PlayerPrefArray::SetIntArray(const std::string& key, const std::vector<int>& intArray) {
    std::string text;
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

} // namespace vel
