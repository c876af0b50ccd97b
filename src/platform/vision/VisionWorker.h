#pragma once
// Runs vision work (reading a landmark model, face detection, the face change) on a thread of
// its own and hands each result back on the main thread at the end of a frame, so a press never
// stalls the game. Jobs run one after another in the order they were posted.
//
// In lockstep mode (headless runs and tests) the end of each frame waits for the work posted so
// far, so a scripted run sees every result at the same frame each time.
//
//   VisionWorker worker(/*lockstep*/ false);
//   engine.AddModule(&worker);
//   VisionWorker::Post([state] { ...heavy work on state... }, [self, state] { ...apply on the main thread... });
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

#include "platform/core/Engine.h"

namespace vel {

class VisionWorker final : public EngineModule {
public:
    explicit VisionWorker(bool lockstep = false);
    ~VisionWorker() override;
    VisionWorker(const VisionWorker&) = delete;
    VisionWorker& operator=(const VisionWorker&) = delete;

    // The current engine's worker, or null.
    static VisionWorker* Current();
    // Through the current engine's worker; with none, both parts run at once on this thread.
    static void Post(std::function<void()> work, std::function<void()> done);

    void Enqueue(std::function<void()> work, std::function<void()> done);
    // Jobs posted and not yet handed back.
    int pending() const;
    bool lockstep() const { return lockstep_; }
    // Waits for the work posted so far and hands the results back (main thread).
    void Drain();

    void OnEndOfFrame() override;
    void OnShutdown() override;

private:
    struct Job {
        std::function<void()> work, done;
    };
    void Run();
    void Deliver();

    bool lockstep_;
    mutable std::mutex mutex_;
    std::condition_variable wake_, idle_;
    std::deque<Job> queue_;
    std::deque<std::function<void()>> finished_;
    int running_ = 0;
    int outstanding_ = 0; // posted and not yet handed back
    bool stop_ = false;
    std::thread thread_;
};

} // namespace vel
