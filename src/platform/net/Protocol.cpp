/*
 * Turns protocol messages into bytes and back. Encode writes a type byte and lets a Writer visit
 * the message's fields; Decode picks the message type from that byte and lets a Reader visit the
 * same fields, then requires that no bytes are left over. One field list per message drives both
 * directions, so the two cannot disagree on order. The Reader stops at the first value that breaks
 * a limit, while the Writer mostly writes what it is given, clamping only the quantised parts of
 * transform samples.
 */
#include "platform/net/Protocol.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>

namespace vel::proto {

namespace {

// The Reader casts a raw byte to an enumeration and then asks the matching Valid overload. The
// bounds mirror the enumerators in the header: a new enumerator needs its bound raised here, or
// messages that carry it fail to decode.
bool Valid(Receivers v) { return static_cast<uint8_t>(v) <= 2; }
bool Valid(CallTarget v) { return static_cast<uint8_t>(v) <= 2; }
bool Valid(RefusalReason v) { return static_cast<uint8_t>(v) >= 1 && static_cast<uint8_t>(v) <= 7; }
bool Valid(Operation v) { return static_cast<uint8_t>(v) >= 1 && static_cast<uint8_t>(v) <= 6; }
bool Valid(FailureCode v) { return static_cast<uint8_t>(v) >= 1 && static_cast<uint8_t>(v) <= 8; }

// The longest vector the Reader accepts, by element type. The general value serves vectors of
// WireValue, such as the arguments of a remote call; the specialisations cover the other element
// types the messages use.
template <class T> constexpr size_t MaxItems = kMaxArrayItems;
template <> constexpr size_t MaxItems<std::string> = kMaxPropertyEntries;
template <> constexpr size_t MaxItems<int32_t> = kMaxViewsPerEntity;
template <> constexpr size_t MaxItems<PlayerInfo> = kMaxPlayersInMessage;
template <> constexpr size_t MaxItems<StreamEntry> = kMaxStreamEntries;

constexpr float kSmallestThreeRange = 0.70710678f;
constexpr float kVelocityStep = 0.05f;
constexpr int kRotationSteps = 511; // each of the three components in 10 bits, zero exact

int16_t PackVelocity(float v) {
    // 1 m/s becomes 20 steps and decodes to 20 * 0.05 again. Clamping before the cast keeps larger
    // speeds at 32767 steps, about 1638 m/s, where a bare cast could change their sign; NaN and
    // infinity become 0.
    float s = std::isfinite(v) ? std::clamp(std::round(v / kVelocityStep), -32767.f, 32767.f) : 0.f;
    return static_cast<int16_t>(s);
}

int32_t PackCentimetres(float v) {
    if (!std::isfinite(v)) return 0;
    // The clamp bounds the result to 1e9 centimetres, which fits in 32 bits. Multiplying by the
    // double 100.0 keeps the rounding error of a float product out of the result: 1.5 m gives 150.
    return static_cast<int32_t>(std::lround(std::clamp(v, -kMaxCoordinate, kMaxCoordinate) * 100.0));
}

// Largest component's index in the top two bits, then the other three in 10 bits each,
// signed so that the largest is positive.
uint32_t PackRotation(Quatf rotation) {
    // A rotation without a usable length is sent as the identity, since Quatf defaults to w = 1.
    if (!NormaliseRotation(rotation)) rotation = {};
    float q[4] = {rotation.x, rotation.y, rotation.z, rotation.w};
    int largest = 0;
    for (int i = 1; i < 4; ++i)
        if (std::fabs(q[i]) > std::fabs(q[largest])) largest = i;
    // q and -q are the same rotation, so flipping all signs to make the largest component positive
    // loses nothing, and its sign need not travel.
    float sign = q[largest] < 0 ? -1.f : 1.f;
    uint32_t packed = static_cast<uint32_t>(largest) << 30;
    int shift = 20;
    for (int i = 0; i < 4; ++i) {
        if (i == largest) continue;
        // In a unit quaternion no component but the largest can exceed 1/sqrt(2) in size, so
        // dividing by that bound spreads the three over -1 to 1 and uses the full 10 bits.
        float c = std::clamp(q[i] * sign / kSmallestThreeRange, -1.f, 1.f);
        // Shifts -511..511 to 0..1022, with zero at exactly 511. The identity has w largest (index
        // 3) and three zeros, so it packs to 0xDFF7FDFF.
        auto v = static_cast<uint32_t>(std::lround(c * kRotationSteps) + kRotationSteps);
        packed |= v << shift;
        shift -= 10;
    }
    return packed;
}

// Undoes PackRotation: the index in the top two bits tells which slot to skip, and the three
// remaining fields are read in the same order and with the same shifts.
Quatf UnpackRotation(uint32_t packed) {
    int largest = static_cast<int>(packed >> 30);
    float q[4];
    float sum = 0;
    int shift = 20;
    for (int i = 0; i < 4; ++i) {
        if (i == largest) continue;
        int v = static_cast<int>((packed >> shift) & 0x3ff) - kRotationSteps;
        q[i] = static_cast<float>(v) / kRotationSteps * kSmallestThreeRange;
        sum += q[i] * q[i];
        shift -= 10;
    }
    // The squares of a unit quaternion add up to 1, which gives the missing component. Three
    // fields near their maximum can add up to about 1.5, so the difference is held at 0 before the
    // root.
    q[largest] = std::sqrt(std::max(0.f, 1.f - sum));
    Quatf out{q[0], q[1], q[2], q[3]};
    // Three large components can make a length above one: a decoded rotation is always unit.
    NormaliseRotation(out);
    return out;
}

// Appends values to a byte vector, one call operator per wire type. The operators take non-const
// references only to match the Reader's, so that one field list can drive either class; none of
// them changes its argument.
class Writer {
public:
    std::vector<uint8_t> out;

