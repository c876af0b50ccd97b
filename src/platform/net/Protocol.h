#pragma once
// The room service's wire protocol, shared by the client (platform/net) and the room
// server. Plain values and messages with their byte encoding; no engine types.
//
// One ENet packet carries one message: a type byte, then the message's fields in
// order. Whole numbers are LEB128 varints (zigzag for signed ones), floats are 32-bit
// little-endian, text is a length-prefixed UTF-8 string. A client's first message is
// Hello, whose first field is the protocol version byte; a server of another version
// answers with Refused and closes the connection.
//
// Version 2: transform samples are quantised (centimetre positions, a smallest-three
// rotation in 32 bits) and carry only the parts of the pose that changed; the server
// gathers what it relays to a peer into one Stream per flush.
#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace vel::proto {

inline constexpr uint8_t kVersion = 2;
inline constexpr uint16_t kDefaultPort = 5055;
inline constexpr int kMaxPlayersPerRoom = 8;
// Views numbered below this are placed in scenes and belong to the master client; the
// server hands out numbers from here upwards, in blocks, to the players who create entities.
inline constexpr int32_t kFirstAllocatedViewId = 1000;
inline constexpr size_t kMaxClientPacketBytes = 16 * 1024;
inline constexpr size_t kMaxServerPacketBytes = 1024 * 1024;

// Decoder limits: anything beyond them is malformed.
inline constexpr size_t kMaxTextBytes = 1024;
inline constexpr size_t kMaxArrayItems = 256;
inline constexpr int kMaxValueDepth = 4;
inline constexpr size_t kMaxPropertyEntries = 128;
inline constexpr size_t kMaxViewsPerEntity = 64;
inline constexpr size_t kMaxStreamEntries = 255;
inline constexpr size_t kMaxPlayersInMessage = 64;

// What the server accepts, so that everything it holds and sends stays within the
// decoder limits above. A write or join beyond them is refused with a reason.
inline constexpr size_t kMaxPropertyKeyBytes = 128;
inline constexpr size_t kMaxPropertyTableBytes = 8 * 1024;  // one room's or one player's table, encoded
inline constexpr size_t kMaxLobbyProperties = 16;
inline constexpr size_t kMaxNameBytes = 64;                 // nicknames, room, template, method and scene names
inline constexpr size_t kMaxIdBytes = 128;                  // application, game version and user ids
inline constexpr size_t kMaxJoinAnswerBytes = 256 * 1024;   // a Joined message, encoded
// Transform positions travel in centimetres; coordinates beyond this (metres) are refused.
inline constexpr float kMaxCoordinate = 1.0e7f;

enum Channel : uint8_t { kChannelReliable = 0, kChannelStream = 1, kChannelUnreliable = 2, kChannelCount = 3 };

// What a closed connection carries: a RefusalReason, one of these, or 0 when it timed out.
inline constexpr uint32_t kCloseByClient = 100;
inline constexpr uint32_t kCloseServerStopping = 101;

struct Vec3f {
    float x = 0, y = 0, z = 0;
    bool operator==(const Vec3f&) const = default;
};
struct Quatf {
    float x = 0, y = 0, z = 0, w = 1;
    bool operator==(const Quatf&) const = default;
};

// A value on the wire: nothing, int (32-bit), float (32-bit), bool, text, a 3-vector,
// or an array of these.
struct WireValue {
    using Array = std::vector<WireValue>;
    enum class Kind : uint8_t { None, Int, Float, Bool, String, Vec3, Array };

    WireValue() = default;
    WireValue(int32_t i) : data(i) {}
    WireValue(float f) : data(f) {}
    WireValue(bool b) : data(b) {}
    WireValue(const char* s) : data(std::string(s)) {}
    WireValue(std::string s) : data(std::move(s)) {}
    WireValue(Vec3f v) : data(v) {}
    WireValue(Array a) : data(std::move(a)) {}

    Kind kind() const { return static_cast<Kind>(data.index()); }
    bool operator==(const WireValue&) const = default;

    std::variant<std::monostate, int32_t, float, bool, std::string, Vec3f, Array> data;
};

// A property table. Writing a None value removes the key.
using WireProps = std::map<std::string, WireValue, std::less<>>;

enum class Receivers : uint8_t { Others = 0, All = 1, MasterClient = 2 };
// A call "to all" runs on the sender at once and travels as Others.
enum class CallTarget : uint8_t { Others = 0, MasterClient = 1, Player = 2 };

struct PlayerInfo {
    int32_t number = 0;
    std::string nickName;
    std::string userId;
    WireProps properties;
    bool inactive = false;
    bool operator==(const PlayerInfo&) const = default;
};

