// What a peer may not do, tried against a real room server over UDP by clients that speak
// the protocol themselves: one row per attack, each checking the server's answer and
// that nothing the server sent fails to decode.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "RawClient.h"

using namespace vel;
using namespace vel::proto;

namespace {

using Clients = std::vector<std::unique_ptr<RawClient>>;

class Attacks : public ::testing::Test {
public:
    LogLines log;
    std::unique_ptr<RoomServer> server;
    int32_t nextRow = 1;

    void SetUp() override {
        RoomServerConfig c;
        c.bindAddress = "127.0.0.1";
        c.port = 0;
        c.log = log.Sink();
        c.room.maxPeersPerAddress = 0;
        c.room.maxEntitiesPerPlayer = 8;
        c.room.maxViewsPerPlayer = 2000;
        server = std::make_unique<RoomServer>(c);
        ASSERT_TRUE(server->Start());
        ASSERT_TRUE(server->RunInBackground());
    }
    void TearDown() override { server->Stop(); }

    std::unique_ptr<RawClient> Greeted() {
        auto c = std::make_unique<RawClient>(server->port());
        EXPECT_TRUE(c->Greet());
        return c;
    }

    // `n` players in a room of their own; the first created it and is the master client.
    // The room's lobby sees "mpMode" 0 and a key of its own, "row".
    Clients Room(int n, int32_t* rowKey = nullptr) {
        int32_t key = nextRow++;
        if (rowKey) *rowKey = key;
        Clients c;
        for (int i = 0; i < n; ++i) {
            c.push_back(Greeted());
            if (i == 0)
                c[0]->Send(CreateRoom{"", 8, true, true, {{"mpMode", WireValue(0)}, {"row", WireValue(key)}},
                                      {"mpMode", "row"}, "p1", {}});
            else
                c[i]->Send(JoinRandom{{{"row", WireValue(key)}}, 0, "p" + std::to_string(i + 1), {}});
            EXPECT_TRUE(c[i]->Wait<Joined>().has_value()) << "player " << i + 1 << " seated";
        }
        // Everybody has seen everybody.
        for (auto& x : c) x->Sync();
        return c;
    }

    // A newcomer that asks for the room: seated or not.
    std::optional<Joined> Newcomer(int32_t rowKey, std::unique_ptr<RawClient>& out, WireProps props = {}) {
        out = Greeted();
        out->Send(JoinRandom{{{"mpMode", WireValue(0)}, {"row", WireValue(rowKey)}}, 0, "late", std::move(props)});
        out->Until([&] { return !out->Of<Joined>().empty() || !out->Of<OperationFailed>().empty(); });
        auto j = out->Of<Joined>();
        return j.empty() ? std::nullopt : std::optional<Joined>(j[0]);
    }

    static WireProps Keys(int count, const std::string& prefix, size_t valueBytes = 1) {
        WireProps p;
        for (int i = 0; i < count; ++i) {
            char name[32];
            std::snprintf(name, sizeof name, "%s%03d", prefix.c_str(), i);
            p[name] = WireValue(std::string(valueBytes, 'v'));
        }
        return p;
    }

    static void ExpectNoFailure(RawClient& c, const char* what) {
        for (auto& f : c.Of<OperationFailed>())
            EXPECT_EQ(f.op, Operation::Request) << what << ": unexpected failure " << f.text;
    }
};

struct Attack {
    const char* what;
    std::function<void(Attacks&)> run;
};

} // namespace

