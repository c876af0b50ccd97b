/*
 * Runs queued jobs on one thread and keeps their callbacks for the thread that calls Deliver.
 * Enqueue adds a job, Run executes it with the mutex released, and Deliver calls the finished
 * callbacks at the end of a frame. The mutex guards the queues, the counters and the stop flag.
 */
#include "platform/vision/VisionWorker.h"

namespace vel {

VisionWorker::VisionWorker(bool lockstep) : lockstep_(lockstep) {
    thread_ = std::thread([this] { Run(); });
}

VisionWorker::~VisionWorker() {
    {
        std::lock_guard lock(mutex_);
        stop_ = true;
        // Jobs not yet started are dropped; one already running is finished before join returns.
        queue_.clear();
    }
    wake_.notify_all();
    if (thread_.joinable()) thread_.join();
}

VisionWorker* VisionWorker::Current() {
    Engine* e = Engine::Current();
    return e ? e->FindModule<VisionWorker>() : nullptr;
}

void VisionWorker::Post(std::function<void()> work, std::function<void()> done) {
    if (VisionWorker* w = Current()) {
        w->Enqueue(std::move(work), std::move(done));
        return;
    }
    if (work) work();
    if (done) done();
}

void VisionWorker::Enqueue(std::function<void()> work, std::function<void()> done) {
    {
        std::lock_guard lock(mutex_);
        queue_.push_back({std::move(work), std::move(done)});
        ++outstanding_;
    }
    wake_.notify_one();
}

int VisionWorker::pending() const {
    std::lock_guard lock(mutex_);
    return outstanding_;
}

void VisionWorker::Run() {
    std::unique_lock lock(mutex_);
    for (;;) {
        wake_.wait(lock, [&] { return stop_ || !queue_.empty(); });
        if (stop_) return;
        Job job = std::move(queue_.front());
        queue_.pop_front();
        // A running job is no longer in queue_, so Drain needs this count to see it.
        ++running_;
        lock.unlock();
        if (job.work) job.work();
        lock.lock();
        --running_;
        // An empty callback is queued too, because Deliver lowers outstanding_ by the number of
        // entries.
        finished_.push_back(std::move(job.done));
        idle_.notify_all();
    }
}

void VisionWorker::Deliver() {
    std::deque<std::function<void()>> ready;
    {
        std::lock_guard lock(mutex_);
        // The swap lets callbacks run without the lock, so they can call Enqueue without deadlock.
        ready.swap(finished_);
        outstanding_ -= static_cast<int>(ready.size());
    }
    for (auto& done : ready)
        if (done) done();
}

void VisionWorker::Drain() {
    // A handed-back result may post more work; keep going until nothing is left.
    for (;;) {
        {
            std::unique_lock lock(mutex_);
            idle_.wait(lock, [&] { return stop_ || (queue_.empty() && running_ == 0); });
            if (finished_.empty()) return;
        }
        Deliver();
    }
}

void VisionWorker::OnEndOfFrame() {
    if (lockstep_) Drain();
    else Deliver();
}

void VisionWorker::OnShutdown() {}

} // namespace vel