// One transform sample of a networked entity. `time` is the sender's clock in
// milliseconds. Only the parts named in `parts` travel; the others keep their defaults
// on arrival and the receiver keeps its last value for them. Positions travel in
// centimetres, rotations as their three smallest components (about 0.1 degree),
// velocity in steps of 0.05 m/s up to about 1600 m/s. A decoded rotation is always unit.
struct StreamEntry {
    enum Part : uint8_t { kPosition = 1, kRotation = 2, kVelocity = 4, kAllParts = 7 };
    int32_t viewId = 0;
    uint32_t time = 0;
    Vec3f position;
    Quatf rotation;
    Vec3f velocity;
    uint8_t parts = kAllParts;
    bool operator==(const StreamEntry&) const = default;
};

// ---------------------------------------------------------------- client to server

struct Hello {
    uint8_t version = kVersion;
    std::string appId;
    std::string gameVersion;
    std::string userId;
    bool operator==(const Hello&) const = default;
};
struct JoinRandom {
    WireProps expected;    // must equal the room's lobby-visible properties
    uint8_t maxPlayers = 0; // 0: any room size
    std::string nickName;
    WireProps playerProperties;
    bool operator==(const JoinRandom&) const = default;
};
struct CreateRoom {
    std::string name; // empty: the server names the room
    uint8_t maxPlayers = 0;
    bool isOpen = true;
    bool isVisible = true;
    WireProps properties;
    std::vector<std::string> lobbyProperties;
    std::string nickName;
    WireProps playerProperties;
    bool operator==(const CreateRoom&) const = default;
};
struct LeaveRoom {
    bool becomeInactive = true;
    bool operator==(const LeaveRoom&) const = default;
};
struct SetProperties {
    int32_t target = 0; // 0: the room, else a player number
    WireProps properties;
    bool operator==(const SetProperties&) const = default;
};
struct SetNickName {
    std::string nickName;
    bool operator==(const SetNickName&) const = default;
};
struct SetRoomFlags {
    std::optional<bool> isOpen;
    std::optional<bool> isVisible;
    bool operator==(const SetRoomFlags&) const = default;
};
struct RaiseEvent {
    uint8_t code = 0;
    Receivers receivers = Receivers::Others;
    bool reliable = true;
    WireValue content;
    bool operator==(const RaiseEvent&) const = default;
};
struct CallRpc {
    int32_t viewId = 0;
    std::string method;
    CallTarget target = CallTarget::Others;
    int32_t targetPlayer = 0;
    WireValue::Array args;
    bool operator==(const CallRpc&) const = default;
};
struct Instantiate {
    std::string templateName;
    std::vector<int32_t> viewIds; // the template's views in tree order, root first
    Vec3f position;
    Quatf rotation;
    uint8_t group = 0;
    bool operator==(const Instantiate&) const = default;
};
struct DestroyView {
    int32_t viewId = 0;
    bool operator==(const DestroyView&) const = default;
};
struct Stream {
    std::vector<StreamEntry> entries;
    bool operator==(const Stream&) const = default;
};
struct LoadLevel {
    std::string sceneName;
    bool operator==(const LoadLevel&) const = default;
};
struct RequestViewIds {
    bool operator==(const RequestViewIds&) const = default;
};

using ClientMessage = std::variant<Hello, JoinRandom, CreateRoom, LeaveRoom, SetProperties, SetNickName, SetRoomFlags,
                                   RaiseEvent, CallRpc, Instantiate, DestroyView, Stream, LoadLevel, RequestViewIds>;

// ---------------------------------------------------------------- server to client

enum class RefusalReason : uint8_t {
    VersionMismatch = 1, BadHello = 2, ServerFull = 3,
    RateLimited = 4,        // kept sending far beyond its allowance
    HandshakeTimeout = 5,   // connected and never greeted
    TooManyConnections = 6, // its address holds as many connections as the server allows
    TooSlow = 7,            // could not take what the server had to send it
};
enum class Operation : uint8_t {
    JoinRandom = 1, CreateRoom = 2, Instantiate = 3, Destroy = 4, LoadLevel = 5, Request = 6
};
enum class FailureCode : uint8_t {
    NoMatchFound = 1, ServerFull = 2, NameTaken = 3, NotAllowed = 4, BadRequest = 5, WrongState = 6,
    TooLarge = 7,     // the answer would exceed what a client decodes
    LimitReached = 8, // a per-player cap (views, entities) is reached
};