TEST_F(Attacks, EveryRuleIsEnforcedOverUdp) {
    const std::vector<Attack> table = {
        // ---------------------------------------------------------------- handshake and framing
        {"traffic before the handshake is dropped unanswered",
         [](Attacks& f) {
             RawClient c(f.server->port());
             ASSERT_TRUE(c.Connect());
             c.Send(CreateRoom{"early", 8, true, true, {}, {}, "x", {}});
             c.Send(Hello{kVersion, "attack", "3", "raw"});
             ASSERT_TRUE(c.Wait<Welcome>());
             ASSERT_TRUE(c.Sync());
             EXPECT_TRUE(c.Of<Joined>().empty());
         }},
        {"a handshake of another protocol version is refused and closed",
         [](Attacks& f) {
             RawClient c(f.server->port());
             ASSERT_TRUE(c.Connect());
             c.Send(Hello{static_cast<uint8_t>(kVersion + 1), "attack", "3", "old"});
             auto r = c.Wait<Refused>();
             ASSERT_TRUE(r);
             EXPECT_EQ(r->reason, RefusalReason::VersionMismatch);
             EXPECT_TRUE(c.Until([&] { return c.closed; }));
             EXPECT_EQ(c.closeReason, static_cast<uint32_t>(RefusalReason::VersionMismatch));
         }},
        {"a second handshake is ignored",
         [](Attacks& f) {
             auto c = f.Greeted();
             c->Send(Hello{kVersion, "other-app", "9", "again"});
             ASSERT_TRUE(c->Sync());
             EXPECT_EQ(c->Of<Welcome>().size(), 1u);
         }},
        {"ids longer than allowed are refused at the handshake",
         [](Attacks& f) {
             RawClient c(f.server->port());
             ASSERT_TRUE(c.Connect());
             c.Send(Hello{kVersion, "attack", "3", std::string(1000, 'u')});
             auto r = c.Wait<Refused>();
             ASSERT_TRUE(r);
             EXPECT_EQ(r->reason, RefusalReason::BadHello);
         }},
        {"random bytes are dropped unanswered",
         [](Attacks& f) {
             auto c = f.Greeted();
             c->SendBytes({3, 0xff, 0xff, 0xff, 0xff, 0xff, 0x01, 7, 9});
             c->SendBytes({0});
             c->SendBytes({200, 1, 2});
             ASSERT_TRUE(c->Sync());
             EXPECT_TRUE(c->Of<Joined>().empty());
             ExpectNoFailure(*c, "noise");
         }},
        {"a message cut short or with bytes after it is dropped",
         [](Attacks& f) {
             auto c = f.Greeted();
             auto bytes = Encode(ClientMessage(CreateRoom{"cut", 8, true, true, {}, {}, "x", {}}));
             c->SendBytes(std::vector<uint8_t>(bytes.begin(), bytes.end() - 1));
             bytes.push_back(0);
             c->SendBytes(bytes);
             ASSERT_TRUE(c->Sync());
             EXPECT_TRUE(c->Of<Joined>().empty());
         }},
        {"an oversized packet is dropped",
         [](Attacks& f) {
             auto c = f.Greeted();
             std::vector<uint8_t> big(kMaxClientPacketBytes + 100, 0);
             big[0] = 6; // SetNickName
             c->SendBytes(big);
             ASSERT_TRUE(c->Sync());
             ExpectNoFailure(*c, "oversized");
         }},
        {"a non-finite number is dropped",
         [](Attacks& f) {
             auto c = f.Greeted();
             c->Send(CreateRoom{"nan", 8, true, true, {{"x", WireValue(std::numeric_limits<float>::quiet_NaN())}}, {},
                                "x", {}});
             ASSERT_TRUE(c->Sync());
             EXPECT_TRUE(c->Of<Joined>().empty());
         }},
        // ---------------------------------------------------------------- rooms
        {"joining or creating while in a room fails",
         [](Attacks& f) {
             auto r = f.Room(1);
             r[0]->Send(JoinRandom{});
             r[0]->Send(CreateRoom{});
             ASSERT_TRUE(r[0]->Sync());
             auto failed = r[0]->Of<OperationFailed>();
             ASSERT_GE(failed.size(), 2u);
             EXPECT_EQ(failed[0].code, FailureCode::WrongState);
             EXPECT_EQ(failed[1].code, FailureCode::WrongState);
         }},
        {"a room name that is taken is refused",
         [](Attacks& f) {
             auto a = f.Greeted(), b = f.Greeted();
             a->Send(CreateRoom{"taken", 8, true, true, {}, {}, "a", {}});
             ASSERT_TRUE(a->Wait<Joined>());
             b->Send(CreateRoom{"taken", 8, true, true, {}, {}, "b", {}});
             auto failed = b->Wait<OperationFailed>();
             ASSERT_TRUE(failed);
             EXPECT_EQ(failed->code, FailureCode::NameTaken);
         }},
        {"room traffic outside a room is dropped",
         [](Attacks& f) {
             auto c = f.Greeted();
             c->Send(SetProperties{0, {{"x", WireValue(1)}}});
             c->Send(RaiseEvent{1, Receivers::All, true, WireValue(1)});
             ASSERT_TRUE(c->Sync());
             EXPECT_TRUE(c->Of<PropertiesChanged>().empty());
             EXPECT_TRUE(c->Of<EventReceived>().empty());
         }},
        // ---------------------------------------------------------------- properties
        {"a per-player room key of another player is refused",
         [](Attacks& f) {
             auto r = f.Room(2);
             r[1]->Send(SetProperties{0, {{"Score1", WireValue(999.f)}}});
             auto refused = r[1]->Wait<PropertiesRefused>();
             ASSERT_TRUE(refused);
             EXPECT_EQ(refused->current.at("Score1"), WireValue());
             r[0]->Sync();
             EXPECT_TRUE(r[0]->Of<PropertiesChanged>().empty());
         }},
        {"a master-only room key from another player is refused",
         [](Attacks& f) {
             auto r = f.Room(2);
             r[1]->Send(SetProperties{0, {{"joinCounter", WireValue(50)}}});
             ASSERT_TRUE(r[1]->Wait<PropertiesRefused>());
         }},
        {"another player's properties from a player who is not the master are refused",
         [](Attacks& f) {
             auto r = f.Room(3);
             r[1]->Send(SetProperties{3, {{"flying", WireValue("no")}}});
             ASSERT_TRUE(r[1]->Wait<PropertiesRefused>());
         }},
        {"the master writes only the keys it may on another player",
         [](Attacks& f) {
             auto r = f.Room(2);
             r[0]->Send(SetProperties{2, {{"flying", WireValue("no")}}});
             ASSERT_TRUE(r[0]->Wait<PropertiesRefused>());
             r[0]->Send(SetProperties{2, {{"teamId", WireValue(2)}}});
             auto changed = r[1]->Wait<PropertiesChanged>();
             ASSERT_TRUE(changed);
             EXPECT_EQ(changed->properties.at("teamId"), WireValue(2));
         }},
        {"a write to a player who is not in the room is refused",
         [](Attacks& f) {
             auto r = f.Room(2);
             r[1]->Send(SetProperties{99, {{"x", WireValue(1)}}});
             ASSERT_TRUE(r[1]->Wait<PropertiesRefused>());
         }},
        {"a player's own teamId is the master's to write",
         [](Attacks& f) {
             auto r = f.Room(2);
             r[1]->Send(SetProperties{2, {{"teamId", WireValue(1)}}});
             auto refused = r[1]->Wait<PropertiesRefused>();
             ASSERT_TRUE(refused);
             EXPECT_NE(refused->reason.find("teamId"), std::string::npos);
             r[0]->Send(SetProperties{1, {{"teamId", WireValue(1)}}}); // the master's own: allowed
             ASSERT_TRUE(r[1]->Wait<PropertiesChanged>());
         }},
        {"a teamId brought to a join request stays behind",
         [](Attacks& f) {
             int32_t key = 0;
             auto r = f.Room(1, &key);
             std::unique_ptr<RawClient> late;
             auto j = f.Newcomer(key, late, {{"teamId", WireValue(1)}, {"flying", WireValue("yes")}});
             ASSERT_TRUE(j);
             const PlayerInfo& me = j->players.back();
             EXPECT_EQ(me.properties.count("teamId"), 0u);
             EXPECT_EQ(me.properties.count("flying"), 1u);
             auto seen = r[0]->Wait<PlayerJoined>();
             ASSERT_TRUE(seen);
             EXPECT_EQ(seen->player.properties.count("teamId"), 0u);
         }},
        {"the matchmaking key is fixed once the room exists",
         [](Attacks& f) {
             int32_t key = 0;
             auto r = f.Room(2, &key);
             r[1]->Send(SetProperties{0, {{"mpMode", WireValue(1)}}});
             r[0]->Send(SetProperties{0, {{"mpMode", WireValue(1)}}});
             ASSERT_TRUE(r[1]->Wait<PropertiesRefused>());
             ASSERT_TRUE(r[0]->Wait<PropertiesRefused>());
             std::unique_ptr<RawClient> late;
             EXPECT_TRUE(f.Newcomer(key, late)) << "the room still matches its mode";
         }},
        {"129 room properties are refused and the room stays joinable",
         [](Attacks& f) {
             int32_t key = 0;
             auto r = f.Room(1, &key);
             r[0]->Send(SetProperties{0, Keys(100, "a")});
             ASSERT_TRUE(r[0]->Wait<PropertiesChanged>());
             r[0]->Send(SetProperties{0, Keys(29, "b")});
             auto refused = r[0]->Wait<PropertiesRefused>();
             ASSERT_TRUE(refused);
             EXPECT_NE(refused->reason.find("128"), std::string::npos) << refused->reason;
             std::unique_ptr<RawClient> late;
             auto j = f.Newcomer(key, late);
             ASSERT_TRUE(j);
             EXPECT_EQ(j->properties.size(), 102u) << "mpMode, row and a000..a099";
         }},
        {"129 properties on one player are refused",
         [](Attacks& f) {
             auto r = f.Room(2);
             r[1]->Send(SetProperties{2, Keys(100, "a")});
             ASSERT_TRUE(r[1]->Wait<PropertiesChanged>());
             r[1]->Send(SetProperties{2, Keys(29, "b")});
             ASSERT_TRUE(r[1]->Wait<PropertiesRefused>());
         }},
        {"a joiner bringing more than a table holds is refused with a reason and the room is not stuck",
         [](Attacks& f) {
             int32_t key = 0;
             auto r = f.Room(7, &key);
             std::unique_ptr<RawClient> greedy;
             EXPECT_FALSE(f.Newcomer(key, greedy, Keys(60, "k", 200)));
             auto failed = greedy->Of<OperationFailed>();
             ASSERT_FALSE(failed.empty());
             EXPECT_EQ(failed.back().code, FailureCode::TooLarge);
             EXPECT_FALSE(failed.back().text.empty());
             std::unique_ptr<RawClient> next;
             auto j = f.Newcomer(key, next);
             ASSERT_TRUE(j) << "the seat is still free";
             EXPECT_EQ(j->players.size(), 8u);
         }},
        {"megabytes of properties are refused past the table size and late joiners still get in",
         [](Attacks& f) {
             int32_t key = 0;
             auto r = f.Room(2, &key);
             size_t refused = 0;
             for (int i = 0; i < 16; ++i) { // 16 writes of 7 kB: 112 kB asked, one table holds 8 kB
                 r[i % 2]->Send(SetProperties{i % 2 ? 2 : 0, Keys(7, "big" + std::to_string(i) + "_", 1000)});
             }
             for (auto& c : r) {
                 c->Sync();
                 refused += c->Of<PropertiesRefused>().size();
             }
             EXPECT_EQ(refused, 14u) << "one 7 kB write fits in the room's table and one in the player's";
             std::unique_ptr<RawClient> late;
             auto j = f.Newcomer(key, late);
             ASSERT_TRUE(j);
             EXPECT_LE(Encode(ServerMessage(*j)).size(), kMaxJoinAnswerBytes);
         }},
        {"room properties past the table size are refused at creation",
         [](Attacks& f) {
             auto c = f.Greeted();
             c->Send(CreateRoom{"", 8, true, true, Keys(12, "big", 1000), {}, "x", {}});
             auto failed = c->Wait<OperationFailed>();
             ASSERT_TRUE(failed);
             EXPECT_EQ(failed->code, FailureCode::TooLarge);
         }},
        {"a join filter with a 1,000-byte key gets a short answer",
         [](Attacks& f) {
             auto c = f.Greeted();
             c->Send(JoinRandom{{{std::string(1000, 'k'), WireValue(1)}}, 0, "x", {}});
             auto failed = c->Wait<OperationFailed>();
             ASSERT_TRUE(failed);
             EXPECT_EQ(failed->code, FailureCode::NoMatchFound);
             EXPECT_LE(failed->text.size(), 256u);
         }},
        {"a refused write of a 1,000-byte key gets a short reason",
         [](Attacks& f) {
             auto r = f.Room(1);
             r[0]->Send(SetProperties{0, {{std::string(1000, 'k'), WireValue(1)}}});
             auto refused = r[0]->Wait<PropertiesRefused>();
             ASSERT_TRUE(refused);
             EXPECT_LE(refused->reason.size(), 256u);
         }},
        // ---------------------------------------------------------------- room flags
        {"only the master opens the room, and newcomers stay out of a closed one",
         [](Attacks& f) {
             int32_t key = 0;
             auto r = f.Room(3, &key);
             // Every member closes the room at the start of its match; that one may.
             r[2]->Send(SetRoomFlags{false, std::nullopt});
             ASSERT_TRUE(r[1]->Wait<RoomFlags>());
             r[0]->Send(SetRoomFlags{false, false});
             ASSERT_TRUE(r[1]->Wait<RoomFlags>());
             r[1]->Send(SetRoomFlags{true, true});
             auto failed = r[1]->Wait<OperationFailed>();
             ASSERT_TRUE(failed);
             EXPECT_EQ(failed->code, FailureCode::NotAllowed);
             auto back = r[1]->Wait<RoomFlags>();
             ASSERT_TRUE(back);
             EXPECT_FALSE(back->isOpen) << "the writer's copy is put back";
             std::unique_ptr<RawClient> late;
             EXPECT_FALSE(f.Newcomer(key, late));
         }},
        // ---------------------------------------------------------------- entities
        {"a creation with another player's view number is refused",
         [](Attacks& f) {
             auto r = f.Room(2);
             int32_t theirs = r[0]->Of<Joined>().at(0).viewIdStart;
             r[1]->Send(Instantiate{"Hawk", {theirs}, {}, {}, 0});
             auto failed = r[1]->Wait<OperationFailed>();
             ASSERT_TRUE(failed);
             EXPECT_EQ(failed->code, FailureCode::NotAllowed);
         }},
        {"a creation with a view in use or repeated views is refused",
         [](Attacks& f) {
             auto r = f.Room(2);
             int32_t mine = r[1]->Of<Joined>().at(0).viewIdStart;
             r[1]->Send(Instantiate{"Hawk", {mine}, {}, {}, 0});
             r[1]->Send(Instantiate{"Hawk", {mine}, {}, {}, 0});
             r[1]->Send(Instantiate{"Hawk", {mine + 1, mine + 1}, {}, {}, 0});
             r[1]->Sync();
             auto failed = r[1]->Of<OperationFailed>();
             ASSERT_GE(failed.size(), 2u);
             EXPECT_EQ(failed[0].code, FailureCode::NotAllowed);
             EXPECT_EQ(failed[1].code, FailureCode::NotAllowed);
             r[0]->Sync();
             EXPECT_EQ(r[0]->Of<Instantiated>().size(), 1u);
         }},
        {"a creation without a template or views is refused",
         [](Attacks& f) {
             auto r = f.Room(1);
             r[0]->Send(Instantiate{"", {}, {}, {}, 0});
             auto failed = r[0]->Wait<OperationFailed>();
             ASSERT_TRUE(failed);
             EXPECT_EQ(failed->code, FailureCode::BadRequest);
         }},
        {"poses are checked: no zero rotation, no far-away position, rotations made unit",
         [](Attacks& f) {
             auto r = f.Room(2);
             int32_t mine = r[1]->Of<Joined>().at(0).viewIdStart;
             r[1]->Send(Instantiate{"Hawk", {mine}, {0, 0, 0}, {0, 0, 0, 0}, 0});
             r[1]->Send(Instantiate{"Hawk", {mine + 1}, {2e9f, 0, 0}, {0, 0, 0, 1}, 0});
             r[1]->Send(Instantiate{"Hawk", {mine + 2}, {1, 2, 3}, {0, 0, 0, 2}, 0});
             r[1]->Sync();
             auto failed = r[1]->Of<OperationFailed>();
             ASSERT_GE(failed.size(), 2u);
             EXPECT_EQ(failed[0].code, FailureCode::BadRequest);
             EXPECT_EQ(failed[1].code, FailureCode::BadRequest);
             auto made = r[0]->Wait<Instantiated>();
             ASSERT_TRUE(made);
             EXPECT_EQ(made->viewIds.front(), mine + 2);
             EXPECT_EQ(made->rotation, (Quatf{0, 0, 0, 1}));
         }},
        {"view numbers, entities and names are capped per player",
         [](Attacks& f) {
             auto r = f.Room(2);
             for (int i = 0; i < 10; ++i) r[1]->Send(RequestViewIds{});
             EXPECT_TRUE(r[1]->Until(
                 [&] { return r[1]->Of<ViewIds>().size() + r[1]->Of<OperationFailed>().size() >= 10; }))
                 << r[1]->Of<ViewIds>().size() << " blocks, " << r[1]->Of<OperationFailed>().size() << " refusals";
             // 2000 numbers in blocks of 500: one at the join, three more.
             EXPECT_EQ(r[1]->Of<ViewIds>().size(), 3u);
             EXPECT_EQ(r[1]->Of<OperationFailed>().back().code, FailureCode::LimitReached);
             int32_t mine = r[1]->Of<Joined>().at(0).viewIdStart;
             r[1]->Clear();
             for (int i = 0; i < 10; ++i) r[1]->Send(Instantiate{"Hawk", {mine + i}, {}, {}, 0});
             r[1]->Send(Instantiate{std::string(1000, 'T'), {mine + 20}, {}, {}, 0});
             r[1]->Send(SetNickName{std::string(1000, 'N')});
             EXPECT_TRUE(r[1]->Sync());
             auto failed = r[1]->Of<OperationFailed>();
             ASSERT_GE(failed.size(), 3u);
             EXPECT_EQ(failed[0].code, FailureCode::LimitReached) << "the 9th entity";
             EXPECT_EQ(failed[2].code, FailureCode::BadRequest) << "a 1,000-byte template name";
             auto nick = r[0]->Wait<NickNameChanged>();
             ASSERT_TRUE(nick);
             EXPECT_LE(nick->nickName.size(), kMaxNameBytes);
         }},
        {"destruction of another player's entity, a scene view or an unknown view is refused",
         [](Attacks& f) {
             auto r = f.Room(3);
             int32_t theirs = r[2]->Of<Joined>().at(0).viewIdStart;
             r[2]->Send(Instantiate{"Hawk", {theirs}, {}, {}, 0});
             r[2]->Sync();
             r[1]->Send(DestroyView{theirs});
             r[1]->Send(DestroyView{5});
             r[1]->Send(DestroyView{999999});
             r[1]->Sync();
             auto failed = r[1]->Of<OperationFailed>();
             ASSERT_GE(failed.size(), 3u);
             EXPECT_EQ(failed[0].code, FailureCode::NotAllowed);
             EXPECT_EQ(failed[1].code, FailureCode::NotAllowed);
             EXPECT_EQ(failed[2].code, FailureCode::BadRequest);
             r[0]->Sync();
             EXPECT_TRUE(r[0]->Of<Destroyed>().empty());
         }},
        {"transforms of another player's entity or of scene views from a non-master are not relayed",
         [](Attacks& f) {
             auto r = f.Room(3);
             int32_t theirs = r[2]->Of<Joined>().at(0).viewIdStart;
             r[2]->Send(Instantiate{"Hawk", {theirs}, {}, {}, 0});
             r[2]->Sync();
             r[1]->Send(Stream{{{theirs, 1, {9, 9, 9}, {0, 0, 0, 1}, {}}, {7, 1, {9, 9, 9}, {0, 0, 0, 1}, {}}}},
                        kChannelStream, false);
             r[1]->Sync();
             r[0]->Sync();
             r[0]->Pump(50);
             EXPECT_TRUE(r[0]->Of<Stream>().empty());
         }},
        {"a transform sample far outside the world is dropped",
         [](Attacks& f) {
             auto r = f.Room(2);
             int32_t mine = r[1]->Of<Joined>().at(0).viewIdStart;
             r[1]->Send(Instantiate{"Hawk", {mine}, {}, {}, 0});
             r[1]->Sync();
             // A Stream of one entry whose x is 21,474 km, beyond what positions may be.
             std::vector<uint8_t> bytes = {12, 1};
             for (uint32_t z = static_cast<uint32_t>(mine) << 1; ; z >>= 7) {
                 bytes.push_back(static_cast<uint8_t>(z & 0x7f) | (z >= 0x80 ? 0x80 : 0));
                 if (z < 0x80) break;
             }
             bytes.insert(bytes.end(), {1, 0, 0, 0, 1, 0xfe, 0xff, 0xff, 0xff, 0x0f, 0, 0});
             r[1]->SendBytes(bytes, kChannelStream, false);
             r[1]->Sync();
             r[0]->Sync();
             r[0]->Pump(50);
             EXPECT_TRUE(r[0]->Of<Stream>().empty());
         }},
        {"a level load from a player who is not the master is refused",
         [](Attacks& f) {
             auto r = f.Room(2);
             r[1]->Send(LoadLevel{"MP01"});
             auto failed = r[1]->Wait<OperationFailed>();
             ASSERT_TRUE(failed);
             EXPECT_EQ(failed->op, Operation::LoadLevel);
             r[0]->Sync();
             EXPECT_TRUE(r[0]->Of<LevelLoaded>().empty());
         }},
        {"a remote call with a name longer than allowed is dropped",
         [](Attacks& f) {
             auto r = f.Room(2);
             r[1]->Send(CallRpc{1000, std::string(1000, 'm'), CallTarget::Others, 0, {}});
             r[1]->Sync();
             r[0]->Sync();
             EXPECT_TRUE(r[0]->Of<RpcReceived>().empty());
         }},
        {"a remote call or event to a player who is not there reaches nobody",
         [](Attacks& f) {
             auto r = f.Room(2);
             r[1]->Send(CallRpc{1000, "ApplyDamage", CallTarget::Player, 42, {WireValue(10.f)}});
             r[1]->Sync();
             r[0]->Sync();
             EXPECT_TRUE(r[0]->Of<RpcReceived>().empty());
         }},
    };
    ASSERT_EQ(table.size(), 38u);
    for (const Attack& a : table) {
        SCOPED_TRACE(a.what);
        auto t0 = std::chrono::steady_clock::now();
        a.run(*this);
        double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        if (s > 1) std::printf("slow row (%.1f s): %s\n", s, a.what);
    }
    // Whatever the server sent in all of this decoded, and it still serves.
    auto c = Greeted();
    c->Send(CreateRoom{"still-serving", 8, true, true, {}, {}, "x", {}});
    EXPECT_TRUE(c->Wait<Joined>());
    EXPECT_EQ(RawClient::undecodableTotal.load(), 0u);
    EXPECT_EQ(server->stats().unsendable, 0u);
}
