#pragma once
// The game's network vocabulary in one place: the remote calls with their targets and
// arguments, the raised events with their codes and contents, the room and player
// property keys with their types, the matchmaking settings, and the kill-feed line.
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/core/Value.h"
#include "platform/net/NetClient.h"

namespace vel {

// The value types that travel: int (32-bit), float (32-bit), bool, string, a 3-vector
// of floats, and arrays of these.
enum class WireType { Int, Float, Bool, String, Vector3, Array };
const char* ToString(WireType type);
bool IsOfWireType(const Value& value, WireType type);

// ---------------------------------------------------------------- remote calls

namespace RpcName {
inline constexpr const char* ApplyDamage = "ApplyDamage";
inline constexpr const char* ShowDestroyEffect = "ShowDestroyEffect";
inline constexpr const char* FireRPC = "FireRPC";
inline constexpr const char* FireWeaponRPC = "FireWeaponRPC";
inline constexpr const char* EndOfLife = "EndOfLife";
inline constexpr const char* DeployCMD = "DeployCMD";
inline constexpr const char* BreakLock = "BreakLock";
inline constexpr const char* DeploySam = "DeploySam";
inline constexpr const char* ResetPlayer = "ResetPlayer";
inline constexpr const char* SendElapsedTime = "SendElapsedTime";
inline constexpr const char* ReceiveElapsedTime = "ReceiveElapsedTime";
inline constexpr const char* LoadMultiplayerScene = "LoadMultiplayerScene";
} // namespace RpcName

// Where a call goes: every client (the sender runs its own handler at once), the
// master client, or one player (the requester of a reply).
enum class CallReach { All, MasterClient, OnePlayer };

struct CallArgument {
    const char* name;
    WireType type;
};

struct RemoteCallInfo {
    const char* name;
    CallReach reach;
    std::vector<CallArgument> arguments;
};

// Every remote call of the game.
const std::vector<RemoteCallInfo>& RemoteCalls();
const RemoteCallInfo* FindRemoteCall(std::string_view name);
// True when the arguments match the call's list in number and type; else false with the reason.
bool ArgumentsFit(const RemoteCallInfo& call, std::span<const Value> args, std::string* why = nullptr);

// The view number the fire calls carry for "no projectile view" and "no target".
inline constexpr int kNoViewId = -1;
// "FireWeaponRPC" carries a target only for this weapon kind (missile).
inline constexpr int kMissileWeaponKind = 2;

// ---------------------------------------------------------------- raised events

namespace EventCode {
inline constexpr uint8_t PlayerToTeamDefault = 0; // UI_MultiplayerLobby.playerToTeamEvent
inline constexpr uint8_t SceneLoadDefault = 1;    // UI_MultiplayerLobby.sceneLoadEvent
inline constexpr uint8_t Kill = 1;                // DoDamage.killEvent; the kill feed takes this code only
} // namespace EventCode

// All three events go reliably to every client, the sender included.
NetEventOptions GameEventOptions();

// Scene load: an array of one element, the scene name.
Value SceneLoadContent(const std::string& sceneName);
// False when the content is not an array with an element 0; the name is element 0 as text.
bool ReadSceneLoadContent(const Value& content, std::string& sceneName);

struct KillEventContent {
    std::string victimName;
    int victimTeamId = 0;
    bool victimIsNpc = false;
    std::string killerName;
};
// [0] victim name (string), [1] victim team id (int), [2] non-player victim (bool), [3] killer name (string).
Value ToValue(const KillEventContent& kill);
// False when the content does not have that shape.
bool ReadKillEventContent(const Value& content, KillEventContent& out);

// The kill-feed line: red when the victim is on the local player's team, else green.
std::string KillFeedLine(const KillEventContent& kill, int localTeamId);

// ---------------------------------------------------------------- properties

namespace PlayerKey {
inline constexpr const char* teamId = "teamId";
inline constexpr const char* flying = "flying";
inline constexpr const char* currentHealth = "currentHealth";
inline constexpr const char* startAircraft = "startAircraft";
inline constexpr const char* respawnAircraft = "respawnAircraft";
} // namespace PlayerKey

inline constexpr const char* kFlyingYes = "yes";
inline constexpr const char* kFlyingNo = "no";

namespace RoomKey {
inline constexpr const char* mpMode = "mpMode";
inline constexpr const char* joinCounter = "joinCounter";
inline constexpr const char* ScorePrefix = "Score";
inline constexpr const char* KillsPrefix = "Kills";
inline constexpr const char* TeamPrefix = "Team";
// "Score3" for player 3, and so on: each written by that player alone.
std::string Score(int playerId);
std::string Kills(int playerId);
std::string Team(int playerId);
} // namespace RoomKey

struct PropertyKeyInfo {
    const char* key;     // for per-player room keys, the prefix before the player ID
    WireType type;
    bool onRoom;         // else on each player
    bool perPlayer;      // a room key followed by the writer's player ID
    bool masterOnly;     // written only by the master client (for player keys: on other players)
};
const std::vector<PropertyKeyInfo>& PropertyKeys();

// Who may write what, as the room server enforces it.
std::vector<std::string> PerPlayerRoomKeyPrefixes();
std::vector<std::string> MasterOnlyRoomKeys();
std::vector<std::string> MasterWritablePlayerKeys();

// ---------------------------------------------------------------- matchmaking

inline constexpr const char* kGameVersion = "3";
inline constexpr int kMaxPlayersPerRoom = 8;
inline constexpr int kModeDeathmatch = 0;
inline constexpr int kModeTeamBattle = 1;

// The random-join filter and the room created when none matches.
NetProperties MatchFilter(int mpMode);
NetRoomOptions MatchRoomOptions(int mpMode);

} // namespace vel
