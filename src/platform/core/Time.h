#pragma once
// Game time of the current engine. Scaled time stops at time scale 0; real time
// (the unscaled clock) never does. In headless runs real time advances by the
// fixed frame time, so runs repeat exactly.
namespace vel {

class Time {
public:
    static float deltaTime();          // scaled frame time (fixedDeltaTime inside physics steps)
    static float unscaledDeltaTime();
    static float fixedDeltaTime();
    static void SetFixedDeltaTime(float dt);
    static double time();              // scaled game time at this frame
    static double unscaledTime();
    static double realtimeSinceStartup();
    static double fixedTime();
    static double timeSinceLevelLoad();
    static float timeScale();
    static void SetTimeScale(float s);
    static long long frameCount();
    static bool inFixedStep();
};

} // namespace vel
