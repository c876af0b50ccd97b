/*
 * Holds the tables and converters that let both ends of a network message agree on its name, types
 * and layout. Remote calls and property keys each live in one static table, and the lookups,
 * argument check and write-permission lists are derived from those tables, so a new call or key is
 * added in one place. Event contents are packed into arrays by position and unpacked by matching
 * readers. The matchmaking helpers build the join filter and the room options from the same
 * property.
 */
#include "multiplayer/NetVocabulary.h"

#include <algorithm>

namespace vel {

const char* ToString(WireType type) {
    switch (type) {
    case WireType::Int: return "int";
    case WireType::Float: return "float";
    case WireType::Bool: return "bool";
    case WireType::String: return "string";
    case WireType::Vector3: return "vector";
    case WireType::Array: return "array";
    }
    // Reached only by a value outside the enumerators, since each of them returns above.
    return "?";
}

// The match is exact, with no numeric conversion: an Int value 5 does not pass as Float, so a
// sender must build the value with the declared kind.
bool IsOfWireType(const Value& value, WireType type) {
    switch (type) {
    case WireType::Int: return value.Kind() == ValueKind::Int;
    case WireType::Float: return value.Kind() == ValueKind::Float;
    case WireType::Bool: return value.Kind() == ValueKind::Bool;
    case WireType::String: return value.Kind() == ValueKind::String;
    case WireType::Vector3: return value.Kind() == ValueKind::Vec3;
    case WireType::Array: return value.Kind() == ValueKind::Array;
    }
    return false;
}

// ---------------------------------------------------------------- remote calls

const std::vector<RemoteCallInfo>& RemoteCalls() {
    // Built on the first call and kept for the rest of the program, so the pointers FindRemoteCall
    // hands out stay valid. The argument order here is the order ArgumentsFit checks.
    static const std::vector<RemoteCallInfo> calls = {
        {RpcName::ApplyDamage, CallReach::All, {{"damage", WireType::Float}}},
        {RpcName::ShowDestroyEffect, CallReach::All, {{"collisionNormal", WireType::Vector3}}},
        {RpcName::FireRPC, CallReach::All, {{"projPvId", WireType::Int}, {"targetPvId", WireType::Int}}},
        {RpcName::FireWeaponRPC, CallReach::All, {{"projPvId", WireType::Int}, {"targetPvId", WireType::Int}}},
        {RpcName::EndOfLife, CallReach::All, {}},
        {RpcName::DeployCMD, CallReach::All, {}},
        {RpcName::BreakLock, CallReach::All, {}},
        {RpcName::DeploySam, CallReach::All, {{"deployPos", WireType::Vector3}}},
        {RpcName::ResetPlayer, CallReach::All, {{"photonViewId", WireType::Int}}},
        {RpcName::SendElapsedTime, CallReach::MasterClient, {}},
        {RpcName::ReceiveElapsedTime, CallReach::OnePlayer, {{"elapsedTime", WireType::Float}}},
        {RpcName::LoadMultiplayerScene, CallReach::All, {{"sceneName", WireType::String}}},
    };
    return calls;
}

// Compares the text of the names, case included, and returns null for an unknown one, so callers
// must test the result before using it.
const RemoteCallInfo* FindRemoteCall(std::string_view name) {
    for (auto& c : RemoteCalls())
        if (name == c.name) return &c;
    return nullptr;
}

// The count is compared first, which keeps the index into the call's list in range below. Checking
// stops at the first mismatch, and why is written only on failure: ApplyDamage without arguments
// gives "ApplyDamage takes 1 argument(s), got 0".
bool ArgumentsFit(const RemoteCallInfo& call, std::span<const Value> args, std::string* why) {
    if (args.size() != call.arguments.size()) {
        if (why)
            *why = std::string(call.name) + " takes " + std::to_string(call.arguments.size()) + " argument(s), got " +
                   std::to_string(args.size());
        return false;
    }
    for (size_t i = 0; i < args.size(); ++i) {
        if (IsOfWireType(args[i], call.arguments[i].type)) continue;
        if (why)
            *why = std::string(call.name) + " argument " + call.arguments[i].name + " should be " +
                   ToString(call.arguments[i].type) + ", got " + ToString(args[i].Kind());
        return false;
    }
    return true;
}

// ---------------------------------------------------------------- raised events

NetEventOptions GameEventOptions() { return NetEventOptions{NetReceivers::All, true}; }

// Even a single name is wrapped in an array, because ReadSceneLoadContent looks for it at element
// 0.
Value SceneLoadContent(const std::string& sceneName) { return Value(Value::Array{Value(sceneName)}); }

bool ReadSceneLoadContent(const Value& content, std::string& sceneName) {
    const Value::Array* a = content.AsArray();
    if (!a || a->empty()) return false;
    const Value& first = (*a)[0];
    // A first element of another kind is accepted as its text form, and further elements are
    // ignored.
    sceneName = first.Kind() == ValueKind::String ? first.AsString() : first.ToText();
    return true;
}

// The order must stay in step with the indices and kinds that ReadKillEventContent checks.
Value ToValue(const KillEventContent& kill) {
    return Value(Value::Array{Value(kill.victimName), Value(kill.victimTeamId), Value(kill.victimIsNpc),
                              Value(kill.killerName)});
}

// Size and all four kinds are checked before the first assignment, so a rejected content leaves
// out untouched rather than half filled.
bool ReadKillEventContent(const Value& content, KillEventContent& out) {
    const Value::Array* a = content.AsArray();
    if (!a || a->size() != 4) return false;
    const Value::Array& v = *a;
    if (v[0].Kind() != ValueKind::String || v[1].Kind() != ValueKind::Int || v[2].Kind() != ValueKind::Bool ||
        v[3].Kind() != ValueKind::String)
        return false;
    out.victimName = v[0].AsString();
    out.victimTeamId = v[1].AsInt();
    out.victimIsNpc = v[2].AsBool();
    out.killerName = v[3].AsString();
    return true;
}

// The line break sits inside the colour tag. With victim team 1 and local team 1, a player victim
// A and killer B give "<color=Red>A was shot down by B\n</color>"; a non-player victim reads
// "destroyed".
std::string KillFeedLine(const KillEventContent& kill, int localTeamId) {
    std::string colour = kill.victimTeamId == localTeamId ? "Red" : "Green";
    return "<color=" + colour + ">" + kill.victimName + " was " + (kill.victimIsNpc ? "destroyed" : "shot down") +
           " by " + kill.killerName + "\n</color>";
}

// ---------------------------------------------------------------- properties

std::string RoomKey::Score(int playerId) { return ScorePrefix + std::to_string(playerId); }
std::string RoomKey::Kills(int playerId) { return KillsPrefix + std::to_string(playerId); }
std::string RoomKey::Team(int playerId) { return TeamPrefix + std::to_string(playerId); }

const std::vector<PropertyKeyInfo>& PropertyKeys() {
    // The three flags in each row are onRoom, perPlayer and masterOnly, in that order. The three
    // functions below filter on them, so changing a flag here changes who may write the key.
    static const std::vector<PropertyKeyInfo> keys = {
        {PlayerKey::teamId, WireType::Int, false, false, true},
        {PlayerKey::flying, WireType::String, false, false, false},
        {PlayerKey::currentHealth, WireType::Int, false, false, false},
        {PlayerKey::startAircraft, WireType::String, false, false, false},
        {PlayerKey::respawnAircraft, WireType::String, false, false, false},
        {RoomKey::mpMode, WireType::Int, true, false, false},
        {RoomKey::joinCounter, WireType::Int, true, false, true},
        {RoomKey::ScorePrefix, WireType::Float, true, true, false},
        {RoomKey::KillsPrefix, WireType::Int, true, true, false},
        {RoomKey::TeamPrefix, WireType::Int, true, true, false},
    };
    return keys;
}

// Yields Score, Kills and Team with the present table: prefixes, to which the player ID is still
// to be added.
std::vector<std::string> PerPlayerRoomKeyPrefixes() {
    std::vector<std::string> out;
    for (auto& k : PropertyKeys())
        if (k.onRoom && k.perPlayer) out.push_back(k.key);
    return out;
}

std::vector<std::string> MasterOnlyRoomKeys() {
    std::vector<std::string> out;
    for (auto& k : PropertyKeys())
        if (k.onRoom && k.masterOnly) out.push_back(k.key);
    return out;
}

// Picks keys held on players rather than on the room, at present only teamId.
std::vector<std::string> MasterWritablePlayerKeys() {
    std::vector<std::string> out;
    for (auto& k : PropertyKeys())
        if (!k.onRoom && k.masterOnly) out.push_back(k.key);
    return out;
}

// ---------------------------------------------------------------- matchmaking

NetProperties MatchFilter(int mpMode) { return {{RoomKey::mpMode, Value(mpMode)}}; }

// The room gets the very properties that MatchFilter searches for, so a later random join with the
// same mode can match it. The lobby list must name each key the filter uses.
NetRoomOptions MatchRoomOptions(int mpMode) {
    NetRoomOptions o;
    o.maxPlayers = kMaxPlayersPerRoom;
    o.customRoomProperties = MatchFilter(mpMode);
    o.customRoomPropertiesForLobby = {RoomKey::mpMode};
    return o;
}

} // namespace vel
