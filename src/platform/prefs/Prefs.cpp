/*
 * Keeps typed key-value settings in memory and mirrors them to a versioned JSON file. Load reads
 * the whole file, parses it into a separate map and only then fills the store, trying to set aside
 * the original when some of it is unusable. Setters go through Put, which marks the store dirty on
 * a real change, and Save writes only when dirty, through a temporary file and a rename. A failed
 * read sets a flag that blocks Save until another Load resets it. PlayerPrefs forwards reads and
 * writes to the store given to SetStore, or to a default one opened on first use.
 */
#include "platform/prefs/Prefs.h"

#include "platform/core/Log.h"

#include <nlohmann/json.hpp>

#include <bit>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <limits>
#include <memory>
#include <optional>

#include <fcntl.h>
#include <pwd.h>
#include <unistd.h>

namespace vel {

namespace fs = std::filesystem;
using Json = nlohmann::json;

namespace {

} // namespace

static void PrefsWarn(std::string_view text) { Log::Warning(text); }

namespace {

// Save writes this number and ParseValues rejects a file with a different one, so raising it makes
// existing files load as Corrupt unless ParseValues learns to accept them too.
constexpr int kFormatVersion = 1;
using ValueMap = std::map<std::string, std::variant<int, float, std::string>, std::less<>>;

// Adds the quotes only; quotes or control characters inside the text are not escaped, so this is
// for messages and not for building JSON.
std::string Quoted(std::string_view s) {
    std::string out = "\"";
    out += s;
    out += '"';
    return out;
}

// Takes the error number as an argument so that callers pass errno straight after the failed call,
// before another call can change it.
std::string ErrnoText(int err) {
    return std::strerror(err);
}

// JSON has no NaN or infinity; they are written as these strings.
Json FloatToJson(float f) {
    if (std::isnan(f)) return "nan";
    if (std::isinf(f)) return f > 0 ? "inf" : "-inf";
    // The shortest text that reads back as this float keeps the file readable
    // ("0.7", not "0.699999988"), but the reader goes text -> double -> float,
    // so use it only when that path lands on the same float.
    char buf[32];
    // to_chars adds no terminating zero, so the end pointer is what bounds the text for
    // from_chars.
    auto end = std::to_chars(buf, buf + sizeof buf, f).ptr;
    double shortest = 0;
    std::from_chars(buf, end, shortest);
    // For 0.7f the text is "0.7"; the double 0.7 narrows to the same 32 bits, so 0.7 is stored.
    // Comparing bits rather than values also keeps the sign of -0.
    if (std::bit_cast<uint32_t>(static_cast<float>(shortest)) == std::bit_cast<uint32_t>(f)) return shortest;
    // Widening a float to double is exact, so this longer form always narrows back to the same
    // float.
    return static_cast<double>(f);
}

// Reverses FloatToJson. The three special strings are the only way to get a non-finite result;
// whole numbers such as 2 are accepted as floats.
std::optional<float> FloatFromJson(const Json& j) {
    if (j.is_string()) {
        const auto& s = j.get_ref<const std::string&>();
        if (s == "nan") return std::numeric_limits<float>::quiet_NaN();
        if (s == "inf") return std::numeric_limits<float>::infinity();
        if (s == "-inf") return -std::numeric_limits<float>::infinity();
        return std::nullopt;
    }
    if (!j.is_number()) return std::nullopt;
    float f = static_cast<float>(j.get<double>());
    // A number beyond float range, such as 1e39, turns into infinity in the cast and is refused
    // here instead of being loaded as "inf".
    if (!std::isfinite(f)) return std::nullopt;
    return f;
}

// Accepts only whole numbers written without a fraction or exponent: 3.0 is a floating-point
// number to the parser and is refused.
std::optional<int> IntFromJson(const Json& j) {
    // Unsigned has to be tested first, because is_number_integer is also true for unsigned values.
    // Read as int64_t, 18446744073709551615 would wrap to -1 and pass the range check below.
    if (j.is_number_unsigned()) {
        auto u = j.get<uint64_t>();
        // The largest accepted value is 2147483647; 2147483648 is refused rather than wrapped to a
        // negative int.
        if (u > static_cast<uint64_t>(std::numeric_limits<int>::max())) return std::nullopt;
        return static_cast<int>(u);
    }
    if (j.is_number_integer()) {
        auto i = j.get<int64_t>();
        if (i < std::numeric_limits<int>::min() || i > std::numeric_limits<int>::max()) return std::nullopt;
        return static_cast<int>(i);
    }
    return std::nullopt;
}

// Reads one entry; returns what is wrong with it, or empty.
std::string ParseEntry(const Json& entry, ValueMap::mapped_type& out) {
    // An entry looks like {"int": 5}: the single key names the type, which lets Load tell the int
    // 1 from the float 1. The size check also guarantees that begin() below points at a member.
    if (!entry.is_object() || entry.size() != 1) return "is not a one-entry object";
    const std::string& type = entry.begin().key();
    const Json& v = entry.begin().value();
    if (type == "int") {
        auto i = IntFromJson(v);
        if (!i) return "is not a valid int";
        out = *i;
    } else if (type == "float") {
        auto f = FloatFromJson(v);
        if (!f) return "is not a valid float";
        out = *f;
    } else if (type == "string") {
        if (!v.is_string()) return "is not a valid string";
        out = v.get<std::string>();
    } else {
        return "has unknown type " + Quoted(type);
    }
    return {};
}

// Checks the document's frame and fills out with every usable value; returns what is wrong
// with the frame (nothing is usable then), or empty. Unusable values go to `bad` with the reason.
std::string ParseValues(const Json& root, ValueMap& out,
                        std::vector<std::pair<std::string, std::string>>& bad) {
    if (!root.is_object()) return "not a JSON object";
    auto version = root.find("version");
    // The version is checked before the values are looked at, so entries of another format are
    // never interpreted by these rules.
    if (version == root.end() || *version != kFormatVersion) return "unsupported version";
    auto values = root.find("values");
    if (values == root.end() || !values->is_object()) return "\"values\" is not an object";
    for (const auto& [key, entry] : values->items()) {
        ValueMap::mapped_type value;
        // Each entry is judged on its own, so one bad value costs only its key. ParseEntry assigns
        // value only on success, and a failed entry never reaches out.
        std::string problem = ParseEntry(entry, value);
        if (problem.empty())
            out.emplace(key, std::move(value));
        else
            bad.emplace_back(key, std::move(problem));
    }
    return {};
}

// The stamp has a resolution of one second, so two copies made within the same second share it;
// the callers add -1, -2 and so on to keep them apart.
std::string UtcStamp() {
    std::time_t now = std::chrono::system_clock::to_time_t(std::chrono::system_clock::now());
    std::tm tm{};
    gmtime_r(&now, &tm);
    char buf[32];
    std::strftime(buf, sizeof buf, "%Y%m%dT%H%M%SZ", &tm);
    return buf;
}

// Renames the file to <path>.corrupt-<stamp>[-n] without ever replacing an
// earlier copy. Returns the new path, or empty with err set.
std::string MoveAside(const std::string& path, std::string& err) {
    const std::string base = path + ".corrupt-" + UtcStamp();
    // Tries the plain name first, then -1 up to -999. The limit makes the search end with an error
    // instead of running on.
    for (int n = 0; n < 1000; ++n) {
        std::string candidate = n == 0 ? base : base + "-" + std::to_string(n);
        // RENAME_NOREPLACE makes the existence check and the rename one step in the kernel, so a
        // file that appears in between is not overwritten.
        if (renameat2(AT_FDCWD, path.c_str(), AT_FDCWD, candidate.c_str(), RENAME_NOREPLACE) == 0)
            return candidate;
        if (errno == EEXIST) continue;
        if (errno == EINVAL || errno == ENOSYS) {
            // The file system cannot refuse to replace; check by hand instead.
            std::error_code ec;
            // When the check itself fails, the name counts as taken: not knowing whether a copy
            // exists is treated like finding one.
            if (fs::exists(candidate, ec) || ec) continue;
            if (std::rename(path.c_str(), candidate.c_str()) == 0) return candidate;
        }
        err = ErrnoText(errno);
        return {};
    }
    err = "too many corrupt copies";
    return {};
}

bool WriteAll(int fd, const std::string& data);

// Writes the bytes to <path>.corrupt-<stamp>[-n], never replacing an earlier copy.
// Returns the copy's path, or empty with err set.
std::string CopyAside(const std::string& path, const std::string& bytes, std::string& err) {
    const std::string base = path + ".corrupt-" + UtcStamp();
    for (int n = 0; n < 1000; ++n) {
        std::string candidate = n == 0 ? base : base + "-" + std::to_string(n);
        // O_EXCL makes open fail with EEXIST when the name is taken, which moves the loop on to
        // the next suffix. Mode 0600 keeps the copy readable by its owner only.
        int fd = ::open(candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (fd < 0) {
            if (errno == EEXIST) continue;
            err = ErrnoText(errno);
            return {};
        }
        // The copy is synced before success is reported, because after a Partial load the next
        // Save replaces the original and this becomes the only place where the dropped values
        // survive.
        bool ok = WriteAll(fd, bytes) && ::fsync(fd) == 0;
        if (!ok) err = ErrnoText(errno);
        // The descriptor is closed in every case, but a close error is recorded only when nothing
        // failed earlier, so err keeps the first cause.
        if (::close(fd) != 0 && ok) {
            ok = false;
            err = ErrnoText(errno);
        }
        if (ok) return candidate;
        ::unlink(candidate.c_str());
        // A write error ends the search, since another file name would not cure a full disk. The
        // incomplete copy is removed first so that it cannot pass for a whole one.
        return {};
    }
    err = "too many corrupt copies";
    return {};
}

// write may take fewer bytes than asked, so the loop moves on by what was accepted: with 100 bytes
// and a first write of 60, the next call offers the remaining 40. On false, errno still holds the
// cause.
bool WriteAll(int fd, const std::string& data) {
    const char* p = data.data();
    size_t left = data.size();
    while (left > 0) {
        ssize_t n = ::write(fd, p, left);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        p += n;
        left -= static_cast<size_t>(n);
    }
    return true;
}

// Missing is kept apart from Failed because Load lets a new file be created in the first case and
// forbids saving in the second.
enum class ReadOutcome { Ok, Missing, Failed };

// Fills err only for Failed. After a failure partway, out may hold the first part of the file, so
// callers must not use it unless the outcome is Ok.
ReadOutcome ReadFile(const std::string& path, std::string& out, std::string& err) {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        if (errno == ENOENT) return ReadOutcome::Missing;
        err = ErrnoText(errno);
        return ReadOutcome::Failed;
    }
    out.clear();
    char buf[8192];
    for (;;) {
        // A directory at this path can be opened for reading on Linux but fails here with EISDIR,
        // and so ends as Failed, not as Missing.
        ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0) {
            if (errno == EINTR) continue;
            err = ErrnoText(errno);
            ::close(fd);
            return ReadOutcome::Failed;
        }
        if (n == 0) break;
        out.append(buf, static_cast<size_t>(n));
    }
    ::close(fd);
    return ReadOutcome::Ok;
}

} // namespace

