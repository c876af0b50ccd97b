#pragma once
// Sharing a text, a link and a picture with the player's other apps. The game asks the current
// engine's share sheet and hears back, on the main thread between frames, whether sharing
// started or why it failed. A platform share sheet plugs in by deriving from ShareSheet; the
// desktop has none yet and uses PictureFolderShareSheet, which keeps what was shared in a folder.
//
//   if (ShareSheet* s = ShareSheet::Current())
//       s->Share({.text = "...", .link = "...", .picture = photo}, [](const ShareResult& r) { ... });
#include <deque>
#include <functional>
#include <string>

#include "platform/core/Engine.h"
#include "platform/render/ScreenCapture.h"

namespace vel {

struct ShareRequest {
    std::string text;
    std::string link;
    Picture picture;                  // empty: text and link only
    std::string subject = "shared";   // a short word for file names ("avatar", "leaderboard")
};

struct ShareResult {
    bool started = false;
    std::string error;     // why it failed, as the share sheet words it
    std::string savedPath; // the picture's file, when the share sheet keeps one
    bool copied = false;   // the text and the link are on the clipboard
};

using ShareAnswer = std::function<void(const ShareResult&)>;

class ShareSheet : public EngineModule {
public:
    // The current engine's share sheet, or null.
    static ShareSheet* Current();
    // The answer comes later, on the main thread, never from inside this call.
    virtual void Share(ShareRequest request, ShareAnswer answer) = 0;
};

// Saves the picture as a PNG, with the text and the link in a .txt beside it, into a folder
// (the game uses "shared" next to the preferences file), and answers "started" once both are
// written, or the reason they could not be. With a display it also puts the text and the link
// on the clipboard, so they can be pasted at once (without one the .txt keeps them).
class PictureFolderShareSheet final : public ShareSheet {
public:
    explicit PictureFolderShareSheet(std::string folder);
    const std::string& folder() const { return folder_; }

    void Share(ShareRequest request, ShareAnswer answer) override;
    // Answers are handed out at the start of the next frame.
    void OnInput() override;

    // "<subject>-YYYYMMDD-HHMMSS" (no characters a file name cannot hold).
    static std::string FileStem(const std::string& subject);

private:
    std::string folder_;
    std::deque<std::pair<ShareAnswer, ShareResult>> answers_;
};

} // namespace vel
