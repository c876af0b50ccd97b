// The vision worker: work off the main thread, results on the main thread at the end of a frame.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "platform/core/Engine.h"
#include "platform/vision/VisionWorker.h"

namespace vel {
namespace {

TEST(VisionWorker, LockstepHandsResultsBackAtTheEndOfTheFrameThatPostedThem) {
    Engine engine;
    VisionWorker worker(/*lockstep*/ true);
    engine.AddModule(&worker);
    std::thread::id mainThread = std::this_thread::get_id(), workThread, doneThread;
    int order = 0, workAt = 0, doneAt = 0;
    VisionWorker::Post(
        [&] {
            workThread = std::this_thread::get_id();
            // The sleep outlasts the 1/60 second step, so the result is there after one Frame call
            // only if that call waits.
            std::this_thread::sleep_for(std::chrono::milliseconds(30));
            workAt = ++order;
        },
        [&] {
            doneThread = std::this_thread::get_id();
            doneAt = ++order;
            // A result may post more work; the same frame end waits for it too.
            VisionWorker::Post([] {}, [&] { ++order; });
        });
    EXPECT_EQ(worker.pending(), 1);
    engine.Frame(1.f / 60.f);
    EXPECT_NE(workThread, mainThread);
    EXPECT_EQ(doneThread, mainThread);
    EXPECT_EQ(workAt, 1);
    EXPECT_EQ(doneAt, 2);
    // Work, its result and the result of the nested post make three steps, all within the one
    // frame.
    EXPECT_EQ(order, 3);
    EXPECT_EQ(worker.pending(), 0);
    // The worker is destroyed before the engine, being declared later, so it has to be taken out
    // first or the engine would keep a dangling pointer.
    engine.RemoveModule(&worker);
}

TEST(VisionWorker, WithoutLockstepAFrameNeverWaits) {
    Engine engine;
    VisionWorker worker(/*lockstep*/ false);
    engine.AddModule(&worker);
    // The work thread polls this flag while the main thread sets it, hence the atomic; done is a
    // plain bool because results arrive on the main thread.
    std::atomic<bool> release{false};
    bool done = false;
    VisionWorker::Post([&] { while (!release) std::this_thread::sleep_for(std::chrono::milliseconds(1)); },
                       [&] { done = true; });
    engine.RunFrames(3, 1.f / 60.f);
    EXPECT_FALSE(done) << "the frames ran on while the work was busy";
    release = true;
    // Results are handed over in Frame, so sleeping alone would not do. The loop gives up after
    // 500 rounds.
    for (int i = 0; i < 500 && !done; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
        engine.Frame(1.f / 60.f);
    }
    EXPECT_TRUE(done);
    engine.RemoveModule(&worker);
}

TEST(VisionWorker, WithNoWorkerBothPartsRunAtOnce) {
    Engine engine;
    int steps = 0;
    // The order shows in the number: (0 + 1) * 10 is 10, while the reverse order would leave 1.
    VisionWorker::Post([&] { ++steps; }, [&] { steps *= 10; });
    EXPECT_EQ(steps, 10);
}

} // namespace
} // namespace vel
