/*
 * Saves the picture, if there is one, as a PNG and copies the text with its link to the clipboard.
 * Both steps are tried even if the first fails, and their errors are gathered into one result.
 * That result travels through the online services' queue, so the callback does not run inside
 * Share.
 */
#include "platform/online/ShareSheet.h"

#include <ctime>
#include <filesystem>

#include "platform/online/Device.h"
#include "platform/online/OnlineServices.h"

namespace fs = std::filesystem;

namespace vel::ShareSheet {

bool Share(const ShareContent& content, std::function<void(const ShareResult&)> done) {
    OnlineServices* online = OnlineServices::Current();
    // Checked before anything is saved or copied, so false means the share had no effect.
    if (!online) return false;
    ShareResult result;
    std::string error;
    if (!content.picture.empty()) {
        std::time_t t = std::time(nullptr);
        std::tm tm{};
        localtime_r(&t, &tm);
        char stamp[32];
        std::strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", &tm);
        fs::path dir = fs::path(Device::DataFolder()) / "shared";
        std::error_code ec;
        fs::create_directories(dir, ec);
        fs::path file = dir / (content.pictureName + "-" + stamp + ".png");
        if (ScreenCapture::SavePng(content.picture, file.string())) result.picturePath = file.string();
        else error = "the picture could not be saved to " + file.string();
    }
    std::string text = content.text;
    // The space goes in only between two parts; a link alone is copied without one.
    if (!content.url.empty()) text += (text.empty() ? "" : " ") + content.url;
    std::string clipError;
    bool copied = Device::SetClipboardText(text, &clipError);
    if (!copied) error += (error.empty() ? "" : "; ") + std::string("the text could not be copied: ") + clipError;
    // One failed step is enough to clear started, yet picturePath stays filled if the picture was
    // saved and only the copy failed.
    result.started = error.empty();
    result.message = result.started ? (result.picturePath.empty() ? "text copied to the clipboard"
                                                                 : "text copied, picture saved to " + result.picturePath)
                                    : error;
    online->Post([done = std::move(done), result] { done(result); });
    return true;
}

} // namespace vel::ShareSheet
