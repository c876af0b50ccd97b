/*
 * Keys are sorted by time on the way in, so evaluation can find the two keys around a time by
 * binary search and blend between them. Curves and gradients alike answer times at or beyond the
 * end keys from those keys themselves, and only times strictly inside reach SegmentStart, which
 * needs a key on either side. Curves blend with cubic Hermite weights, gradients linearly, with
 * colour and alpha looked up apart because their keys need not share times.
 */
#include "platform/math/Curve.h"

#include <algorithm>

namespace vel {

namespace {

template <class Key> void SortByTime(std::vector<Key>& keys) {
    // Stable, so keys with equal times keep the order they were given in and make a step: the last
    // of them starts the segment that follows.
    std::stable_sort(keys.begin(), keys.end(), [](const Key& a, const Key& b) { return a.time < b.time; });
}

// Index of the last key at or before t, for t strictly inside the keys' range.
template <class Key> size_t SegmentStart(const std::vector<Key>& keys, float t) {
    // Finds the first key after t and steps back one: with times 0, 1, 2 and t = 1 it stops at key
    // 2 and gives 1. Among equal times it gives the last, so the next key is strictly later and
    // the segment's length is never zero.
    auto it = std::upper_bound(keys.begin(), keys.end(), t, [](float v, const Key& k) { return v < k.time; });
    return static_cast<size_t>(it - keys.begin()) - 1;
}

} // namespace

AnimationCurve::AnimationCurve(std::vector<Keyframe> keys) : keys_(std::move(keys)) {
    SortByTime(keys_);
}

AnimationCurve AnimationCurve::Linear(float t0, float v0, float t1, float v1) {
    // Equal times would divide by zero below; a single key holds v0 and v1 is dropped.
    if (t0 == t1) return AnimationCurve({Keyframe{t0, v0, 0.0f, 0.0f}});
    float slope = (v1 - v0) / (t1 - t0);
    return AnimationCurve({Keyframe{t0, v0, slope, slope}, Keyframe{t1, v1, slope, slope}});
}

AnimationCurve AnimationCurve::Constant(float t0, float t1, float v) {
    return EaseInOut(t0, v, t1, v);
}

AnimationCurve AnimationCurve::EaseInOut(float t0, float v0, float t1, float v1) {
    if (t0 == t1) return AnimationCurve({Keyframe{t0, v0, 0.0f, 0.0f}});
    return AnimationCurve({Keyframe{t0, v0, 0.0f, 0.0f}, Keyframe{t1, v1, 0.0f, 0.0f}});
}

float AnimationCurve::Evaluate(float t) const {
    if (keys_.empty()) return 0.0f;
    if (t <= keys_.front().time) return keys_.front().value;
    if (t >= keys_.back().time) return keys_.back().value;
    size_t i = SegmentStart(keys_, t);
    const Keyframe& k0 = keys_[i];
    const Keyframe& k1 = keys_[i + 1];
    float dt = k1.time - k0.time;
    // An infinite slope on either side would turn the sum below into infinity or NaN, so the
    // segment is a step.
    if (!std::isfinite(k0.outTangent) || !std::isfinite(k1.inTangent)) return k0.value;
    float s = (t - k0.time) / dt;
    float s2 = s * s, s3 = s2 * s;
    // Tangents are slopes per unit of time, so dt scales them to the segment. Halfway, at s = 0.5,
    // the weights are 0.5, 0.125, 0.5 and -0.125.
    float h00 = 2.0f * s3 - 3.0f * s2 + 1.0f;
    float h10 = s3 - 2.0f * s2 + s;
    float h01 = -2.0f * s3 + 3.0f * s2;
    float h11 = s3 - s2;
    return h00 * k0.value + h10 * dt * k0.outTangent + h01 * k1.value + h11 * dt * k1.inTangent;
}

int AnimationCurve::AddKey(const Keyframe& key) {
    // Finds the first key not before the new time, which is both where a duplicate would sit and
    // where inserting keeps the order.
    auto it = std::lower_bound(keys_.begin(), keys_.end(), key.time,
                               [](const Keyframe& k, float v) { return k.time < v; });
    if (it != keys_.end() && it->time == key.time) return -1;
    auto index = it - keys_.begin();
    keys_.insert(it, key);
    return static_cast<int>(index);
}

bool AnimationCurve::RemoveKey(int index) {
    if (index < 0 || index >= Length()) return false;
    keys_.erase(keys_.begin() + index);
    return true;
}

Gradient::Gradient(std::vector<GradientColorKey> colorKeys, std::vector<GradientAlphaKey> alphaKeys) {
    SetKeys(std::move(colorKeys), std::move(alphaKeys));
}

void Gradient::SetKeys(std::vector<GradientColorKey> colorKeys, std::vector<GradientAlphaKey> alphaKeys) {
    colorKeys_ = std::move(colorKeys);
    alphaKeys_ = std::move(alphaKeys);
    SortByTime(colorKeys_);
    SortByTime(alphaKeys_);
}

Color Gradient::Evaluate(float t) const {
    Vec3 rgb(1.0f);
    if (!colorKeys_.empty()) {
        if (t <= colorKeys_.front().time) {
            rgb = Vec3(colorKeys_.front().color);
        } else if (t >= colorKeys_.back().time) {
            rgb = Vec3(colorKeys_.back().color);
        } else {
            size_t i = SegmentStart(colorKeys_, t);
            const auto &a = colorKeys_[i], &b = colorKeys_[i + 1];
            rgb = Vector3::Lerp(Vec3(a.color), Vec3(b.color), Mathf::InverseLerp(a.time, b.time, t));
        }
    }
    float alpha = 1.0f;
    if (!alphaKeys_.empty()) {
        if (t <= alphaKeys_.front().time) {
            alpha = alphaKeys_.front().alpha;
        } else if (t >= alphaKeys_.back().time) {
            alpha = alphaKeys_.back().alpha;
        } else {
            size_t i = SegmentStart(alphaKeys_, t);
            const auto &a = alphaKeys_[i], &b = alphaKeys_[i + 1];
            alpha = Mathf::Lerp(a.alpha, b.alpha, Mathf::InverseLerp(a.time, b.time, t));
        }
    }
    return Color(rgb, alpha);
}

} // namespace vel
