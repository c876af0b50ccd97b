/*
 * Checks the fixed names, numbers, keys and content layouts that multiplayer peers have to agree
 * on. Expected values are written out as literals and compared with the lookup functions, so
 * changing a name or an argument type in the vocabulary fails here. Content readers are tried on
 * values that have been encoded and decoded as a raised event, and also on hand-built values of
 * the wrong shape. No engine or connection is started: the room server's side is represented by a
 * default-constructed rule set.
 */
#include <gtest/gtest.h>

#include <set>

#include "multiplayer/NetVocabulary.h"
#include "platform/net/NetValue.h"
#include "platform/net/Protocol.h"
#include "servers/room/RoomCore.h"

using namespace vel;

namespace {

// A value of the type, as a sender would pass it.
Value Sample(WireType t) {
    // There is no default label, so a wire type added later falls through to the empty Value below
    // instead of getting a sample.
    switch (t) {
    case WireType::Int: return Value(3);
    case WireType::Float: return Value(1.5f);
    case WireType::Bool: return Value(true);
    case WireType::String: return Value("MP03");
    case WireType::Vector3: return Value(Vec3(0, 1, 0));
    case WireType::Array: return Value(Value::Array{});
    }
    return Value();
}

// Through the wire and back, as a raised event's content.
Value Travel(const Value& content) {
    proto::RaiseEvent m;
    // These are EXPECTs because ASSERT needs a function returning void. A failed conversion is
    // therefore recorded and the helper still runs on to its return.
    EXPECT_TRUE(ToWire(content, m.content));
    auto bytes = proto::Encode(proto::ClientMessage(m));
    proto::ClientMessage out;
    EXPECT_TRUE(proto::Decode(bytes, out));
    // std::get throws if the decoded message holds another alternative, so this line also requires
    // that the message kind survived the trip.
    return FromWire(std::get<proto::RaiseEvent>(out).content);
}

} // namespace

TEST(NetVocabulary, TheRemoteCallsHaveTheirNamesTargetsAndArguments) {
    struct Expected {
        const char* name;
        CallReach reach;
        std::vector<WireType> args;
    };
    const Expected expected[] = {
        {"ApplyDamage", CallReach::All, {WireType::Float}},
        {"ShowDestroyEffect", CallReach::All, {WireType::Vector3}},
        {"FireRPC", CallReach::All, {WireType::Int, WireType::Int}},
        {"FireWeaponRPC", CallReach::All, {WireType::Int, WireType::Int}},
        {"EndOfLife", CallReach::All, {}},
        {"DeployCMD", CallReach::All, {}},
        {"BreakLock", CallReach::All, {}},
        {"DeploySam", CallReach::All, {WireType::Vector3}},
        {"ResetPlayer", CallReach::All, {WireType::Int}},
        {"SendElapsedTime", CallReach::MasterClient, {}},
        {"ReceiveElapsedTime", CallReach::OnePlayer, {WireType::Float}},
        {"LoadMultiplayerScene", CallReach::All, {WireType::String}},
    };
    // Equal sizes here, a successful lookup for each expected name and the distinct-name count
    // after the loop together make the match one to one. A call added to the vocabulary without a
    // row in this table fails at this line.
    ASSERT_EQ(RemoteCalls().size(), std::size(expected));
    std::set<std::string> names;
    for (auto& e : expected) {
        const RemoteCallInfo* call = FindRemoteCall(e.name);
        ASSERT_NE(call, nullptr) << e.name;
        names.insert(call->name);
        EXPECT_EQ(call->reach, e.reach) << e.name;
        ASSERT_EQ(call->arguments.size(), e.args.size()) << e.name;
        std::vector<Value> args;
        // The argument list is built from the expected types, so ArgumentsFit is asked about a
        // correct call first. The same list with one extra Int must then be refused, which for
        // EndOfLife means zero arguments fit and one does not.
        for (size_t i = 0; i < e.args.size(); ++i) {
            EXPECT_EQ(call->arguments[i].type, e.args[i]) << e.name;
            args.push_back(Sample(e.args[i]));
            EXPECT_TRUE(IsWireValue(args.back()));
        }
        std::string why;
        EXPECT_TRUE(ArgumentsFit(*call, args, &why)) << why;
        args.push_back(Value(1));
        EXPECT_FALSE(ArgumentsFit(*call, args, &why)) << e.name << ": one argument too many";
    }
    EXPECT_EQ(names.size(), std::size(expected));
    EXPECT_EQ(FindRemoteCall("applyDamage"), nullptr) << "names are exact";

    std::string why;
    Value wrongType[] = {Value(5), Value("x")};
    // The 5 fits the first Int and "x" does not fit the second, so the reason has to mention
    // targetPvId.
    EXPECT_FALSE(ArgumentsFit(*FindRemoteCall(RpcName::FireWeaponRPC), wrongType, &why));
    EXPECT_NE(why.find("targetPvId"), std::string::npos) << why;
}

