#pragma once
// Quality presets: named levels from "Low" to "Ultra" that the renderer and effects read.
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

    static Event<int>& changed();
};

} // namespace vel
