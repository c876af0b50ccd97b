/*
 * Saves a shared text, link and picture as files in a folder, puts the words on the clipboard when
 * SDL video is running, and reports the outcome later. Share does the work at once but only queues
 * the answer with its result; OnInput hands the queued answers out. A failure takes the same
 * route, as a result with started false and an error text.
 */
#include "platform/share/ShareSheet.h"

#include <SDL.h>

#include <cctype>
#include <ctime>
#include <filesystem>
#include <fstream>

namespace vel {

ShareSheet* ShareSheet::Current() {
    Engine* e = Engine::Current();
    return e ? e->FindModule<ShareSheet>() : nullptr;
}

PictureFolderShareSheet::PictureFolderShareSheet(std::string folder) : folder_(std::move(folder)) {}

std::string PictureFolderShareSheet::FileStem(const std::string& subject) {
    std::string safe;
    // The cast is needed because isalnum is undefined for negative values, which bytes of
    // non-ASCII text can be. "my photo!" becomes "my_photo_".
    for (char c : subject) safe += (std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '_') ? c : '_';
    if (safe.empty()) safe = "shared";
    std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    char stamp[32];
    std::strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", &local);
    return safe + "-" + stamp;
}

void PictureFolderShareSheet::Share(ShareRequest request, ShareAnswer answer) {
    namespace fs = std::filesystem;
    ShareResult result;
    std::error_code ec;
    fs::create_directories(folder_, ec);
    if (ec) {
        result.error = "cannot make the folder " + folder_ + ": " + ec.message();
    } else {
        // A second share within the same second gets its own files.
        std::string stem = FileStem(request.subject);
        fs::path base = fs::path(folder_) / stem;
        // With x.txt taken it tries x-2, then x-3. The .txt decides, since a share without a
        // picture writes one too.
        for (int n = 2; fs::exists(base.string() + ".txt", ec); ++n) base = fs::path(folder_) / (stem + "-" + std::to_string(n));
        bool ok = true;
        if (!request.picture.empty()) {
            result.savedPath = base.string() + ".png";
            if (!ScreenCapture::SavePng(request.picture, result.savedPath)) {
                ok = false;
                result.error = "cannot write " + result.savedPath;
            }
        }
        if (ok) {
            std::ofstream text(base.string() + ".txt", std::ios::trunc);
            text << request.text << '\n' << request.link << '\n';
            text.close();
            if (!text) {
                ok = false;
                result.error = "cannot write " + base.string() + ".txt";
            }
        }
        result.started = ok;
        if (ok && SDL_WasInit(SDL_INIT_VIDEO) != 0) {
            std::string words = request.text;
            if (!request.link.empty()) words += (words.empty() ? "" : " ") + request.link;
            result.copied = SDL_SetClipboardText(words.c_str()) == 0;
        }
    }
    answers_.emplace_back(std::move(answer), std::move(result));
}

void PictureFolderShareSheet::OnInput() {
    if (answers_.empty()) return; // an empty queue would still cost a deque's allocation each frame
    std::deque<std::pair<ShareAnswer, ShareResult>> ready;
    ready.swap(answers_);
    // The queue was swapped out first, so an answer that calls Share again adds to answers_
    // without disturbing this loop.
    for (auto& [answer, result] : ready)
        if (answer) answer(result);
}

} // namespace vel