const char* ToString(PrefsStore::LoadStatus status) {
    switch (status) {
    case PrefsStore::LoadStatus::Ok:
        return "ok";
    case PrefsStore::LoadStatus::Missing:
        return "missing";
    case PrefsStore::LoadStatus::Partial:
        return "partial";
    case PrefsStore::LoadStatus::Corrupt:
        return "corrupt";
    case PrefsStore::LoadStatus::IoError:
        return "io error";
    }
    // Reached only for a value outside the enum. The switch has no default, so compilers can warn
    // when a new status is not handled.
    return "unknown";
}

PrefsStore::PrefsStore(std::string path) : path_(std::move(path)) {}

PrefsStore::LoadResult PrefsStore::Load() {
    // All state is reset before the file is touched, so changes not yet saved are discarded, and a
    // block on saving left by an earlier Load is lifted if this read works.
    values_.clear();
    dirty_ = false;
    keepFile_ = false;
    warnedKeep_ = false;

    LoadResult result;
    std::string text;
    switch (ReadFile(path_, text, result.reason)) {
    case ReadOutcome::Missing:
        result.status = LoadStatus::Missing;
        return result;
    case ReadOutcome::Failed:
        result.status = LoadStatus::IoError;
        keepFile_ = true;
        PrefsWarn("Could not read preferences file " + Quoted(path_) + " (" + result.reason +
                  "); starting with defaults and not saving over it");
        return result;
    case ReadOutcome::Ok:
        break;
    }

    // Parsing goes into locals, so an exception partway leaves values_ empty rather than half
    // filled.
    ValueMap parsed;
    std::vector<std::pair<std::string, std::string>> bad;
    std::string problem;
    try {
        // The arguments after the text mean no callback, throw on bad syntax and skip comments. A
        // hand-edited file with comments loads, but the next written Save drops them. An empty
        // file is a syntax error and ends up as Corrupt.
        problem = ParseValues(Json::parse(text, nullptr, true, true), parsed, bad);
    } catch (const Json::exception& e) {
        problem = e.what();
    }

    if (problem.empty() && bad.empty()) {
        values_ = std::move(parsed);
        result.status = LoadStatus::Ok;
        return result;
    }
    if (problem.empty()) {
        // Keep what is good; the bad keys go, and the file as it was is kept in a copy.
        values_ = std::move(parsed);
        result.status = LoadStatus::Partial;
        std::string copyError;
        // The original is copied from the bytes already read, not moved, so the preferences file
        // stays in place until a Save replaces it.
        result.corruptCopy = CopyAside(path_, text, copyError);
        const std::string kept = !result.corruptCopy.empty()
                                     ? "the original is kept as " + Quoted(result.corruptCopy)
                                     : "could not keep a copy of the original (" + copyError + ")";
        for (const auto& [key, why] : bad) {
            result.dropped.push_back(key);
            if (!result.reason.empty()) result.reason += "; ";
            result.reason += "value " + Quoted(key) + " " + why;
            PrefsWarn("Preferences file " + Quoted(path_) + ": value " + Quoted(key) + " " + why +
                      "; dropped it and kept the other values; " + kept);
        }
        // The next save writes the good values back without the bad ones.
        dirty_ = true;
        return result;
    }

    // values_ is still empty from the reset above and dirty_ is false, so Save writes nothing
    // until a value is set.
    result.status = LoadStatus::Corrupt;
    result.reason = problem;
    std::string moveError;
    result.corruptCopy = MoveAside(path_, moveError);
    if (!result.corruptCopy.empty())
        PrefsWarn("Preferences file " + Quoted(path_) + " is corrupt (" + problem + "); moved it to " +
                  Quoted(result.corruptCopy) + " and starting with defaults");
    else
        PrefsWarn("Preferences file " + Quoted(path_) + " is corrupt (" + problem +
                  "); could not move it aside (" + moveError + "); starting with defaults");
    return result;
}

