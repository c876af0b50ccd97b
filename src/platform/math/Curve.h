#pragma once
// Keyframed curves and colour gradients, evaluated over a time or a fraction.
#include "platform/math/Math.h"

#include <vector>

namespace vel {

struct Keyframe {
    float time = 0.0f;
    float value = 0.0f;
    float inTangent = 0.0f;  // slope arriving at the key
    float outTangent = 0.0f; // slope leaving the key; infinite holds the value to the next key
};

// Cubic Hermite segments between keys sorted by time; holds the first and last values
// outside their range. No keys evaluates to 0.
class AnimationCurve {
public:
    AnimationCurve() = default;
    explicit AnimationCurve(std::vector<Keyframe> keys);

    static AnimationCurve Linear(float t0, float v0, float t1, float v1);
    static AnimationCurve Constant(float t0, float t1, float v);
    // Flat at both ends, S-shaped between.
    static AnimationCurve EaseInOut(float t0, float v0, float t1, float v1);

    float Evaluate(float t) const;

    // The index of the new key, or -1 when a key already sits at that time.
    [[nodiscard]] int AddKey(const Keyframe& key);
    [[nodiscard]] int AddKey(float time, float value) { return AddKey(Keyframe{time, value, 0.0f, 0.0f}); }
    // False when index is out of range.
    bool RemoveKey(int index);

    const std::vector<Keyframe>& Keys() const { return keys_; }
    int Length() const { return static_cast<int>(keys_.size()); }

private:
    std::vector<Keyframe> keys_;
};

struct GradientColorKey {
    Color color{1.0f, 1.0f, 1.0f, 1.0f}; // rgb used; alpha comes from the alpha keys
    float time = 0.0f;
};

struct GradientAlphaKey {
    float alpha = 1.0f;
    float time = 0.0f;
};

// Colour over a 0..1 fraction: rgb and alpha blend linearly between their own keys and
// hold the end keys outside them. No colour keys reads white, no alpha keys opaque.
class Gradient {
public:
    Gradient() = default;
    Gradient(std::vector<GradientColorKey> colorKeys, std::vector<GradientAlphaKey> alphaKeys);

    void SetKeys(std::vector<GradientColorKey> colorKeys, std::vector<GradientAlphaKey> alphaKeys);
    Color Evaluate(float t) const;

    const std::vector<GradientColorKey>& ColorKeys() const { return colorKeys_; }
    const std::vector<GradientAlphaKey>& AlphaKeys() const { return alphaKeys_; }

private:
    std::vector<GradientColorKey> colorKeys_;
    std::vector<GradientAlphaKey> alphaKeys_;
};

} // namespace vel
