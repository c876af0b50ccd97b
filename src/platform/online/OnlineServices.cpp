/*
 * Ties the backend client, sign-in, remote settings and analytics to the engine's frame. Other
 * threads leave work through Post; OnInput runs it, then pumps the backend and lets analytics send
 * what is due. Remote settings keep the last fetched map and answer lookups from it. Analytics
 * events go to the backend in batches when one is configured, and straight to a local file
 * otherwise. All the services hold a reference to the one backend client, so it must be made first
 * and outlive them.
 */
#include "platform/online/OnlineServices.h"

#include <chrono>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <thread>

#include "platform/core/Log.h"
#include "platform/online/Device.h"

namespace vel {

namespace {
// Seconds on the steady clock, which changes to the system time do not move; useful only for
// differences and deadlines.
double ServicesNow() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}
} // namespace

OnlineServices::OnlineServices(Engine& engine, OnlineSettings settings) : engine_(engine), settings_(std::move(settings)) {
    backend_.reset(new BackendClient(*this, settings_.backend));
    auth_.reset(new AuthService(*backend_));
    remote_.reset(new RemoteSettings(*backend_));
    std::string analyticsFile = settings_.analyticsFile;
    if (analyticsFile.empty()) analyticsFile = (std::filesystem::path(Device::DataFolder()) / "analytics.jsonl").string();
    analytics_.reset(new Analytics(*backend_, settings_.analyticsFlushSeconds, analyticsFile));
    // Joins the engine last, when every service OnInput uses exists.
    engine_.AddModule(this);
}

OnlineServices::~OnlineServices() {
    engine_.RemoveModule(this);
    // Events still queued go out now; their answers are waited for a moment, no longer.
    analytics_->Flush();
    for (double until = ServicesNow() + 1.0; backend_->pendingRequests() > 0 && ServicesNow() < until;) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        backend_->Pump();
    }
    // Stopped while the services still exist, since the reply handlers of Fetch and Flush capture
    // pointers to them.
    backend_->Stop();
}

OnlineServices* OnlineServices::Current() {
    Engine* e = Engine::Current();
    return e ? e->FindModule<OnlineServices>() : nullptr;
}

void OnlineServices::Post(std::function<void()> work) {
    std::lock_guard lock(mutex_);
    posted_.push_back(std::move(work));
}

void OnlineServices::OnInput() {
    std::vector<std::function<void()>> work;
    {
        std::lock_guard lock(mutex_);
        // Taken out under the lock but run without it, so work may call Post itself without
        // deadlock; what it adds then waits for the next frame.
        work.swap(posted_);
    }
    for (auto& w : work) w();
    backend_->Pump();
    analytics_->Tick(ServicesNow());
}

// ---------------------------------------------------------------- remote settings

void RemoteSettings::Fetch() {
    backend_.GetRemoteSettings([this](const BackendResult<std::map<std::string, Value>>& r) {
        // A failed fetch leaves the earlier values and synced_ untouched, so lookups go on
        // answering from the last good set.
        if (!r.ok) {
            Log::Warning("Remote settings could not be fetched: " + r.error.Report());
            Completed.Raise(false, false, r.error.httpStatus);
            return;
        }
        // Compared before the map is replaced, and raised after, so handlers of Completed already
        // read the new values. Keys absent from the answer disappear.
        bool changed = r.value != values_;
        values_ = r.value;
        synced_ = true;
        Completed.Raise(true, changed, 200);
    });
}

int RemoteSettings::GetInt(const std::string& key, int def) const {
    auto it = values_.find(key);
    return it == values_.end() ? def : it->second.AsInt(def);
}

float RemoteSettings::GetFloat(const std::string& key, float def) const {
    auto it = values_.find(key);
    return it == values_.end() ? def : it->second.AsFloat(def);
}

std::string RemoteSettings::GetString(const std::string& key, const std::string& def) const {
    auto it = values_.find(key);
    if (it == values_.end()) return def;
    std::string s;
    // A value that cannot be read as a string gives the default, just as a missing key does.
    return it->second.Get(s) ? s : def;
}

// ---------------------------------------------------------------- analytics

bool Analytics::CustomEvent(const std::string& name, const std::map<std::string, Value>& params) {
    OnlineServices* o = OnlineServices::Current();
    if (!o) return false;
    o->analytics().Queue(name, params);
    return true;
}

void Analytics::Queue(const std::string& name, const std::map<std::string, Value>& params) {
    AnalyticsEvent event{name, params, static_cast<int64_t>(std::time(nullptr))};
    // Recorded before the choice of backend or file, so recent() covers both; at 64 events the
    // oldest makes room.
    if (recent_.size() >= kRecent) recent_.erase(recent_.begin());
    recent_.push_back(event);
    if (!backend_.configured()) {
        WriteLocal(event);
        return;
    }
    if (queue_.size() >= kMaxQueued) queue_.erase(queue_.begin()); // the oldest give way
    queue_.push_back(std::move(event));
    // A full batch goes out at once; smaller ones wait for Tick.
    if (queue_.size() >= kBatch) Flush();
}

void Analytics::WriteLocal(const AnalyticsEvent& event) {
    namespace fs = std::filesystem;
    std::error_code ec;
    fs::path path(file_);
    if (path.has_parent_path()) fs::create_directories(path.parent_path(), ec);
    // A file that does not exist yet sets ec, which skips the move and leaves the stream below to
    // create it.
    if (auto size = fs::file_size(path, ec); !ec && static_cast<long long>(size) >= kMaxFileBytes) {
        fs::path older = path;
        older += ".1";
        fs::rename(path, older, ec);
    }
    std::ofstream out(path, std::ios::app | std::ios::binary);
    out << AnalyticsJsonLine(event) << '\n';
    if (out) {
        ++written_;
        return;
    }
    // Once: a player without a writable data folder gets one line, not one per click.
    if (!warnedFile_) Log::Warning("Analytics events cannot be written to " + file_);
    warnedFile_ = true;
}

void Analytics::Flush() {
    // At most four batches are out at a time. With 45 events queued and none in flight, batches of
    // 20, 20 and 5 leave; what exceeds the four stays queued for a later Flush.
    while (!queue_.empty() && inFlight_ < 4) {
        size_t n = std::min(queue_.size(), kBatch);
        std::vector<AnalyticsEvent> batch(queue_.begin(), queue_.begin() + static_cast<std::ptrdiff_t>(n));
        queue_.erase(queue_.begin(), queue_.begin() + static_cast<std::ptrdiff_t>(n));
        ++inFlight_;
        // The handler keeps its own copy of the batch, as the events have already left the queue
        // and may have to return.
        backend_.SendAnalytics(batch, [this, batch](const BackendResult<NoReply>& r) {
            --inFlight_;
            if (r.ok) {
                sent_ += static_cast<int>(batch.size());
                return;
            }
            // Refused events are dropped; events that found no server wait for the next try.
            if (r.error.httpStatus == 0 && queue_.size() + batch.size() <= kMaxQueued)
                queue_.insert(queue_.begin(), batch.begin(), batch.end());
            Log::Warning("Analytics events not delivered: " + r.error.Report());
        });
    }
}

void Analytics::Tick(double now) {
    // nextFlush_ starts at 0, so the first tick flushes right away and later ones every
    // flushSeconds_.
    if (now < nextFlush_) return;
    nextFlush_ = now + flushSeconds_;
    Flush();
}

} // namespace vel