bool PrefsStore::Save() {
    // Tested before dirty_, so after a failed read Save returns false even when nothing has
    // changed. The warning appears once per Load, however often the game saves.
    if (keepFile_) {
        if (!warnedKeep_)
            PrefsWarn("Preferences file " + Quoted(path_) +
                      " could not be read when it was loaded; not saving over it, changes stay in memory");
        warnedKeep_ = true;
        return false;
    }
    if (!dirty_) return true;

    // ordered_json keeps insertion order, which puts "version" ahead of "values"; the default type
    // would sort them the other way round. The entries follow the key order of the map.
    nlohmann::ordered_json values = nlohmann::ordered_json::object();
    for (const auto& [key, value] : values_) {
        // Same one-member shape that ParseEntry reads; the type names here and there must stay in
        // step.
        nlohmann::ordered_json entry = nlohmann::ordered_json::object();
        if (const int* i = std::get_if<int>(&value))
            entry["int"] = *i;
        else if (const float* f = std::get_if<float>(&value))
            entry["float"] = FloatToJson(*f);
        else
            entry["string"] = std::get<std::string>(value);
        values[key] = std::move(entry);
    }
    nlohmann::ordered_json root = nlohmann::ordered_json::object();
    root["version"] = kFormatVersion;
    root["values"] = std::move(values);
    // Text that is not valid UTF-8 is written with replacement characters rather than failing.
    std::string text = root.dump(2, ' ', false, nlohmann::ordered_json::error_handler_t::replace) + "\n";

    // Logs and returns false, so each failure exit is a single return statement. dirty_ stays true
    // on these exits, so a later Save tries again.
    auto fail = [this](const std::string& why) {
        PrefsWarn("Could not save preferences to " + Quoted(path_) + " (" + why + ")");
        return false;
    };

    fs::path target(path_);
    fs::path dir = target.parent_path();
    // A bare file name has no parent path, and the folder is needed again below for the directory
    // sync.
    if (dir.empty()) dir = ".";
    std::error_code ec;
    fs::create_directories(dir, ec);
    if (ec) return fail("cannot create folder " + Quoted(dir.string()) + ": " + ec.message());

    // The temporary file lies in the same folder because rename is atomic only within one file
    // system. mkstemp replaces the X characters in place, so temp then holds the real name.
    std::string temp = path_ + ".tmp-XXXXXX";
    int fd = ::mkstemp(temp.data());
    if (fd < 0) return fail("cannot create temporary file: " + ErrnoText(errno));

    std::string error;
    if (!WriteAll(fd, text))
        error = "write failed: " + ErrnoText(errno);
    else if (::fsync(fd) != 0)
        error = "fsync failed: " + ErrnoText(errno);
    if (::close(fd) != 0 && error.empty()) error = "close failed: " + ErrnoText(errno);
    // The rename happens only after write, fsync and close have all succeeded; until then the
    // previous file is untouched.
    if (error.empty() && std::rename(temp.c_str(), path_.c_str()) != 0)
        error = "rename failed: " + ErrnoText(errno);
    if (!error.empty()) {
        ::unlink(temp.c_str());
        return fail(error);
    }

    // Make the rename itself durable; the new file is in place either way.
    int dirFd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dirFd >= 0) {
        ::fsync(dirFd);
        ::close(dirFd);
    }
    dirty_ = false;
    return true;
}