    template <class... A>
    bool All(A&... a) {
        // The fold goes left to right and stops at the first false, so the argument order is the
        // wire order.
        return ((*this)(a) && ...);
    }

    void VarU(uint64_t v) {
        // Seven bits per byte, lowest group first, with the top bit set while more follow: 300
        // becomes 0xAC 0x02.
        while (v >= 0x80) {
            out.push_back(static_cast<uint8_t>(v) | 0x80);
            v >>= 7;
        }
        out.push_back(static_cast<uint8_t>(v));
    }
    void Fixed32(uint32_t v) {
        // Shifting the value rather than copying its memory gives little-endian bytes on any host.
        for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
    }
    void Fixed16(int16_t v) {
        auto u = static_cast<uint16_t>(v);
        out.push_back(static_cast<uint8_t>(u));
        out.push_back(static_cast<uint8_t>(u >> 8));
    }

    bool operator()(uint8_t& v) { out.push_back(v); return true; }
    bool operator()(bool& v) { out.push_back(v ? 1 : 0); return true; }
    bool operator()(int32_t& v) {
        auto u = static_cast<uint32_t>(v);
        // Zigzag keeps small negative numbers short: 0, -1, 1, -2 become 0, 1, 2, 3. Without it -1
        // would take five bytes.
        VarU((u << 1) ^ static_cast<uint32_t>(v >> 31));
        return true;
    }
    bool operator()(uint32_t& v) { Fixed32(v); return true; }
    bool operator()(float& v) { Fixed32(std::bit_cast<uint32_t>(v)); return true; }
    bool operator()(std::string& s) {
        VarU(s.size());
        out.insert(out.end(), s.begin(), s.end());
        return true;
    }
    bool operator()(Vec3f& v) { return All(v.x, v.y, v.z); }
    bool operator()(Quatf& q) { return All(q.x, q.y, q.z, q.w); }
    template <class E>
        requires std::is_enum_v<E>
    bool operator()(E& e) {
        out.push_back(static_cast<uint8_t>(e));
        return true;
    }
    bool operator()(std::optional<bool>& v) {
        // Three states in one byte: 0 for unset, 1 for false, 2 for true. An unset flag thus stays
        // distinct from a false one.
        out.push_back(!v ? 0 : (*v ? 2 : 1));
        return true;
    }
    bool operator()(WireValue& v) {
        // The tag is the index of the active variant alternative, so the order of Kind and that of
        // the variant in WireValue must match and are part of the wire format.
        out.push_back(static_cast<uint8_t>(v.kind()));
        switch (v.kind()) {
        case WireValue::Kind::None: return true;
        case WireValue::Kind::Int: return (*this)(std::get<int32_t>(v.data));
        case WireValue::Kind::Float: return (*this)(std::get<float>(v.data));
        case WireValue::Kind::Bool: return (*this)(std::get<bool>(v.data));
        case WireValue::Kind::String: return (*this)(std::get<std::string>(v.data));
        case WireValue::Kind::Vec3: return (*this)(std::get<Vec3f>(v.data));
        case WireValue::Kind::Array: return (*this)(std::get<WireValue::Array>(v.data));
        }
        return false;
    }
    bool operator()(WireProps& props) {
        VarU(props.size());
        for (auto& [k, v] : props) {
            // Map keys are const while the string operator takes a non-const reference, hence the
            // copy. The map iterates in ascending key order, which is the order the Reader
            // demands.
            std::string key = k;
            if (!(*this)(key) || !(*this)(v)) return false;
        }
        return true;
    }
    template <class T>
    bool operator()(std::vector<T>& items) {
        VarU(items.size());
        for (auto& i : items)
            if (!(*this)(i)) return false;
        return true;
    }
    bool operator()(PlayerInfo& p) { return All(p.number, p.nickName, p.userId, p.properties, p.inactive); }
    bool operator()(StreamEntry& e) {
        (*this)(e.viewId);
        Fixed32(e.time);
        // Bits outside the three known parts are dropped, so the parts byte names exactly the
        // fields that follow it.
        uint8_t parts = e.parts & StreamEntry::kAllParts;
        out.push_back(parts);
        if (parts & StreamEntry::kPosition)
            for (float c : {e.position.x, e.position.y, e.position.z}) {
                // Sent as a zigzag varint, so a coordinate near the origin is short: 1.5 m is 150
                // cm, zigzag 300, two bytes.
                int32_t cm = PackCentimetres(c);
                (*this)(cm);
            }
        if (parts & StreamEntry::kRotation) Fixed32(PackRotation(e.rotation));
        if (parts & StreamEntry::kVelocity) {
            Fixed16(PackVelocity(e.velocity.x));
            Fixed16(PackVelocity(e.velocity.y));
            Fixed16(PackVelocity(e.velocity.z));
        }
        return true;
    }
};

// Consumes a byte span from front to back, mirroring the Writer operator for operator. Each read
// checks the remaining length first and returns false on failure; pos_ is not rewound then, so a
// failed Reader should be abandoned. It does not own the bytes, which must outlive it.
class Reader {
public:
    explicit Reader(std::span<const uint8_t> in) : in_(in) {}
    bool AtEnd() const { return pos_ == in_.size(); }
    size_t Remaining() const { return in_.size() - pos_; }

