#pragma once
// Routines: C++20 coroutines run by the engine on the main thread.
//
//   Routine Fire() {
//       busy = true;
//       co_await Seconds(0.2f);     // scaled game time
//       co_await NextFrame();
//       co_await RealSeconds(1.f);  // ignores time scale and pause
//       co_await Until([&] { return ready; });
//       co_await EndOfFrame();
//       co_await OtherRoutine();    // runs a nested routine to its end
//       busy = false;
//   }
//   StartRoutine(Fire());
//
// A routine runs synchronously up to its first wait when started.
#include <coroutine>
#include <functional>
#include <utility>

namespace vel {

struct Seconds {
    explicit Seconds(float s) : seconds(s) {}
    float seconds;
};
struct RealSeconds {
    explicit RealSeconds(float s) : seconds(s) {}
    float seconds;
};
struct NextFrame {};
struct EndOfFrame {};
struct Until {
    explicit Until(std::function<bool()> p) : pred(std::move(p)) {}
    std::function<bool()> pred;
};

enum class WaitKind { None, NextFrame, Seconds, RealSeconds, Until, EndOfFrame, Child };

class Routine {
public:
    struct promise_type;
    using Handle = std::coroutine_handle<promise_type>;

    struct WaitState {
        WaitKind kind = WaitKind::None;
        double wakeTime = 0;
        long long setFrame = 0;
        std::function<bool()> pred;
        Handle child;
    };

    struct promise_type {
        WaitState wait;
        Routine get_return_object() { return Routine(Handle::from_promise(*this)); }
        std::suspend_always initial_suspend() noexcept { return {}; }
        std::suspend_always final_suspend() noexcept { return {}; }
        void return_void() {}
        void unhandled_exception();

        std::suspend_always await_transform(Seconds s);
        std::suspend_always await_transform(RealSeconds s);
        std::suspend_always await_transform(NextFrame);
        std::suspend_always await_transform(EndOfFrame);
        std::suspend_always await_transform(Until u);
        std::suspend_always await_transform(Routine&& child);
    };

    Routine() = default;
    explicit Routine(Handle h) : h_(h) {}
    Routine(Routine&& o) noexcept : h_(std::exchange(o.h_, {})) {}
    Routine& operator=(Routine&& o) noexcept {
        if (this != &o) {
            Reset();
            h_ = std::exchange(o.h_, {});
        }
        return *this;
    }
    Routine(const Routine&) = delete;
    Routine& operator=(const Routine&) = delete;
    ~Routine() { Reset(); }

    bool Valid() const { return static_cast<bool>(h_); }
    Handle Release() { return std::exchange(h_, {}); }

private:
    void Reset() {
        if (h_) h_.destroy();
        h_ = {};
    }
    Handle h_;
};

} // namespace vel