// Only a real change sets dirty_, so setting the same value every frame does not cause disk
// writes.
void PrefsStore::Put(std::string_view key, Value value) {
    auto it = values_.find(key);
    if (it == values_.end()) {
        values_.emplace(std::string(key), std::move(value));
        dirty_ = true;
        return;
    }
    Value& old = it->second;
    // A different type counts as a change even for equal numbers: replacing int 1 with float 1
    // marks the store dirty. Equal indexes also mean std::get<float>(old) below cannot throw.
    bool same = old.index() == value.index();
    if (same) {
        // Floats compare by bits, so NaN equals itself and -0 differs from 0.
        if (const float* f = std::get_if<float>(&value))
            same = std::bit_cast<uint32_t>(*f) == std::bit_cast<uint32_t>(std::get<float>(old));
        else
            same = old == value;
    }
    if (!same) {
        old = std::move(value);
        dirty_ = true;
    }
}

int PrefsStore::GetInt(std::string_view key, int def) const {
    auto it = values_.find(key);
    if (it == values_.end()) return def;
    const int* v = std::get_if<int>(&it->second);
    return v ? *v : def;
}

float PrefsStore::GetFloat(std::string_view key, float def) const {
    auto it = values_.find(key);
    if (it == values_.end()) return def;
    const float* v = std::get_if<float>(&it->second);
    return v ? *v : def;
}

