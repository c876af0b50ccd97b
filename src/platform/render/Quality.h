#pragma once
// Quality presets: named levels from "Low" to "Ultra" that the renderer and effects read.
//
// The game's effects speak of "low" graphics quality: a level marked `lowEnd` drops the
// effects that cost the most fill rate for the least (the heat shimmer behind jet engines).
// Of the four built-in levels, "Low" and "Medium" are low; "High", the level the game starts
// at on a desktop, and "Ultra" show every effect.
#include <string>
#include <vector>

#include "platform/core/Event.h"

namespace vel {

struct QualityLevel {
    std::string name;
    float particleBudget = 1.f;  // fraction of each system's maxParticles
    float drawDistance = 1.f;    // multiplies camera far planes
    bool imageEffects = true;
    bool vSync = true;
    float detailError = 1.f;     // pixels a coarser level of detail may stray from the finest
    bool lowEnd = false;         // low graphics quality: fill-rate effects (heat shimmer) are off
};

class QualitySettings {
public:
    // "Low", "Medium", "High", "Ultra" unless replaced.
    static const std::vector<QualityLevel>& levels();
    static std::vector<std::string> names();
    static void SetLevels(std::vector<QualityLevel> levels);

    static int GetQualityLevel();
    static void SetQualityLevel(int index);
    // Returns false when the name is unknown.
    static bool SetQualityLevel(const std::string& name);
    static void IncreaseLevel();
    static void DecreaseLevel();
    static const QualityLevel& current();
    static std::string currentName() { return current().name; }
    // Whether a level counts as low graphics quality (an unknown level counts as the nearest one).
    static bool IsLowEnd(int index);

    static Event<int>& changed();
};

} // namespace vel