struct Welcome {
    uint8_t version = kVersion;
    bool operator==(const Welcome&) const = default;
};
struct Refused {
    RefusalReason reason = RefusalReason::BadHello;
    uint8_t serverVersion = kVersion;
    std::string text;
    bool operator==(const Refused&) const = default;
};
struct OperationFailed {
    Operation op = Operation::Request;
    FailureCode code = FailureCode::BadRequest;
    int32_t detail = 0;
    std::string text;
    bool operator==(const OperationFailed&) const = default;
};
struct Joined {
    std::string roomName;
    uint8_t maxPlayers = 0;
    bool isOpen = true;
    bool isVisible = true;
    bool created = false;
    WireProps properties;
    std::vector<std::string> lobbyProperties;
    int32_t localPlayer = 0;
    int32_t masterClient = 0;
    std::vector<PlayerInfo> players; // everybody, the joiner included
    int32_t viewIdStart = 0;
    int32_t viewIdCount = 0;
    std::string level;
    bool operator==(const Joined&) const = default;
};
struct LeftRoom {
    bool operator==(const LeftRoom&) const = default;
};
struct PlayerJoined {
    PlayerInfo player;
    bool operator==(const PlayerJoined&) const = default;
};
struct PlayerLeft {
    int32_t number = 0;
    bool inactive = false;
    bool operator==(const PlayerLeft&) const = default;
};
struct MasterChanged {
    int32_t number = 0;
    bool operator==(const MasterChanged&) const = default;
};
struct PropertiesChanged {
    int32_t target = 0;
    int32_t sender = 0;
    WireProps properties;
    bool operator==(const PropertiesChanged&) const = default;
};
// A refused write: the values the server holds for the keys written (None when absent).
struct PropertiesRefused {
    int32_t target = 0;
    WireProps current;
    std::string reason;
    bool operator==(const PropertiesRefused&) const = default;
};
struct RoomFlags {
    bool isOpen = true;
    bool isVisible = true;
    bool operator==(const RoomFlags&) const = default;
};
struct NickNameChanged {
    int32_t number = 0;
    std::string nickName;
    bool operator==(const NickNameChanged&) const = default;
};
struct EventReceived {
    uint8_t code = 0;
    int32_t sender = 0;
    WireValue content;
    bool operator==(const EventReceived&) const = default;
};
struct RpcReceived {
    int32_t viewId = 0;
    std::string method;
    int32_t sender = 0;
    WireValue::Array args;
    bool operator==(const RpcReceived&) const = default;
};
struct Instantiated {
    int32_t owner = 0;
    std::string templateName;
    std::vector<int32_t> viewIds;
    Vec3f position;
    Quatf rotation;
    uint8_t group = 0;
    bool operator==(const Instantiated&) const = default;
};
struct Destroyed {
    int32_t viewId = 0;
    int32_t sender = 0;
    bool operator==(const Destroyed&) const = default;
};
struct LevelLoaded {
    std::string sceneName;
    int32_t sender = 0;
    bool operator==(const LevelLoaded&) const = default;
};
struct ViewIds {
    int32_t start = 0;
    int32_t count = 0;
    bool operator==(const ViewIds&) const = default;
};

using ServerMessage =
    std::variant<Welcome, Refused, OperationFailed, Joined, LeftRoom, PlayerJoined, PlayerLeft, MasterChanged,
                 PropertiesChanged, PropertiesRefused, RoomFlags, NickNameChanged, EventReceived, RpcReceived,
                 Instantiated, Destroyed, Stream, LevelLoaded, ViewIds>;

// The type byte of a message is its position in the variant plus one.
std::vector<uint8_t> Encode(const ClientMessage& message);
std::vector<uint8_t> Encode(const ServerMessage& message);
// False for anything malformed: unknown type, truncation, trailing bytes, limits exceeded,
// out-of-range enumerations, non-finite floats, duplicate keys. `out` is unspecified then.
bool Decode(std::span<const uint8_t> bytes, ClientMessage& out);
bool Decode(std::span<const uint8_t> bytes, ServerMessage& out);

// The encoded size of a property table, as it travels inside a message.
size_t EncodedSize(const WireProps& props);
// `text` cut to at most `maxBytes` bytes at a character boundary, with "..." when cut.
std::string ClipText(std::string_view text, size_t maxBytes);
// The rotation normalised; false when it has no usable length (zero or not finite).
bool NormaliseRotation(Quatf& q);

// Reads only the version byte of a Hello, so a server can refuse other versions
// without understanding the rest.
std::optional<uint8_t> PeekHelloVersion(std::span<const uint8_t> bytes);

const char* ToString(RefusalReason r);
const char* ToString(Operation op);
const char* ToString(FailureCode c);

} // namespace vel::proto
