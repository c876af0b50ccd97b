/*
 * Serves the static time and random calls. Time calls go to the current engine's state, or to a
 * shared fallback when there is none. Random calls draw from one generator for the whole process,
 * so engines share its sequence.
 */
#include <random>

#include "platform/core/Engine.h"
#include "platform/core/Random.h"
#include "platform/core/Time.h"

namespace vel {

namespace {
Engine::TimeState& T() {
    static Engine::TimeState fallback;
    Engine* e = Engine::Current();
    return e ? e->time() : fallback;
}
std::mt19937& Rng() {
    // The fixed seed makes runs that never call InitState draw the same sequence.
    static std::mt19937 rng(5489u);
    return rng;
}
} // namespace

float Time::deltaTime() { return T().deltaTime; }
float Time::unscaledDeltaTime() { return T().unscaledDeltaTime; }
float Time::fixedDeltaTime() { return T().fixedDeltaTime; }
void Time::SetFixedDeltaTime(float dt) {
    if (dt > 0) T().fixedDeltaTime = dt;
}
double Time::time() { return T().time; }
double Time::unscaledTime() { return T().unscaledTime; }
double Time::realtimeSinceStartup() { return T().realtime; }
double Time::fixedTime() { return T().fixedTime; }
double Time::timeSinceLevelLoad() { return T().time - T().levelLoadTime; }
float Time::timeScale() { return T().timeScale; }
void Time::SetTimeScale(float s) { T().timeScale = s < 0 ? 0 : s; }
long long Time::frameCount() { return T().frameCount; }
bool Time::inFixedStep() { return T().inFixedStep; }

void Random::InitState(uint32_t seed) { Rng().seed(seed); }
float Random::Value() {
    // Inclusive of both ends, like the range below.
    std::uniform_int_distribution<uint32_t> d(0, 1u << 24);
    // A float holds every integer up to 2^24 exactly, so both 0 and 1 can come out.
    return static_cast<float>(d(Rng())) / static_cast<float>(1u << 24);
}
float Random::Range(float min, float max) {
    if (max < min) std::swap(min, max);
    return min + (max - min) * Value();
}
int Random::Range(int min, int max) {
    // `max` is exclusive: Range(0, 3) gives 0, 1 or 2, and an empty range gives `min`.
    if (max <= min) return min;
    std::uniform_int_distribution<int> d(min, max - 1);
    return d(Rng());
}

} // namespace vel