    template <class... A>
    bool All(A&... a) {
        return ((*this)(a) && ...);
    }

    bool VarU(uint64_t& v, uint64_t max) {
        v = 0;
        for (int shift = 0; shift < 64; shift += 7) {
            if (pos_ >= in_.size()) return false;
            uint8_t b = in_[pos_++];
            // A zero byte after the first adds no bits, so 0x80 0x00 is refused as a second
            // spelling of 0.
            if (b == 0 && shift > 0) return false; // overlong
            v |= static_cast<uint64_t>(b & 0x7f) << shift;
            // Later bytes only add bits, so a value already above the limit cannot come back under
            // it.
            if (v > max) return false;
            if (!(b & 0x80)) return true;
        }
        return false;
    }
    bool Fixed32(uint32_t& v) {
        if (Remaining() < 4) return false;
        v = 0;
        for (int i = 0; i < 4; ++i) v |= static_cast<uint32_t>(in_[pos_ + i]) << (8 * i);
        pos_ += 4;
        return true;
    }
    bool Fixed16(int16_t& v) {
        if (Remaining() < 2) return false;
        // The bytes are joined as unsigned and then reinterpreted, which restores the sign: 0xFF
        // 0xFF reads as -1.
        v = static_cast<int16_t>(static_cast<uint16_t>(in_[pos_] | (in_[pos_ + 1] << 8)));
        pos_ += 2;
        return true;
    }

