#pragma once
// Random numbers of the engine; seed them for repeatable tests.
#include <cstdint>

namespace vel {

class Random {
public:
    static void InitState(uint32_t seed);
    static float Value();                    // 0..1 inclusive
    static float Range(float min, float max); // both ends inclusive
    static int Range(int min, int max);       // max exclusive; returns min when max <= min
};

} // namespace vel
