/*
 * Keeps a random identifier for this install on disk and opens addresses in the browser. A
 * well-formed stored identifier is returned as it is; otherwise a new one is drawn and saved
 * beside the preferences. Failures show as an empty string or false.
 */
#include "platform/online/Device.h"

#include <SDL.h>
#include <fcntl.h>
#include <sys/random.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "platform/prefs/Prefs.h"

namespace fs = std::filesystem;

namespace vel::Device {

std::string DataFolder() {
    fs::path p = fs::path(PlayerPrefs::Store().Path()).parent_path();
    return p.empty() ? std::string(".") : p.string();
}

std::string UniqueIdentifier() {
    fs::path file = fs::path(DataFolder()) / "device-id";
    {
        std::ifstream in(file);
        std::string id;
        // Anything but 64 lowercase hex digits, such as a missing or cut-short file, falls through
        // to a new identifier.
        if (in >> id && id.size() == 64 && id.find_first_not_of("0123456789abcdef") == std::string::npos) return id;
    }
    unsigned char bytes[32];
    size_t got = 0;
    while (got < sizeof bytes) {
        ssize_t n = getrandom(bytes + got, sizeof bytes - got, 0);
        if (n <= 0) return {};
        got += static_cast<size_t>(n);
    }
    static const char* hex = "0123456789abcdef";
    std::string id;
    // High half first: 0xA7 becomes "a7", so 32 bytes give the 64 digits checked above.
    for (unsigned char b : bytes) {
        id.push_back(hex[b >> 4]);
        id.push_back(hex[b & 15]);
    }
    std::error_code ec;
    fs::create_directories(file.parent_path(), ec);
    // Written whole and renamed into place, readable by the player only.
    fs::path tmp = file;
    tmp += ".tmp";
    int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) return {};
    // Synced before the rename, so the final name is not given to content that has yet to reach
    // the disk.
    bool ok = ::write(fd, id.data(), id.size()) == static_cast<ssize_t>(id.size()) && ::fsync(fd) == 0;
    ::close(fd);
    if (ok) fs::rename(tmp, file, ec);
    // An identifier that was not stored is withheld, because the next call would make a different
    // one.
    if (!ok || ec) {
        fs::remove(tmp, ec);
        return {};
    }
    return id;
}

bool OpenURL(const std::string& url, std::string* error) {
    if (url.empty()) {
        if (error) *error = "no address";
        return false;
    }
    if (SDL_OpenURL(url.c_str()) != 0) {
        if (error) *error = SDL_GetError();
        return false;
    }
    return true;
}

} // namespace vel::Device