    bool operator()(uint8_t& v) {
        if (pos_ >= in_.size()) return false;
        v = in_[pos_++];
        return true;
    }
    bool operator()(bool& v) {
        // Only 0 and 1 are accepted, the two bytes the Writer produces.
        uint8_t b;
        if (!(*this)(b) || b > 1) return false;
        v = b != 0;
        return true;
    }
    bool operator()(int32_t& v) {
        uint64_t u;
        if (!VarU(u, 0xffffffffull)) return false;
        auto z = static_cast<uint32_t>(u);
        // Undoes the zigzag: the low bit becomes a mask of all zeros or all ones. For z = 3 this
        // is 1 ^ 0xFFFFFFFF, which is -2.
        v = static_cast<int32_t>((z >> 1) ^ (~(z & 1) + 1));
        return true;
    }
    bool operator()(uint32_t& v) { return Fixed32(v); }
    bool operator()(float& v) {
        uint32_t u;
        if (!Fixed32(u)) return false;
        v = std::bit_cast<float>(u);
        // NaN and infinities are refused here, so floats taken from a decoded message are finite.
        return std::isfinite(v);
    }
    bool operator()(std::string& s) {
        uint64_t n;
        // Checking the length against the bytes left comes before the copy, so assign cannot run
        // past the end of the span.
        if (!VarU(n, kMaxTextBytes) || n > Remaining()) return false;
        s.assign(reinterpret_cast<const char*>(in_.data() + pos_), static_cast<size_t>(n));
        pos_ += static_cast<size_t>(n);
        return true;
    }
    bool operator()(Vec3f& v) { return All(v.x, v.y, v.z); }
    // Four plain floats, as Instantiate carries them. Only the packed form inside a StreamEntry
    // comes out of the Reader normalised.
    bool operator()(Quatf& q) { return All(q.x, q.y, q.z, q.w); }
    template <class E>
        requires std::is_enum_v<E>
    bool operator()(E& e) {
        uint8_t b;
        if (!(*this)(b)) return false;
        e = static_cast<E>(b);
        return Valid(e);
    }
    bool operator()(std::optional<bool>& v) {
        uint8_t b;
        if (!(*this)(b) || b > 2) return false;
        // The reverse of the Writer's three states; 2 is true and 1 is false.
        v = b == 0 ? std::nullopt : std::optional<bool>(b == 2);
        return true;
    }
    bool operator()(WireValue& v) { return Value(v, 0); }
    bool operator()(WireProps& props) {
        uint64_t n;
        if (!VarU(n, kMaxPropertyEntries) || n > Remaining()) return false;
        props.clear();
        for (uint64_t i = 0; i < n; ++i) {
            std::string key;
            WireValue value;
            if (!(*this)(key) || !(*this)(value)) return false;
            // Keys come in strictly increasing order: one encoding per table, no duplicates.
            if (!props.empty() && !(props.rbegin()->first < key)) return false;
            // The new key is known to be the largest so far, so the end hint makes the insertion
            // constant time.
            props.emplace_hint(props.end(), std::move(key), std::move(value));
        }
        return true;
    }
    template <class T>
    bool operator()(std::vector<T>& items) {
        uint64_t n;
        // Each element takes at least one byte, so a count above the bytes left can never be
        // satisfied. Refusing it before resize keeps a tiny packet from causing a large
        // allocation.
        if (!VarU(n, MaxItems<T>) || n > Remaining()) return false;
        items.clear();
        items.resize(static_cast<size_t>(n));
        for (auto& i : items)
            if (!(*this)(i)) return false;
        return true;
    }
    bool operator()(PlayerInfo& p) { return All(p.number, p.nickName, p.userId, p.properties, p.inactive); }
    bool operator()(StreamEntry& e) {
        if (!(*this)(e.viewId) || !Fixed32(e.time)) return false;
        // A sample must carry at least one part: 0 is refused, as is anything above 7.
        if (!(*this)(e.parts) || e.parts == 0 || e.parts > StreamEntry::kAllParts) return false;
        // Message vectors may be decoded into reused entries, so parts that did not travel are put
        // back to their defaults explicitly.
        e.position = {};
        e.rotation = {};
        e.velocity = {};
        if (e.parts & StreamEntry::kPosition) {
            int32_t c[3];
            if (!All(c[0], c[1], c[2])) return false;
            e.position = {c[0] / 100.f, c[1] / 100.f, c[2] / 100.f};
            // A varint can hold up to about 2.1e9 cm, or 2.1e7 m, which is past the coordinate
            // limit. The largest value PackCentimetres yields, 1e9 cm, is exactly 1e7 m and
            // passes.
            for (float v : {e.position.x, e.position.y, e.position.z})
                if (std::fabs(v) > kMaxCoordinate) return false;
        }
        if (e.parts & StreamEntry::kRotation) {
            uint32_t packed;
            if (!Fixed32(packed)) return false;
            e.rotation = UnpackRotation(packed);
        }
        if (e.parts & StreamEntry::kVelocity) {
            int16_t vx, vy, vz;
            if (!Fixed16(vx) || !Fixed16(vy) || !Fixed16(vz)) return false;
            e.velocity = {vx * kVelocityStep, vy * kVelocityStep, vz * kVelocityStep};
        }
        return true;
    }

private:
    // Reads a tag and then its payload into the alternative just created by emplace, which
    // replaces whatever v held. A tag beyond Array matches no case and ends in the final false.
    bool Value(WireValue& v, int depth) {
        uint8_t tag;
        if (!(*this)(tag)) return false;
        switch (static_cast<WireValue::Kind>(tag)) {
        case WireValue::Kind::None: v.data = std::monostate{}; return true;
        case WireValue::Kind::Int: return (*this)(v.data.emplace<int32_t>());
        case WireValue::Kind::Float: return (*this)(v.data.emplace<float>());
        case WireValue::Kind::Bool: return (*this)(v.data.emplace<bool>());
        case WireValue::Kind::String: return (*this)(v.data.emplace<std::string>());
        case WireValue::Kind::Vec3: return (*this)(v.data.emplace<Vec3f>());
        case WireValue::Kind::Array: {
            // Bounds the recursion: with a limit of 4, arrays may sit at depths 0, 1 and 2, and a
            // value at depth 3 must not be an array. Each argument of a remote call starts again
            // at depth 0.
            if (depth + 1 >= kMaxValueDepth) return false;
            uint64_t n;
            if (!VarU(n, kMaxArrayItems) || n > Remaining()) return false;
            auto& a = v.data.emplace<WireValue::Array>();
            a.resize(static_cast<size_t>(n));
            for (auto& item : a)
                if (!Value(item, depth + 1)) return false;
            return true;
        }
        }
        return false;
    }