std::string PrefsStore::GetString(std::string_view key, std::string_view def) const {
    auto it = values_.find(key);
    if (it == values_.end()) return std::string(def);
    const std::string* v = std::get_if<std::string>(&it->second);
    return v ? *v : std::string(def);
}

void PrefsStore::SetInt(std::string_view key, int value) {
    Put(key, value);
}
void PrefsStore::SetFloat(std::string_view key, float value) {
    Put(key, value);
}
void PrefsStore::SetString(std::string_view key, std::string_view value) {
    Put(key, std::string(value));
}

bool PrefsStore::HasKey(std::string_view key) const {
    return values_.find(key) != values_.end();
}

void PrefsStore::DeleteKey(std::string_view key) {
    auto it = values_.find(key);
    // Deleting an absent key leaves dirty_ alone, so it does not trigger a write.
    if (it != values_.end()) {
        values_.erase(it);
        dirty_ = true;
    }
}

void PrefsStore::DeleteAll() {
    if (!values_.empty()) {
        values_.clear();
        dirty_ = true;
    }
}

std::vector<std::string> PrefsStore::Keys() const {
    std::vector<std::string> keys;
    keys.reserve(values_.size());
    for (const auto& entry : values_)
        keys.push_back(entry.first);
    return keys;
}

std::string DefaultPath() {
    // Gives an empty string for an unset variable, so unset and set-but-empty are treated alike
    // below.
    auto env = [](const char* name) -> std::string {
        const char* v = std::getenv(name);
        return v ? v : "";
    };
    if (std::string prefs = env("VELTRANE_PREFS"); !prefs.empty()) return prefs;
    // A relative XDG_DATA_HOME is invalid and to be ignored.
    if (std::string xdg = env("XDG_DATA_HOME"); !xdg.empty() && xdg.front() == '/')
        return (fs::path(xdg) / "veltrane" / "prefs.json").string();
    std::string home = env("HOME");
    // Without HOME the user database is asked; if that has no answer either, the path becomes
    // relative to the working directory.
    if (home.empty()) {
        if (const passwd* pw = ::getpwuid(::getuid()); pw && pw->pw_dir)
            home = pw->pw_dir;
        else
            home = ".";
    }
    return (fs::path(home) / ".local" / "share" / "veltrane" / "prefs.json").string();
}

