/*
 * Passes log entries to stderr and to registered sinks, with the settings in one shared state
 * behind a mutex. Info, Warning and Error all go through Write, which copies the settings under
 * the lock and delivers after releasing it. LogCapture registers a sink for as long as it lives
 * and searches the entries it gathered.
 */
#include "platform/core/Log.h"

#include <cstdio>
#include <map>
#include <mutex>

#include "platform/core/Object.h"

namespace vel {

namespace {
struct LogState {
    std::mutex mutex;
    std::map<int, LogSink> sinks;
    int nextId = 1;
    bool console = true;
    LogLevel consoleLevel = LogLevel::Info;
};
// Built on first use, so logging also works while other static objects are being constructed.
LogState& State() {
    static LogState s;
    return s;
}
} // namespace

const char* ToString(LogLevel level) {
    switch (level) {
    case LogLevel::Info: return "info";
    case LogLevel::Warning: return "warning";
    case LogLevel::Error: return "error";
    }
    return "?";
}

void Log::Write(LogLevel level, std::string_view text, const Object* context) {
    // The context's name is copied, so a stored entry does not depend on the object.
    LogEntry e{level, std::string(text), context ? context->Name() : std::string()};
    auto& s = State();
    std::map<int, LogSink> sinks;
    bool console;
    LogLevel consoleLevel;
    {
        // The lock ends before delivery, because a sink that logs or changes the sinks would
        // otherwise deadlock on this non-recursive mutex.
        std::lock_guard lock(s.mutex);
        sinks = s.sinks;
        console = s.console;
        consoleLevel = s.consoleLevel;
    }
    // Levels compare in enum order. At console level Warning, an Info line is not printed but
    // still reaches the sinks.
    if (console && level >= consoleLevel) {
        if (e.context.empty())
            std::fprintf(stderr, "[%s] %s\n", ToString(level), e.text.c_str());
        else
            std::fprintf(stderr, "[%s] %s (%s)\n", ToString(level), e.text.c_str(), e.context.c_str());
    }
    for (auto& [id, sink] : sinks) sink(e);
}

void Log::Info(std::string_view text, const Object* context) { Write(LogLevel::Info, text, context); }
void Log::Warning(std::string_view text, const Object* context) { Write(LogLevel::Warning, text, context); }
void Log::Error(std::string_view text, const Object* context) { Write(LogLevel::Error, text, context); }

int Log::AddSink(LogSink sink) {
    auto& s = State();
    std::lock_guard lock(s.mutex);
    // Ids only grow, and the map is ordered by id, so sinks run in the order they were added.
    int id = s.nextId++;
    s.sinks[id] = std::move(sink);
    return id;
}
void Log::RemoveSink(int id) {
    auto& s = State();
    std::lock_guard lock(s.mutex);
    s.sinks.erase(id);
}
void Log::SetConsoleEnabled(bool on) {
    auto& s = State();
    std::lock_guard lock(s.mutex);
    s.console = on;
}
void Log::SetConsoleLevel(LogLevel level) {
    auto& s = State();
    std::lock_guard lock(s.mutex);
    s.consoleLevel = level;
}

LogCapture::LogCapture() {
    // The sink holds this object's address until the destructor removes it.
    sink_ = Log::AddSink([this](const LogEntry& e) { entries_.push_back(e); });
}
LogCapture::~LogCapture() { Log::RemoveSink(sink_); }

bool LogCapture::Contains(std::string_view text, LogLevel level) const {
    for (auto& e : entries_)
        if (e.level == level && e.text.find(text) != std::string::npos) return true;
    return false;
}
bool LogCapture::Contains(std::string_view text) const {
    for (auto& e : entries_)
        if (e.text.find(text) != std::string::npos) return true;
    return false;
}
int LogCapture::Count(LogLevel level) const {
    int n = 0;
    for (auto& e : entries_) n += e.level == level;
    return n;
}

} // namespace vel