    std::span<const uint8_t> in_;
    size_t pos_ = 0;
};

// The fields of each message, in wire order; one list serves both directions.
#define VEL_PROTO_FIELDS(T, ...)                                                                                   \
    template <class S>                                                                                             \
    bool Fields(S& s, T& m) {                                                                                      \
        return s.All(__VA_ARGS__);                                                                                 \
    }
// A message without fields travels as its type byte alone; RequestViewIds, for instance, is the
// single byte 14.
#define VEL_PROTO_NO_FIELDS(T)                                                                                     \
    template <class S>                                                                                             \
    bool Fields(S&, T&) {                                                                                          \
        return true;                                                                                               \
    }

// Adding, removing or moving a field here changes the wire format in both directions. In Hello the
// version must stay first, because PeekHelloVersion reads it at a fixed place.
VEL_PROTO_FIELDS(Hello, m.version, m.appId, m.gameVersion, m.userId)
VEL_PROTO_FIELDS(JoinRandom, m.expected, m.maxPlayers, m.nickName, m.playerProperties)
VEL_PROTO_FIELDS(CreateRoom, m.name, m.maxPlayers, m.isOpen, m.isVisible, m.properties, m.lobbyProperties,
                 m.nickName, m.playerProperties)
VEL_PROTO_FIELDS(LeaveRoom, m.becomeInactive)
VEL_PROTO_FIELDS(SetProperties, m.target, m.properties)
VEL_PROTO_FIELDS(SetNickName, m.nickName)
VEL_PROTO_FIELDS(SetRoomFlags, m.isOpen, m.isVisible)
VEL_PROTO_FIELDS(RaiseEvent, m.code, m.receivers, m.reliable, m.content)
VEL_PROTO_FIELDS(CallRpc, m.viewId, m.method, m.target, m.targetPlayer, m.args)
VEL_PROTO_FIELDS(Instantiate, m.templateName, m.viewIds, m.position, m.rotation, m.group)
VEL_PROTO_FIELDS(DestroyView, m.viewId)
VEL_PROTO_FIELDS(Stream, m.entries)
VEL_PROTO_FIELDS(LoadLevel, m.sceneName)
VEL_PROTO_NO_FIELDS(RequestViewIds)

VEL_PROTO_FIELDS(Welcome, m.version)
VEL_PROTO_FIELDS(Refused, m.reason, m.serverVersion, m.text)
VEL_PROTO_FIELDS(OperationFailed, m.op, m.code, m.detail, m.text)
VEL_PROTO_FIELDS(Joined, m.roomName, m.maxPlayers, m.isOpen, m.isVisible, m.created, m.properties, m.lobbyProperties,
                 m.localPlayer, m.masterClient, m.players, m.viewIdStart, m.viewIdCount, m.level)
VEL_PROTO_NO_FIELDS(LeftRoom)
VEL_PROTO_FIELDS(PlayerJoined, m.player)
VEL_PROTO_FIELDS(PlayerLeft, m.number, m.inactive)
VEL_PROTO_FIELDS(MasterChanged, m.number)
VEL_PROTO_FIELDS(PropertiesChanged, m.target, m.sender, m.properties)
VEL_PROTO_FIELDS(PropertiesRefused, m.target, m.current, m.reason)
VEL_PROTO_FIELDS(RoomFlags, m.isOpen, m.isVisible)
VEL_PROTO_FIELDS(NickNameChanged, m.number, m.nickName)
VEL_PROTO_FIELDS(EventReceived, m.code, m.sender, m.content)
VEL_PROTO_FIELDS(RpcReceived, m.viewId, m.method, m.sender, m.args)
VEL_PROTO_FIELDS(Instantiated, m.owner, m.templateName, m.viewIds, m.position, m.rotation, m.group)
VEL_PROTO_FIELDS(Destroyed, m.viewId, m.sender)
VEL_PROTO_FIELDS(LevelLoaded, m.sceneName, m.sender)
VEL_PROTO_FIELDS(ViewIds, m.start, m.count)

template <class Variant>
std::vector<uint8_t> EncodeVariant(const Variant& message) {
    Writer w;
    w.out.reserve(64);
    // Type bytes count from 1 within each variant, so they depend on direction: Stream is 12 from
    // a client and 17 from the server. Inserting an alternative anywhere but at the end renumbers
    // those after it.
    w.out.push_back(static_cast<uint8_t>(message.index() + 1));
    // The const_cast lets the shared field lists bind to a const message; the Writer only reads
    // through the references.
    std::visit([&](const auto& m) { Fields(w, const_cast<std::decay_t<decltype(m)>&>(m)); }, message);
    // A member of a local object is not moved implicitly on return, so without std::move the
    // buffer would be copied.
    return std::move(w.out);
}

// Turns the run-time index into a compile-time one: it compares with I, moves on to I + 1 until
// they match, then constructs that alternative in place and fills it. The recursion ends at the
// variant's size.
template <class Variant, size_t I = 0>
bool DecodeAlternative(size_t index, Reader& r, Variant& out) {
    if constexpr (I < std::variant_size_v<Variant>) {
        if (index == I) return Fields(r, out.template emplace<I>());
        return DecodeAlternative<Variant, I + 1>(index, r, out);
    } else {
        return false;
    }
}

template <class Variant>
bool DecodeVariant(std::span<const uint8_t> bytes, Variant& out) {
    if (bytes.empty()) return false;
    size_t index = static_cast<size_t>(bytes[0]) - 1;
    if (bytes[0] == 0 || index >= std::variant_size_v<Variant>) return false;
    Reader r(bytes.subspan(1));
    // Leftover bytes make the whole message malformed, even when all its fields were read.
    return DecodeAlternative(index, r, out) && r.AtEnd();
}

} // namespace

std::vector<uint8_t> Encode(const ClientMessage& message) { return EncodeVariant(message); }
std::vector<uint8_t> Encode(const ServerMessage& message) { return EncodeVariant(message); }
bool Decode(std::span<const uint8_t> bytes, ClientMessage& out) { return DecodeVariant(bytes, out); }
bool Decode(std::span<const uint8_t> bytes, ServerMessage& out) { return DecodeVariant(bytes, out); }

// Encodes the table into a scratch buffer and measures that, so the size includes the entry count:
// an empty table is 1 byte, and {"a": 1} is 5 (count, key length, key, tag, value).
size_t EncodedSize(const WireProps& props) {
    Writer w;
    w(const_cast<WireProps&>(props));
    return w.out.size();
}

std::string ClipText(std::string_view text, size_t maxBytes) {
    if (text.size() <= maxBytes) return std::string(text);
    constexpr std::string_view kMore = "...";
    // Room is kept for the dots: ten ASCII letters cut to 8 bytes keep 5 and gain "...". With
    // fewer than 3 bytes allowed, no text is kept and the dots themselves are shortened. Since
    // keep is below the text's size, text[keep] is in range.
    size_t keep = maxBytes > kMore.size() ? maxBytes - kMore.size() : 0;
    // Never cut inside a UTF-8 sequence: back up over continuation bytes.
    while (keep > 0 && (static_cast<uint8_t>(text[keep]) & 0xc0) == 0x80) --keep;
    return std::string(text.substr(0, keep)) + std::string(kMore.substr(0, std::min(kMore.size(), maxBytes)));
}

bool NormaliseRotation(Quatf& q) {
    // The squares are summed in double because large floats, such as 1e30, would overflow when
    // squared in float.
    double len = std::sqrt(double(q.x) * q.x + double(q.y) * q.y + double(q.z) * q.z + double(q.w) * q.w);
    // On failure q is left as it was, so the caller chooses the fallback, as PackRotation does.
    // The comparison with 1e-6 also avoids dividing by nearly zero.
    if (!std::isfinite(len) || len < 1e-6) return false;
    q = {static_cast<float>(q.x / len), static_cast<float>(q.y / len), static_cast<float>(q.z / len),
         static_cast<float>(q.w / len)};
    return true;
}

std::optional<uint8_t> PeekHelloVersion(std::span<const uint8_t> bytes) {
    // 1 is the type byte of Hello, the first client message. Its version is a single raw byte, so
    // it always sits at index 1, whatever follows.
    if (bytes.size() < 2 || bytes[0] != 1) return std::nullopt;
    return bytes[1];
}

const char* ToString(RefusalReason r) {
    switch (r) {
    case RefusalReason::VersionMismatch: return "protocol version mismatch";
    case RefusalReason::BadHello: return "bad handshake";
    case RefusalReason::ServerFull: return "server full";
    case RefusalReason::RateLimited: return "sent too much for too long";
    case RefusalReason::HandshakeTimeout: return "no handshake in time";
    case RefusalReason::TooManyConnections: return "too many connections from one address";
    case RefusalReason::TooSlow: return "could not keep up with the traffic";
    }
    // Reached only by a value outside the enumeration; a decoded reason has passed Valid and gets
    // one of the texts above.
    return "?";
}
const char* ToString(Operation op) {
    switch (op) {
    case Operation::JoinRandom: return "join random room";
    case Operation::CreateRoom: return "create room";
    case Operation::Instantiate: return "networked creation";
    case Operation::Destroy: return "networked destruction";
    case Operation::LoadLevel: return "level load";
    case Operation::Request: return "request";
    }
    return "?";
}
const char* ToString(FailureCode c) {
    switch (c) {
    case FailureCode::NoMatchFound: return "no matching room";
    case FailureCode::ServerFull: return "server full";
    case FailureCode::NameTaken: return "room name taken";
    case FailureCode::NotAllowed: return "not allowed";
    case FailureCode::BadRequest: return "bad request";
    case FailureCode::WrongState: return "wrong state";
    case FailureCode::TooLarge: return "too large";
    case FailureCode::LimitReached: return "limit reached";
    }
    return "?";
}

} // namespace vel::proto
