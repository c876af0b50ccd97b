#pragma once
// Stored preferences: a per-user key-value store of ints, floats and strings,
// one value per key, kept in a JSON file and saved atomically.
//
// Reading an absent key gives the caller's default. Reading a key with a
// different type than it holds also gives the default: GetFloat on an int key
// does not convert. A write replaces the key's value and its type.
// Neither PrefsStore nor PlayerPrefs is thread-safe; use them from the main thread.
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace vel {

class PrefsStore {
public:
    enum class LoadStatus {
        Ok,      // the file was read
        Missing, // no file yet: the store is empty, which is fine
        Partial, // some values were unusable: those keys are dropped (listed in dropped), the rest
                 // loaded, and the file as it was is copied to corruptCopy
        Corrupt, // unreadable content: moved aside to corruptCopy, the store is empty
        IoError, // the file could not be read: the store is empty, the file is left alone and
                 // Save refuses to write over it
    };

    struct [[nodiscard]] LoadResult {
        LoadStatus status = LoadStatus::Ok;
        std::string reason;               // what went wrong, for Partial, Corrupt and IoError
        std::string corruptCopy;          // where a copy of a bad file lies; empty when it could not be kept
        std::vector<std::string> dropped; // Partial: the keys whose values were unusable
        // Ok, Missing and Partial leave a store the game can use without further ado.
        bool Usable() const {
            return status == LoadStatus::Ok || status == LoadStatus::Missing || status == LoadStatus::Partial;
        }
    };

    explicit PrefsStore(std::string path);
    PrefsStore(const PrefsStore&) = delete;
    PrefsStore& operator=(const PrefsStore&) = delete;
    PrefsStore(PrefsStore&&) = default;
    PrefsStore& operator=(PrefsStore&&) = default;

    const std::string& Path() const { return path_; }

    // Replaces the store's contents with the file's. Every outcome but Ok
    // leaves the store empty; the file is read whole and validated before use.
    LoadResult Load();

    // Writes a temporary file next to the target, syncs it and renames it over
    // the target, creating the folder when missing. On failure logs a warning,
    // returns false and leaves the previous file as it was. Does nothing (and
    // returns true) when no value changed since the last Load or Save. After a
    // Load that could not read an existing file, writes nothing and returns false.
    [[nodiscard]] bool Save();

    int GetInt(std::string_view key, int def = 0) const;
    float GetFloat(std::string_view key, float def = 0.f) const;
    std::string GetString(std::string_view key, std::string_view def = {}) const;
    void SetInt(std::string_view key, int value);
    void SetFloat(std::string_view key, float value);
    void SetString(std::string_view key, std::string_view value);

    bool HasKey(std::string_view key) const;
    void DeleteKey(std::string_view key);
    void DeleteAll();
    // Sorted by key.
    std::vector<std::string> Keys() const;

    // True when the store holds changes that Save has not written yet.
    bool Dirty() const { return dirty_; }

private:
    using Value = std::variant<int, float, std::string>;
    void Put(std::string_view key, Value value);

    std::string path_;
    std::map<std::string, Value, std::less<>> values_;
    bool dirty_ = false;
    bool keepFile_ = false; // the file there could not be read: never write over it
    bool warnedKeep_ = false;
};

const char* ToString(PrefsStore::LoadStatus status);

// Where the player's preferences live: $VELTRANE_PREFS (a file path) when set,
// else $XDG_DATA_HOME/veltrane/prefs.json, else $HOME/.local/share/veltrane/prefs.json.
std::string DefaultPath();

// The game's view of the preferences: static operations over a current store.
// With no store set, the first use opens the store at DefaultPath() and loads it.
class PlayerPrefs {
public:
    static int GetInt(std::string_view key, int def = 0);
    static float GetFloat(std::string_view key, float def = 0.f);
    // For values that must be finite: a stored NaN or infinity gives the default, with a warning.
    static float GetFiniteFloat(std::string_view key, float def);
    static std::string GetString(std::string_view key, std::string_view def = {});
    static void SetInt(std::string_view key, int value);
    static void SetFloat(std::string_view key, float value);
    static void SetString(std::string_view key, std::string_view value);
    static bool HasKey(std::string_view key);
    static void DeleteKey(std::string_view key);
    static void DeleteAll();
    [[nodiscard]] static bool Save();

    // The store is not owned and must outlive its use here; nullptr goes back
    // to the default store. Either way a default store opened so far is saved
    // (when changed) and closed, so the next use without a store reopens it
    // from DefaultPath().
    static void SetStore(PrefsStore* store);
    static PrefsStore& Store();
};

} // namespace vel