namespace {

PrefsStore* currentStore = nullptr;

// Returns the owning pointer by reference so that Store can fill it and SetStore can empty it.
std::unique_ptr<PrefsStore>& DefaultStore() {
    static std::unique_ptr<PrefsStore> store;
    return store;
}

} // namespace

// PrefsStore has no destructor that saves, so the default store must be saved before the reset or
// its pending changes would be lost. A reference obtained earlier from Store() to that default
// store dangles afterwards.
void PlayerPrefs::SetStore(PrefsStore* store) {
    currentStore = store;
    if (auto& opened = DefaultStore()) {
        // A failed save has been logged; the values are given up either way.
        (void)opened->Save();
        opened.reset();
    }
}

PrefsStore& PlayerPrefs::Store() {
    // A store that was set is used as it is; loading it is up to its owner.
    if (currentStore) return *currentStore;
    auto& store = DefaultStore();
    if (!store) {
        store = std::make_unique<PrefsStore>(DefaultPath());
        // Load has already logged whatever went wrong; the store is usable in every case.
        (void)store->Load();
    }
    return *store;
}

int PlayerPrefs::GetInt(std::string_view key, int def) {
    return Store().GetInt(key, def);
}
float PlayerPrefs::GetFloat(std::string_view key, float def) {
    return Store().GetFloat(key, def);
}
float PlayerPrefs::GetFiniteFloat(std::string_view key, float def) {
    float v = Store().GetFloat(key, def);
    if (std::isfinite(v)) return v;
    // Only NaN and infinities get here, and FloatToJson turns exactly those into strings, so
    // get<std::string> cannot throw. The default may be an ordinary number, hence dump().
    Log::Warning("Stored preference " + Quoted(key) + " is not a finite number (" +
                 FloatToJson(v).get<std::string>() + "); using " + FloatToJson(def).dump());
    return def;
}
std::string PlayerPrefs::GetString(std::string_view key, std::string_view def) {
    return Store().GetString(key, def);
}
void PlayerPrefs::SetInt(std::string_view key, int value) {
    Store().SetInt(key, value);
}
void PlayerPrefs::SetFloat(std::string_view key, float value) {
    Store().SetFloat(key, value);
}
void PlayerPrefs::SetString(std::string_view key, std::string_view value) {
    Store().SetString(key, value);
}
bool PlayerPrefs::HasKey(std::string_view key) {
    return Store().HasKey(key);
}
void PlayerPrefs::DeleteKey(std::string_view key) {
    Store().DeleteKey(key);
}
void PlayerPrefs::DeleteAll() {
    Store().DeleteAll();
}
bool PlayerPrefs::Save() {
    return Store().Save();
}

} // namespace vel
