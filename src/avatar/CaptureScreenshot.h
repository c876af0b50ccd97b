#pragma once
// The screenshot key: releasing P saves a picture of the screen as a PNG in a "screenshots"
// folder next to the stored preferences, and logs where it went.
#include <chrono>
#include <string>

#include "platform/core/Entity.h"

namespace vel {

class CaptureScreenshot : public Component {
    VEL_OBJECT(CaptureScreenshot, Component)
public:
    int superSizeFactor = 1; // the picture is this many times the screen's width and height

    void Update() override;
    // Saves a screenshot now; the file written, or empty (logged) when none could be.
    std::string Capture();

    // "screenshot-20250309T070503Z.png": the UTC time in the basic ISO 8601 form, which needs
    // neither ':' nor '/' and so is a valid file name everywhere.
    static std::string FileName(std::chrono::system_clock::time_point when);
    // The "screenshots" folder beside the preferences file.
    static std::string Folder();
};

} // namespace vel
