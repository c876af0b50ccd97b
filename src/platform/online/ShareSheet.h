#pragma once
// The share sheet: hands a text, a link and a picture to the system. On the desktop the
// picture is saved beside the preferences and the text with its link goes to the clipboard.
// The answer comes on the main thread at the next frame.
#include <functional>
#include <string>

#include "platform/render/ScreenCapture.h"

namespace vel {

struct ShareContent {
    std::string text;
    std::string url;
    Picture picture;        // may be empty
    std::string pictureName = "share"; // file name stem
};

struct ShareResult {
    bool started = false;
    std::string message;    // why it failed, or where the picture went
    std::string picturePath;
};

namespace ShareSheet {
// False (and no answer) when there are no online services to answer through.
bool Share(const ShareContent& content, std::function<void(const ShareResult&)> done);
} // namespace ShareSheet

} // namespace vel
