/*
 * Keeps one process-wide list of quality presets and the index of the one in use. Both index and
 * name selection end in the same setter, which clamps, ignores an unchanged index and raises the
 * change event. Readers get references into the list, so replacing it invalidates what they hold.
 */
#include "platform/render/Quality.h"

#include <algorithm>

namespace vel {

namespace {
std::vector<QualityLevel>& Levels() {
    static std::vector<QualityLevel> v = {
        {"Low", 0.25f, 0.5f, false, true, 4.f, true},
        {"Medium", 0.5f, 0.75f, true, true, 2.f, true},
        {"High", 1.f, 1.f, true, true, 1.f, false},
        {"Ultra", 1.f, 1.5f, true, true, 0.5f, false},
    };
    return v;
}
int gLevel = 2;
} // namespace

const std::vector<QualityLevel>& QualitySettings::levels() { return Levels(); }

std::vector<std::string> QualitySettings::names() {
    std::vector<std::string> n;
    for (auto& l : Levels()) n.push_back(l.name);
    return n;
}

void QualitySettings::SetLevels(std::vector<QualityLevel> levels) {
    // An empty list is refused because the clamps elsewhere need a last index of at least 0.
    if (levels.empty()) return;
    Levels() = std::move(levels);
    // Pulls the index back into a shorter list: from level 3, two new presets give min(3, 1) = 1.
    SetQualityLevel(std::min(gLevel, static_cast<int>(Levels().size()) - 1));
}

int QualitySettings::GetQualityLevel() { return gLevel; }

void QualitySettings::SetQualityLevel(int index) {
    index = std::clamp(index, 0, static_cast<int>(Levels().size()) - 1);
    if (index == gLevel) return;
    // Stored before the event, so listeners calling current() already see the new level.
    gLevel = index;
    changed().Raise(index);
}

bool QualitySettings::SetQualityLevel(const std::string& name) {
    for (size_t i = 0; i < Levels().size(); ++i)
        if (Levels()[i].name == name) {
            SetQualityLevel(static_cast<int>(i));
            return true;
        }
    return false;
}

void QualitySettings::IncreaseLevel() { SetQualityLevel(gLevel + 1); }
void QualitySettings::DecreaseLevel() { SetQualityLevel(gLevel - 1); }
bool QualitySettings::IsLowEnd(int index) {
    return Levels()[std::clamp(index, 0, static_cast<int>(Levels().size()) - 1)].lowEnd;
}

const QualityLevel& QualitySettings::current() { return Levels()[std::clamp(gLevel, 0, static_cast<int>(Levels().size()) - 1)]; }

Event<int>& QualitySettings::changed() {
    static Event<int> e;
    return e;
}

} // namespace vel
