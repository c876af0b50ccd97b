/*
 * Keeps one player's actions and turns their inputs into the values that game code reads. The
 * input module writes each action's bound value, while other sources call Feed at any time;
 * Advance merges both once a frame into the raw value, the held state and the smoothed value. The
 * getters return what the last Advance left, so answers do not change within a frame.
 */
#include "platform/input/Player.h"

#include <algorithm>
#include <cmath>

#include "platform/core/Log.h"
#include "platform/math/Math.h"

namespace vel {

const char* ToString(InputSource source) {
    switch (source) {
    case InputSource::Bindings: return "bindings";
    case InputSource::Touch: return "touch";
    case InputSource::Tilt: return "tilt";
    case InputSource::Script: return "script";
    case InputSource::Code: return "code";
    }
    return "?";
}

Player::Player(int id, const InputMap& map) : id_(id) { Rebind(map); }

void Player::Rebind(const InputMap& map) {
    // Each action's def points into map_.actions, so the map is stored first and must not change
    // afterwards except through here. Rebuilding the actions also drops all feeds and smoothed
    // values.
    map_ = map;
    actions_.clear();
    index_.clear();
    actions_.resize(map_.actions.size());
    for (size_t i = 0; i < map_.actions.size(); ++i) {
        actions_[i].def = &map_.actions[i];
        index_.emplace(map_.actions[i].name, static_cast<int>(i));
    }
    // Lets a name that is missing from the new map be reported again.
    warned_.clear();
}

const Player::ActionState* Player::Find(std::string_view action) const {
    auto it = index_.find(action);
    if (it != index_.end()) return &actions_[it->second];
    // The insert succeeds only once per name, so a query made in each frame logs a single warning.
    if (warned_.insert(std::string(action)).second)
        Log::Warning("Input: player " + std::to_string(id_) + " has no action named '" + std::string(action) + "'");
    return nullptr;
}
Player::ActionState* Player::Find(std::string_view action) {
    return const_cast<ActionState*>(static_cast<const Player*>(this)->Find(action));
}

float Player::GetAxis(std::string_view action) const {
    const ActionState* a = Find(action);
    return a ? a->value : 0.f;
}
float Player::GetAxisRaw(std::string_view action) const {
    const ActionState* a = Find(action);
    return a ? a->raw : 0.f;
}
bool Player::GetButton(std::string_view action) const {
    const ActionState* a = Find(action);
    return a && a->held;
}
bool Player::GetButtonDown(std::string_view action) const {
    const ActionState* a = Find(action);
    // Compares the last two Advance calls, so a press is reported for exactly one frame.
    return a && a->held && !a->wasHeld;
}
bool Player::GetButtonUp(std::string_view action) const {
    const ActionState* a = Find(action);
    return a && !a->held && a->wasHeld;
}
// Searches the index directly, so asking does not log a warning as Find would.
bool Player::HasAction(std::string_view action) const { return index_.find(action) != index_.end(); }

std::vector<std::string> Player::ActionNames() const {
    std::vector<std::string> names;
    for (const auto& a : map_.actions) names.push_back(a.name);
    return names;
}

bool Player::Feed(InputSource source, std::string_view action, float value, uint64_t owner) {
    ActionState* a = Find(action);
    if (!a) return false;
    // NaN and infinities count as 0, which releases the feed.
    value = std::isfinite(value) ? Mathf::Clamp(value, -1.f, 1.f) : 0.f;
    // Remembers a press until the next Advance, so one that is released before that frame still
    // counts.
    if (std::fabs(value) >= kButtonThreshold) {
        a->latched = true;
        a->latchedValue = value;
    }
    auto it = std::find_if(a->feeds.begin(), a->feeds.end(),
                           [&](const ActionState::Fed& f) { return f.source == source && f.owner == owner; });
    // Zero removes the entry, so feeds holds only active sources, one per source and owner.
    if (value == 0.f) {
        if (it != a->feeds.end()) a->feeds.erase(it);
    } else if (it != a->feeds.end()) {
        it->value = value;
    } else {
        a->feeds.push_back({source, owner, value});
    }
    return true;
}

void Player::ClearFeeds(InputSource source, uint64_t owner) {
    for (auto& a : actions_)
        std::erase_if(a.feeds, [&](const ActionState::Fed& f) { return f.source == source && f.owner == owner; });
}
// Removes the feeds of all owners of this source; a press already latched still counts in the next
// Advance.
void Player::ClearFeeds(InputSource source) {
    for (auto& a : actions_) std::erase_if(a.feeds, [&](const ActionState::Fed& f) { return f.source == source; });
}
void Player::ClearAllFeeds() {
    for (auto& a : actions_) a.feeds.clear();
}

float Player::Calibrate(float raw, float deadZone) {
    float m = std::fabs(raw);
    if (m <= deadZone) return 0.f;
    // Rescales the rest of the range so that output starts at 0 at the edge of the dead zone: with
    // 0.2, an input of 0.6 gives 0.4 / 0.8 = 0.5.
    float v = deadZone > 0.f ? (m - deadZone) / (1.f - deadZone) : m;
    return std::copysign(std::min(v, 1.f), raw);
}

float Player::Smooth(float value, float target, const ActionSettings& s, float dt) {
    // With snap, reversing direction restarts from 0 instead of first running back through the old
    // side.
    if (s.snap && target != 0.f && value != 0.f && (target > 0.f) != (value > 0.f)) value = 0.f;
    // Moving away from zero uses sensitivity, anything else gravity. From 0.4 towards 1 with
    // sensitivity 3 and dt 0.1 the value becomes 0.7.
    bool outward = target != 0.f && (value == 0.f || (target > 0.f) == (value > 0.f)) &&
                   std::fabs(target) > std::fabs(value);
    float rate = outward ? s.sensitivity : s.gravity;
    // A rate of zero or less turns smoothing off.
    if (rate <= 0.f) return target;
    return Mathf::MoveTowards(value, target, rate * std::max(dt, 0.f));
}

void Player::Advance(float dt) {
    for (auto& a : actions_) {
        // The largest magnitude wins, and on a tie the bound value or the earlier feed stays.
        float raw = a.bound;
        for (const auto& f : a.feeds)
            if (std::fabs(f.value) > std::fabs(raw)) raw = f.value;
        raw = Mathf::Clamp(raw, -1.f, 1.f);
        // The latched press fills in only when nothing else holds the action this frame.
        if (a.latched && std::fabs(raw) < kButtonThreshold) raw = a.latchedValue;
        a.raw = raw;
        // Must be saved before held is overwritten, or GetButtonDown and GetButtonUp would never
        // see a change.
        a.wasHeld = a.held;
        a.held = std::fabs(raw) >= kButtonThreshold;
        a.latched = false;
        // Dead zone and smoothing affect only value; held is taken from raw, so buttons respond
        // without delay.
        a.value = Smooth(a.value, Calibrate(raw, a.def->settings.deadZone), a.def->settings, dt);
    }
}

} // namespace vel
