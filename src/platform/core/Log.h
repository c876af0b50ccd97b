#pragma once
// The engine's debug log: three levels, plain text lines, an optional context
// entity. Colour markup such as "<color=red>" stays in the text as written.
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace vel {

class Object;

enum class LogLevel { Info, Warning, Error };

struct LogEntry {
    LogLevel level;
    std::string text;
    std::string context; // name of the context object, empty when none
};

using LogSink = std::function<void(const LogEntry&)>;

class Log {
public:
    static void Info(std::string_view text, const Object* context = nullptr);
    static void Warning(std::string_view text, const Object* context = nullptr);
    static void Error(std::string_view text, const Object* context = nullptr);
    static void Write(LogLevel level, std::string_view text, const Object* context = nullptr);

    // Sinks receive every entry; the returned id removes the sink again.
    static int AddSink(LogSink sink);
    static void RemoveSink(int id);
    // Whether entries are also printed to stderr (on by default; tests may silence it).
    static void SetConsoleEnabled(bool on);
    // Only entries at or above this level reach the console.
    static void SetConsoleLevel(LogLevel level);
};

// Collects log entries while alive; tests use it to check the fixed texts.
class LogCapture {
public:
    LogCapture();
    ~LogCapture();
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    const std::vector<LogEntry>& Entries() const { return entries_; }
    // True when some entry at this level contains the text.
    bool Contains(std::string_view text, LogLevel level) const;
    bool Contains(std::string_view text) const;
    int Count(LogLevel level) const;
    void Clear() { entries_.clear(); }

private:
    std::vector<LogEntry> entries_;
    int sink_ = -1;
};

const char* ToString(LogLevel level);

} // namespace vel