TEST(NetVocabulary, EventCodesAndTheSceneLoadContent) {
    EXPECT_EQ(EventCode::PlayerToTeamDefault, 0);
    // SceneLoadDefault and Kill share the number 1, so the code alone does not tell these two
    // events apart.
    EXPECT_EQ(EventCode::SceneLoadDefault, 1);
    EXPECT_EQ(EventCode::Kill, 1);
    EXPECT_EQ(GameEventOptions().receivers, NetReceivers::All);
    EXPECT_TRUE(GameEventOptions().reliable);

    std::string scene;
    ASSERT_TRUE(ReadSceneLoadContent(Travel(SceneLoadContent("MP05")), scene));
    EXPECT_EQ(scene, "MP05");
    // The reader accepts a non-string first element and converts it, so 7 comes back as "7". It
    // still insists on an array with at least one element, which is why the bare string and the
    // empty array below are refused.
    ASSERT_TRUE(ReadSceneLoadContent(Value(Value::Array{Value(7)}), scene));
    EXPECT_EQ(scene, "7") << "element 0 as text";
    EXPECT_FALSE(ReadSceneLoadContent(Value("MP05"), scene));
    EXPECT_FALSE(ReadSceneLoadContent(Value(Value::Array{}), scene));
}

TEST(NetVocabulary, TheKillEventTravelsWithItsFourFields) {
    KillEventContent kill{"Ace", 2, false, "Bee"};
    KillEventContent back;
    ASSERT_TRUE(ReadKillEventContent(Travel(ToValue(kill)), back));
    EXPECT_EQ(back.victimName, "Ace");
    EXPECT_EQ(back.victimTeamId, 2);
    EXPECT_FALSE(back.victimIsNpc);
    EXPECT_EQ(back.killerName, "Bee");

    // Each value departs from a valid kill in one way: no array, three elements, a float team, an
    // int where the bool belongs, and an int where the victim's name belongs. Unlike the scene
    // reader, this one converts nothing.
    const Value misshapen[] = {
        Value("Ace"),
        Value(Value::Array{Value("Ace"), Value(2), Value(false)}),
        Value(Value::Array{Value("Ace"), Value(2.f), Value(false), Value("Bee")}),
        Value(Value::Array{Value("Ace"), Value(2), Value(0), Value("Bee")}),
        Value(Value::Array{Value(1), Value(2), Value(false), Value("Bee")}),
    };
    for (auto& v : misshapen) EXPECT_FALSE(ReadKillEventContent(v, back)) << v.ToText();
}

TEST(NetVocabulary, TheKillFeedLine) {
    struct Case {
        KillEventContent kill;
        int localTeam;
        const char* line;
    };
    // The colour depends on whether the victim's team equals the local team: 1 and 1 give red, 3
    // and 1 give green. The verb depends on victimIsNpc. The last row shows that team 0 is
    // compared like any other number.
    const Case cases[] = {
        {{"Ace", 1, false, "Bee"}, 1, "<color=Red>Ace was shot down by Bee\n</color>"},
        {{"Ace", 3, false, "Bee"}, 1, "<color=Green>Ace was shot down by Bee\n</color>"},
        {{"SAM Site", 2, true, "Ace"}, 1, "<color=Green>SAM Site was destroyed by Ace\n</color>"},
        {{"Drone", 0, true, "Turret"}, 0, "<color=Red>Drone was destroyed by Turret\n</color>"},
    };
    for (auto& c : cases) EXPECT_EQ(KillFeedLine(c.kill, c.localTeam), c.line);
}

TEST(NetVocabulary, PropertyKeysAndWhoWritesThem) {
    EXPECT_EQ(RoomKey::Score(3), "Score3");
    EXPECT_EQ(RoomKey::Kills(12), "Kills12");
    EXPECT_EQ(RoomKey::Team(1), "Team1");
    std::set<std::string> keys;
    for (auto& k : PropertyKeys()) keys.insert(k.key);
    // Score, Kills and Team are listed as bare prefixes, while RoomKey appends the number, as in
    // "Score3". Comparing as a set ignores the order of PropertyKeys.
    EXPECT_EQ(keys, (std::set<std::string>{"teamId", "flying", "currentHealth", "startAircraft", "respawnAircraft",
                                            "mpMode", "joinCounter", "Score", "Kills", "Team"}));
    // Building a std::string makes this a comparison of text, not of addresses.
    EXPECT_EQ(std::string(kFlyingYes), "yes");
    EXPECT_EQ(std::string(kFlyingNo), "no");

    // The room server enforces exactly these rules by default.
    RoomRules server;
    EXPECT_EQ(server.perPlayerRoomKeyPrefixes, PerPlayerRoomKeyPrefixes());
    EXPECT_EQ(server.masterOnlyRoomKeys, MasterOnlyRoomKeys());
    EXPECT_EQ(server.masterWritablePlayerKeys, MasterWritablePlayerKeys());
    // The comparisons above would still pass if both sides changed together, so these two lines
    // fix the actual contents.
    EXPECT_EQ(MasterOnlyRoomKeys(), std::vector<std::string>{"joinCounter"});
    EXPECT_EQ(MasterWritablePlayerKeys(), std::vector<std::string>{"teamId"});
}

TEST(NetVocabulary, TheMatchmakingFilterAndRoom) {
    EXPECT_EQ(std::string(kGameVersion), "3");
    NetProperties filter = MatchFilter(kModeTeamBattle);
    // A filter with a second entry would narrow the search, so the size is checked as well as the
    // value.
    ASSERT_EQ(filter.size(), 1u);
    EXPECT_EQ(filter.at("mpMode").AsInt(), 1);
    NetRoomOptions room = MatchRoomOptions(kModeDeathmatch);
    EXPECT_EQ(room.maxPlayers, 8);
    EXPECT_EQ(room.customRoomProperties.at("mpMode").AsInt(), 0);
    // The lobby list names the same key that MatchFilter puts in its filter.
    EXPECT_EQ(room.customRoomPropertiesForLobby, std::vector<std::string>{"mpMode"});
}
