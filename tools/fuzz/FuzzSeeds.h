/*
 * Holds sample messages for both directions of the wire protocol and writes their encoded bytes to
 * disk, one file per message, so a fuzzer can begin from valid packets. The lists are plain
 * values, separate from the writing: the protocol target hands both to WriteSeeds under different
 * prefixes, while the room target encodes the client list itself and wraps each message in its
 * script form.
 */
#pragma once
// Seed messages for the fuzz targets: one of each type, written into the corpus folder
// named by VELTRANE_FUZZ_SEEDS before the first run.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/net/Protocol.h"

namespace vel::fuzz {

inline std::vector<proto::ClientMessage> ClientSeeds() {
    using namespace proto;
    // Mixes integers, a string, a nested array, a vector and a float, so the messages that carry
    // it exercise several value encodings.
    WireProps props{{"mpMode", WireValue(1)}, {"list", WireValue(WireValue::Array{WireValue(1), WireValue("x")})},
                    {"teamId", WireValue(2)}, {"v", WireValue(Vec3f{1, 2, 3})}, {"f", WireValue(1.5f)}};
    // The order sets the file numbers: Hello becomes client-0 and RequestViewIds client-14, so an
    // insertion in the middle renames the later ones.
    return {Hello{kVersion, "app", "3", "user"},
            JoinRandom{{{"mpMode", WireValue(0)}}, 0, "nick", props},
            CreateRoom{"", 8, true, true, props, {"mpMode"}, "nick", props},
            LeaveRoom{true},
            SetProperties{0, props},
            SetProperties{2, {{"teamId", WireValue(1)}}},
            SetNickName{"nick"},
            SetRoomFlags{false, true},
            RaiseEvent{1, Receivers::All, true, WireValue(WireValue::Array{WireValue("MP03")})},
            CallRpc{1000, "ApplyDamage", CallTarget::Player, 2, {WireValue(10.f)}},
            Instantiate{"Hawk", {1000, 1001}, {1, 2, 3}, {0, 0, 0, 1}, 0},
            DestroyView{1000},
            Stream{{{1000, 5, {1, 2, 3}, {0, 0.6f, 0, 0.8f}, {1, 0, 0}}, {7, 6, {0, 0, 0}, {}, {}, StreamEntry::kPosition}}},
            LoadLevel{"MP01"},
            RequestViewIds{}};
}

inline std::vector<proto::ServerMessage> ServerSeeds() {
    using namespace proto;
    // Used for both entries of the Joined player list and again in PlayerJoined.
    PlayerInfo p{2, "nick", "u2", {{"flying", WireValue("yes")}}, false};
    return {Welcome{kVersion},
            Refused{RefusalReason::VersionMismatch, kVersion, "other"},
            OperationFailed{Operation::JoinRandom, FailureCode::NoMatchFound, 0, "none"},
            Joined{"room", 8, true, true, true, {{"mpMode", WireValue(0)}}, {"mpMode"}, 2, 1, {p, p}, 1000, 500, "MP02"},
            LeftRoom{},
            PlayerJoined{p},
            PlayerLeft{2, true},
            MasterChanged{3},
            PropertiesChanged{0, 2, {{"Score2", WireValue(3.f)}}},
            PropertiesRefused{0, {{"joinCounter", WireValue()}}, "no"},
            RoomFlags{false, true},
            NickNameChanged{2, "new"},
            EventReceived{1, 2, WireValue(WireValue::Array{WireValue(3)})},
            RpcReceived{1000, "EndOfLife", 2, {}},
            Instantiated{2, "Hawk", {1500}, {0, 100, 0}, {0, 0, 0, 1}, 0},
            Destroyed{1500, 2},
            Stream{{{1500, 9, {1, 2, 3}, {0, 0, 0, 1}, {0, 0, 0}}}},
            LevelLoaded{"MP00", 1},
            ViewIds{1500, 500}};
}

// A template because the client and server lists hold different variant types.
template <class Messages>
inline void WriteSeeds(const Messages& messages, const char* prefix) {
    const char* dir = std::getenv("VELTRANE_FUZZ_SEEDS");
    // Without the variable nothing is written, so ordinary fuzz runs leave the disk alone.
    if (!dir) return;
    int i = 0;
    for (auto& m : messages) {
        auto bytes = proto::Encode(m);
        std::string path = std::string(dir) + "/" + prefix + std::to_string(i++);
        // A file that cannot be opened is skipped, but its number is already used, so the others
        // keep their names. Opening with "wb" replaces an older seed and keeps the bytes
        // untranslated.
        if (FILE* f = std::fopen(path.c_str(), "wb")) {
            std::fwrite(bytes.data(), 1, bytes.size(), f);
            std::fclose(f);
        }
    }
}

} // namespace vel::fuzz
