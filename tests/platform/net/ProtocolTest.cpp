/*
 * Checks the byte format of client and server messages: samples must survive encoding and
 * decoding, and damaged packets must be refused. The two sample lists hold one message of each
 * type and feed both the round trip and the truncation test, so a new message type needs a sample
 * there. Hand-written packets pin the layout of single fields, each kind of damage being set
 * against valid twins. Stream entries are rounded to save space and so have tests of their own
 * with tolerances. The last test covers the conversion between engine values and wire values.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>

#include "platform/net/NetValue.h"
#include "platform/net/Protocol.h"

using namespace vel;
using namespace vel::proto;

namespace {

// Covers the value kinds a property can hold, including an empty array within an array and a value
// of none. The keys are not listed in sorted order, while the decoder refuses unsorted keys, so
// the round trip also shows that they are sorted by the time they are written.
WireProps SampleProps() {
    return {{"mpMode", WireValue(1)},
            {"name", WireValue("Korvan")},
            {"pos", WireValue(Vec3f{1, -2, 3.5f})},
            {"score", WireValue(12.25f)},
            {"list", WireValue(WireValue::Array{WireValue(true), WireValue(-7), WireValue(WireValue::Array{})})},
            {"gone", WireValue()}};
}

// The decoded messages are compared with ==, so the Stream sample uses a whole-number position,
// the identity rotation and no velocity: values that the rounding of stream entries leaves
// unchanged.
std::vector<ClientMessage> SampleClientMessages() {
    return {Hello{kVersion, "app", "3", "user-1"},
            JoinRandom{{{"mpMode", WireValue(0)}}, 0, "Nick", SampleProps()},
            CreateRoom{"", 8, true, false, SampleProps(), {"mpMode"}, "Nick", {{"teamId", WireValue(2)}}},
            LeaveRoom{false},
            SetProperties{3, SampleProps()},
            SetNickName{"Renamed"},
            SetRoomFlags{false, std::nullopt},
            RaiseEvent{1, Receivers::All, false, WireValue(WireValue::Array{WireValue("MP03")})},
            CallRpc{1001, "FireWeaponRPC", CallTarget::Player, 4, {WireValue(1002), WireValue(-1)}},
            proto::Instantiate{"Hawk", {1000, 1001, 1002}, {1, 2, 3}, {0, 0.7071f, 0, 0.7071f}, 0},
            DestroyView{1000},
            Stream{{{1000, 123456, {1, 2, 3}, {0, 0, 0, 1}, {0, 0, 0}}}},
            LoadLevel{"MP01"},
            RequestViewIds{}};
}

// The player p appears twice in Joined so that its list has more than one entry, and the empty
// Stream covers a count of zero, where the client sample has one entry.
std::vector<ServerMessage> SampleServerMessages() {
    PlayerInfo p{2, "Nick", "u2", {{"flying", WireValue("yes")}}, false};
    return {Welcome{kVersion},
            Refused{RefusalReason::VersionMismatch, kVersion, "other version"},
            OperationFailed{Operation::JoinRandom, FailureCode::NoMatchFound, 0, "none"},
            Joined{"room-1", 8, true, true, true, SampleProps(), {"mpMode"}, 2, 1, {p, p}, 1000, 500, "MP02"},
            LeftRoom{},
            PlayerJoined{p},
            PlayerLeft{2, true},
            MasterChanged{3},
            PropertiesChanged{0, 2, SampleProps()},
            PropertiesRefused{0, {{"joinCounter", WireValue(1)}}, "master only"},
            RoomFlags{false, false},
            NickNameChanged{2, "New"},
            EventReceived{1, 2, WireValue(WireValue::Array{WireValue("a"), WireValue(3), WireValue(false)})},
            RpcReceived{1000, "ApplyDamage", 2, {WireValue(12.5f)}},
            Instantiated{2, "Hawk", {1500}, {0, 100, 0}, {0, 0, 0, 1}, 0},
            Destroyed{1500, 2},
            Stream{},
            LevelLoaded{"MP00", 1},
            ViewIds{1500, 500}};
}

template <class Variant>
void ExpectRoundTrip(const Variant& original) {
    std::vector<uint8_t> bytes = Encode(original);
    Variant decoded;
    // A failed ASSERT returns from this helper only, so the caller's loop still checks the
    // remaining messages.
    ASSERT_TRUE(Decode(bytes, decoded)) << "type " << original.index();
    EXPECT_EQ(decoded.index(), original.index());
    EXPECT_TRUE(decoded == original) << "type " << original.index();
}

} // namespace

TEST(Protocol, EveryMessageSurvivesTheRoundTrip) {
    // The check below compares counts, so each list must keep exactly one sample per type; a
    // second sample of one type would need another way of counting.
    auto client = SampleClientMessages();
    auto server = SampleServerMessages();
    // The samples cover every message type of both directions.
    ASSERT_EQ(client.size(), std::variant_size_v<ClientMessage>);
    ASSERT_EQ(server.size(), std::variant_size_v<ServerMessage>);
    for (auto& m : client) ExpectRoundTrip(m);
    for (auto& m : server) ExpectRoundTrip(m);
}

TEST(Protocol, TypeByteAndHelloVersionComeFirst) {
    auto bytes = Encode(ClientMessage(Hello{7, "a", "b", "c"}));
    // Guards the indexing that follows: a shorter packet ends the test here instead of being read
    // past its end.
    ASSERT_GE(bytes.size(), 2u);
    EXPECT_EQ(bytes[0], 1);
    EXPECT_EQ(PeekHelloVersion(bytes), std::optional<uint8_t>(7));
    // Another message type or an empty packet gives no value at all, which a caller can tell apart
    // from a version of 0.
    EXPECT_EQ(PeekHelloVersion(Encode(ClientMessage(LeaveRoom{}))), std::nullopt);
    EXPECT_EQ(PeekHelloVersion({}), std::nullopt);
}

TEST(Protocol, StreamEntriesKeepPoseAndVelocityCloseAndSmall) {
    // The rotations vary which component is largest: w, then y, then a negative w, and last x and
    // y equal at about 0.705 (sine of 1.5 times 0.707).
    Quat turns[] = {Quat(1, 0, 0, 0), glm::normalize(Quat(0.3f, -0.5f, 0.7f, 0.1f)),
                    glm::normalize(Quat(-0.9f, 0.1f, 0.05f, -0.2f)), glm::angleAxis(3.0f, glm::normalize(Vec3(1, 1, 0)))};
    for (Quat q : turns) {
        // The wire rotation lists x, y, z, w, while the Quat constructor takes w first; the order
        // is turned back when the decoded rotation is rebuilt below.
        StreamEntry e{123456, 987654321u, {1234.5f, -20.25f, 0.125f}, {q.x, q.y, q.z, q.w}, {310.33f, -5.01f, 0.02f}};
        auto bytes = Encode(ClientMessage(Stream{{e}}));
        EXPECT_LE(bytes.size(), 32u);
        ClientMessage out;
        ASSERT_TRUE(Decode(bytes, out));
        const StreamEntry& d = std::get<Stream>(out).entries.at(0);
        EXPECT_EQ(d.viewId, e.viewId);
        EXPECT_EQ(d.time, e.time);
        // Positions travel in centimetres.
        EXPECT_NEAR(d.position.x, e.position.x, 0.005f);
        EXPECT_NEAR(d.position.y, e.position.y, 0.005f);
        EXPECT_NEAR(d.position.z, e.position.z, 0.005f);
        Quat back(d.rotation.w, d.rotation.x, d.rotation.y, d.rotation.z);
        // A quaternion and its negative are the same rotation, hence the absolute value. The dot
        // product is the cosine of half the angle between them, so 0.999998 allows 2 *
        // acos(0.999998), about 0.004 radians.
        EXPECT_GT(std::fabs(glm::dot(back, q)), 0.999998f) << "same rotation up to sign, within about 0.2 degree";
        EXPECT_NEAR(glm::length(back), 1.f, 1e-6f);
        // Velocities are rounded more coarsely than positions: the error allowed is 0.026 against
        // 0.005.
        EXPECT_NEAR(d.velocity.x, 310.33f, 0.026f);
        EXPECT_NEAR(d.velocity.y, -5.01f, 0.026f);
        EXPECT_NEAR(d.velocity.z, 0.02f, 0.026f);
    }
}

TEST(Protocol, EveryStrictPrefixAndAnyTrailingByteIsRejected) {
    // The tag only carries the variant type into the lambda; its value is not used. A packet is
    // valid at its full length alone, so each cut from 0 bytes to one short must fail, and so must
    // one extra zero byte.
    auto check = [](const std::vector<uint8_t>& bytes, auto tag) {
        using Variant = decltype(tag);
        Variant out;
        for (size_t n = 0; n < bytes.size(); ++n)
            EXPECT_FALSE(Decode(std::span<const uint8_t>(bytes.data(), n), out)) << "prefix " << n << " of type "
                                                                                   << int(bytes[0]);
        auto longer = bytes;
        longer.push_back(0);
        EXPECT_FALSE(Decode(longer, out)) << "trailing byte on type " << int(bytes[0]);
    };
    for (auto& m : SampleClientMessages()) check(Encode(m), ClientMessage{});
    for (auto& m : SampleServerMessages()) check(Encode(m), ServerMessage{});
}

TEST(Protocol, MalformedFieldsAreRejected) {
    auto rejects = [](std::vector<uint8_t> bytes) {
        ClientMessage out;
        return !Decode(bytes, out);
    };
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // The bit pattern is copied out so the test can write the float into a packet by hand, low
    // byte first.
    uint32_t nanBits;
    std::memcpy(&nanBits, &nan, 4);
    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
    };
    // The first byte is the message type. In the type 8 packets the event code, receivers and a
    // flag follow, then a value: kind 2 is a float in four bytes, kind 6 an array followed by its
    // count. So 6 1 6 1 6 1 6 0 is four arrays inside one another, one more than is accepted.
    // Varints carry seven bits a byte, low bits first: 0x81 0x10 is 1 + 16 * 128 = 2049, and a
    // fifth byte has room for four bits only, which 0x7f exceeds.
    std::vector<Case> cases = {
        {"type 0", {0}},
        {"unknown type", {200}},
        {"bool that is 2", {4, 2}},                                          // LeaveRoom{bool}
        {"receivers out of range", {8, 1, 9, 1, 0}},                         // RaiseEvent
        {"tri-state out of range", {7, 3, 0}},                               // SetRoomFlags
        {"text longer than the packet", {6, 50, 'a', 'b'}},                  // SetNickName
        {"text over the limit", {6, 0x81, 0x10}},                            // 2049 bytes claimed
        {"overlong varint", {11, 0x80, 0x00}},                               // DestroyView
        {"varint past 32 bits", {11, 0xff, 0xff, 0xff, 0xff, 0x7f}},
        {"value of unknown kind", {8, 1, 0, 1, 9}},
        {"non-finite float", {8, 1, 0, 1, 2, uint8_t(nanBits), uint8_t(nanBits >> 8), uint8_t(nanBits >> 16),
                              uint8_t(nanBits >> 24)}},
        {"array nested too deep", {8, 1, 0, 1, 6, 1, 6, 1, 6, 1, 6, 0}},
        {"array count past the packet", {8, 1, 0, 1, 6, 100, 0}},
        {"props not in key order", {5, 0, 2, 1, 'b', 0, 1, 'a', 0}},        // SetProperties
        {"props with a duplicate key", {5, 0, 2, 1, 'a', 0, 1, 'a', 0}},
        {"too many views", {10, 1, 'H', 65}},                                 // Instantiate, 65 ids claimed
        {"ten-byte zero", {11, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x00}},
        {"stream entry with no parts", {12, 1, 2, 0, 0, 0, 0, 0}},
        {"stream entry with an unknown part", {12, 1, 2, 0, 0, 0, 0, 8}},
        {"stream position past the coordinate range", {12, 1, 2, 0, 0, 0, 0, 1, 0xfe, 0xff, 0xff, 0xff, 0x0f, 0, 0}},
    };
    for (auto& c : cases) EXPECT_TRUE(rejects(c.bytes)) << c.what;
    // The same layouts with valid values are accepted, so the cases above fail for the stated reason.
    EXPECT_FALSE(rejects({4, 1}));
    EXPECT_FALSE(rejects({8, 1, 2, 1, 0}));
    // Three nested arrays are the deepest accepted.
    EXPECT_FALSE(rejects({8, 1, 0, 1, 6, 1, 6, 1, 6, 0}));
    EXPECT_FALSE(rejects({5, 0, 2, 1, 'a', 0, 1, 'b', 0}));
    // 0x80 0x01 is 0 + 1 * 128 = 128, which needs two bytes. With 0x00 as its second byte the
    // value would be 0, which fits in one, so that longer spelling is refused.
    EXPECT_FALSE(rejects({11, 0x80, 0x01}));
    // This coordinate's varint is 16777214, just under 2 to the 24th, and is accepted; the one
    // refused above is 4294967294.
    EXPECT_FALSE(rejects({12, 1, 2, 0, 0, 0, 0, 1, 0xfe, 0xff, 0xff, 0x07, 0, 0}));
    EXPECT_FALSE(rejects({12, 1, 2, 0, 0, 0, 0, 2, 0, 0, 0, 0}));
}

TEST(Protocol, DecodedRotationsAreUnitAndOnlyTheSentPartsTravel) {
    // Every packed rotation, even one whose three small components are all at their
    // largest (a length of 1.22 before normalising), decodes to a unit quaternion.
    for (uint32_t packed : {0u, 0xffffffffu, 0x3fffffffu, 0x7ffffc00u, 0x80000000u | (1022u << 20) | (1022u << 10) | 1022u}) {
        // A stream of one entry with id 2, time 0 and the rotation part alone, packed low byte
        // first. The packed number has two top bits above three fields of ten bits, and the five
        // inputs cover all four values of the top bits: 0, 3, 0, 1 and 2.
        std::vector<uint8_t> bytes = {12, 1, 2, 0, 0, 0, 0, 2, uint8_t(packed), uint8_t(packed >> 8),
                                      uint8_t(packed >> 16), uint8_t(packed >> 24)};
        ClientMessage out;
        ASSERT_TRUE(Decode(bytes, out));
        Quatf q = std::get<Stream>(out).entries.at(0).rotation;
        EXPECT_NEAR(std::sqrt(q.x * q.x + q.y * q.y + q.z * q.z + q.w * q.w), 1.f, 1e-6f) << packed;
    }
    // Rotation and velocity are set to something other than their defaults but not flagged as
    // sent, so finding defaults after decoding proves that they stayed behind.
    StreamEntry moved{1000, 5, {1, 2, 3}, {0, 0.6f, 0, 0.8f}, {9, 9, 9}, StreamEntry::kPosition};
    auto bytes = Encode(ClientMessage(Stream{{moved}}));
    // Type, count, id, time and part flags take 1 + 1 + 2 + 4 + 1 = 9 bytes, which leaves seven
    // for the three coordinates.
    EXPECT_LE(bytes.size(), 16u) << "a position alone is small";
    ClientMessage out;
    ASSERT_TRUE(Decode(bytes, out));
    const StreamEntry& d = std::get<Stream>(out).entries.at(0);
    EXPECT_EQ(d.parts, StreamEntry::kPosition);
    EXPECT_EQ(d.position, (Vec3f{1, 2, 3}));
    EXPECT_EQ(d.rotation, Quatf{}) << "parts not sent keep their defaults";
    EXPECT_EQ(d.velocity, Vec3f{});
}

TEST(Protocol, ClippedTextsStayWithinTheirLimitAndWholeCharacters) {
    EXPECT_EQ(ClipText("short", 10), "short");
    std::string longText(2000, 'k');
    EXPECT_EQ(ClipText(longText, 48).size(), 48u);
    std::string accents;
    for (int i = 0; i < 40; ++i) accents += "\xc3\xa9"; // e with an acute accent, two bytes each
    std::string clipped = ClipText(accents, 20);
    EXPECT_LE(clipped.size(), 20u);
    // Three bytes are set aside for the ending a clipped text gets; the rest must be whole
    // two-byte characters. With a limit of 20 there is room for 17 bytes, so eight characters fit
    // and the result is 16 + 3 = 19 bytes.
    EXPECT_EQ((clipped.size() - 3) % 2, 0u) << "cut between characters";
}

TEST(NetValue, TravelsWhatTheWireCarriesAndRefusesTheRest) {
    // One value of each kind that can be sent, with an array inside the array.
    Value nested(Value::Array{Value(1), Value(2.5f), Value(true), Value("s"), Value(Vec3(1, 2, 3)),
                              Value(Value::Array{Value(-4)})});
    proto::WireValue w;
    ASSERT_TRUE(ToWire(nested, w));
    EXPECT_TRUE(FromWire(w) == nested);

    struct Case {
        const char* what;
        Value value;
    };
    // The null object is refused for its kind, not for being empty. A forbidden value inside an
    // array spoils the whole array, and the depth limit matches the decoder's: three levels pass,
    // four do not.
    Case refused[] = {{"rotation", Value(Quat(1, 0, 0, 0))},
                      {"2-vector", Value(Vec2(1, 2))},
                      {"4-vector", Value(Vec4(1, 2, 3, 4))},
                      {"object", Value(static_cast<Object*>(nullptr))},
                      {"rotation inside an array", Value(Value::Array{Value(1), Value(Quat(1, 0, 0, 0))})},
                      {"arrays four deep", Value(Value::Array{Value(Value::Array{Value(Value::Array{Value(
                                               Value::Array{})})})})}};
    for (auto& c : refused) {
        std::string why;
        // The conversion and the plain query must agree on each value, and a refusal must also
        // give a reason for the log.
        EXPECT_FALSE(ToWire(c.value, w, &why)) << c.what;
        EXPECT_FALSE(why.empty()) << c.what;
        EXPECT_FALSE(IsWireValue(c.value)) << c.what;
    }
}
