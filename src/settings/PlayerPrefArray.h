#pragma once
// Small integer arrays in one stored string, one decimal digit per element: [3, 0, 2] is
// kept as "302". Mission progress uses the values 0 to 3; only 0 to 9 read back intact.
#include <string>
#include <vector>

namespace vel {

class PlayerPrefArray {
public:
    // Stores the decimal text of each element, in order and with no separator. Always true.
    static bool SetIntArray(const std::string& key, const std::vector<int>& intArray);
    // One element per stored character (its code minus that of '0'); three zeros for an
    // absent key, nothing for an empty string.
    static std::vector<int> GetIntArray(const std::string& key);
    // What an unlock or badge key stands at, whichever form it holds: a stored integer as it
    // is (a float cut to a whole number); a string of digits, such as a mission's progress
    // under its level key, as the sum of its digits (the stars earned there, each counted by
    // its difficulty: "210" is 3); nothing stored, or text with no digit, 0.
    static int GetProgressValue(const std::string& key);
};

} // namespace vel
