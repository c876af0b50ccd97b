/*
 * Keeps the state of a multiplayer room server: the connected peers, the rooms they create or
 * join, and the players, properties and networked entities in them. A packet enters at OnPacket,
 * passes size, rate and version checks, is decoded, and goes through Dispatch to a handler that
 * checks it against the room, changes the state and sends out the result. Limits, timeouts and
 * rounds read a stored clock that Advance moves, so Advance has to run before the work that
 * depends on it. Transform samples wait in a queue per receiver and leave in rounds, closed by
 * OnStream or Flush.
 */
#include "servers/room/RoomCore.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <mutex>
#include <sstream>

namespace vel {

using namespace proto;

// The mutex is static, so all sinks made here share it and their lines do not mix. The time is
// taken before the lock, so under contention two lines can appear slightly out of stamp order.
// localtime_r fills a local struct instead of the buffer that localtime shares between threads.
ServerLogSink StderrServerLog() {
    return [](ServerLogLevel level, const std::string& text) {
        static std::mutex mutex;
        const char* name = level == ServerLogLevel::Info ? "info" : level == ServerLogLevel::Warning ? "warning" : "error";
        std::time_t now = std::time(nullptr);
        char stamp[32];
        std::tm local{};
        localtime_r(&now, &local);
        std::strftime(stamp, sizeof stamp, "%Y-%m-%d %H:%M:%S", &local);
        std::lock_guard lock(mutex);
        std::fprintf(stderr, "%s [room] %s: %s\n", stamp, name, text.c_str());
    };
}

namespace {

// Renders a value for logs and Describe. The forms keep kinds apart: the integer 1 gives 1, the
// float 1 gives 1f and the string 1 gives "1" in quotes. An array calls this function again for
// each element, so [1;2;] is an array of two integers. Quotes inside a string are not escaped, so
// the result is for reading, not parsing.
std::string Text(const WireValue& v) {
    std::ostringstream s;
    switch (v.kind()) {
    case WireValue::Kind::None: s << "none"; break;
    case WireValue::Kind::Int: s << std::get<int32_t>(v.data); break;
    case WireValue::Kind::Float: s << std::get<float>(v.data) << "f"; break;
    case WireValue::Kind::Bool: s << (std::get<bool>(v.data) ? "true" : "false"); break;
    case WireValue::Kind::String: s << '"' << std::get<std::string>(v.data) << '"'; break;
    case WireValue::Kind::Vec3: {
        auto& p = std::get<Vec3f>(v.data);
        s << "(" << p.x << "," << p.y << "," << p.z << ")";
        break;
    }
    case WireValue::Kind::Array: {
        s << "[";
        for (auto& i : std::get<WireValue::Array>(v.data)) s << Text(i) << ";";
        s << "]";
        break;
    }
    }
    return s.str();
}

// Gives {key=value;key=value;}, or {} for an empty table. The length grows with the table, so the
// log lines and answers that use it pass it through ClipText first.
std::string Text(const WireProps& props) {
    std::string s = "{";
    for (auto& [k, v] : props) s += k + "=" + Text(v) + ";";
    return s + "}";
}

// "Score12" with prefix "Score" gives 12; -1 when the key is not of that form.
int32_t PerPlayerNumber(const std::string& key, const std::string& prefix) {
    // A key equal to the prefix has no number and is refused. At most nine digits are taken, so n
    // reaches 999999999 at most and cannot overflow int32_t. Leading zeros are accepted:
    // "Score007" gives 7.
    if (key.size() <= prefix.size() || key.size() > prefix.size() + 9 || key.compare(0, prefix.size(), prefix) != 0)
        return -1;
    int32_t n = 0;
    for (size_t i = prefix.size(); i < key.size(); ++i) {
        if (key[i] < '0' || key[i] > '9') return -1;
        n = n * 10 + (key[i] - '0');
    }
    return n;
}

bool Contains(const std::vector<std::string>& list, const std::string& s) {
    return std::find(list.begin(), list.end(), s) != list.end();
}

// Merges changes into a table. A value of kind None removes its key, and removing a key that is
// absent does nothing, so None is not stored through this path.
void Apply(WireProps& target, const WireProps& changes) {
    for (auto& [k, v] : changes) {
        if (v.kind() == WireValue::Kind::None) target.erase(k);
        else target[k] = v;
    }
}

} // namespace

namespace {

// Which allowance a message draws on, by its type byte.
int KindOf(uint8_t typeByte) {
    // The result indexes the limits arrays in OnConnect, Admit and OnPacket and the buckets of a
    // peer, so their order (stream, relay, properties, room) must stay in step with these cases.
    // The byte is read before decoding; an unknown type therefore draws on allowance 3 as well.
    switch (typeByte) {
    case 12: return 0;          // Stream
    case 8: case 9: return 1;   // RaiseEvent, CallRpc
    case 5: case 6: case 7: return 2; // SetProperties, SetNickName, SetRoomFlags
    default: return 3;
    }
}

// Cuts at the last colon, so "host:4000" gives "host" and a host that contains colons itself loses
// only its port. Connections from different ports of one host then count together in
// peersPerHost_.
std::string HostOf(const std::string& address) {
    auto colon = address.rfind(':');
    return colon == std::string::npos ? address : address.substr(0, colon);
}

// Keys and names the server repeats in a text are cut short, so no answer grows with them.
std::string Quote(std::string_view s) { return "'" + ClipText(s, 48) + "'"; }

// Stream messages are cut so that each fits one datagram.
constexpr size_t kStreamBytesPerMessage = 1100;

} // namespace

RoomCore::RoomCore(RoomConfig config, Transport& transport, ServerLogSink log)
    : config_(std::move(config)), transport_(transport), log_(log ? std::move(log) : StderrServerLog()) {
    // Configured values are brought within the protocol's limits once, here, so the handlers can
    // use config_ without checking again.
    config_.maxPlayersPerRoom = std::clamp(config_.maxPlayersPerRoom, 1, kMaxPlayersPerRoom);
    config_.viewIdBlock = std::max<int32_t>(config_.viewIdBlock, 16);
    config_.maxPropertiesPerTable = std::min(config_.maxPropertiesPerTable, kMaxPropertyEntries);
    config_.maxPropertyTableBytes = std::min(config_.maxPropertyTableBytes, kMaxPropertyTableBytes);
    // Zero asks for a derived reserve. With maxPeers 3600 it becomes max(4, 225) = 225; with
    // maxPeers 4 it starts as 4 and the next line cuts it to 2, so at least half the slots stay
    // outside the reserve.
    if (config_.reservedPeers == 0) config_.reservedPeers = std::max<size_t>(4, config_.maxPeers / 16);
    config_.reservedPeers = std::min(config_.reservedPeers, config_.maxPeers / 2);
    // Starts with a full allowance of two seconds' worth of lines, the same ceiling that Log
    // refills to.
    logAllowance_ = config_.flood.logLinesPerSecond * 2;
}

RoomCore::~RoomCore() = default;

void RoomCore::Log(ServerLogLevel level, const std::string& text) {
    // Errors always go out; other lines share an allowance, so a flood cannot flood the log.
    if (level != ServerLogLevel::Error && config_.flood.logLinesPerSecond > 0) {
        // The allowance grows with the stored clock and stops at two seconds' worth. At a rate of
        // 10, a gap of 250 ms adds 2.5 lines, and a long silence leaves 20 at most. Fractions are
        // kept, so short gaps still add up.
        double rate = config_.flood.logLinesPerSecond;
        logAllowance_ = std::min(rate * 2, logAllowance_ + (now_ - logRefillMs_) * rate / 1000.0);
        logRefillMs_ = now_;
        if (logAllowance_ < 1) {
            ++stats_.suppressedLogLines;
            ++suppressedSinceReport_;
            return;
        }
        logAllowance_ -= 1;
        // The count of what was left out goes out at most once a second, in place of a line.
        if (suppressedSinceReport_ > 0 && now_ >= lastSuppressedReport_ + 1000) {
            log_(ServerLogLevel::Warning, std::to_string(suppressedSinceReport_) + " log lines were left out");
            suppressedSinceReport_ = 1; // this line, which the count stands in for
            lastSuppressedReport_ = now_;
            ++stats_.suppressedLogLines;
            return;
        }
    }
    log_(level, text);
}

// Names a seated peer by its room and player number, otherwise by its connection id. Since it
// reads peer.room, call it before RemoveMember if the line should name the room.
std::string RoomCore::Who(const Peer& peer) const {
    if (peer.room) return "player " + std::to_string(peer.number) + " of room " + Quote(peer.room->name);
    return "peer " + std::to_string(peer.id);
}

// ---------------------------------------------------------------- connections

void RoomCore::OnConnect(PeerId id, const std::string& address) {
    // The cap per address is tested first, so a host at its cap cannot push out a waiting
    // connection of someone else.
    std::string host = HostOf(address);
    if (config_.maxPeersPerAddress > 0 && peersPerHost_[host] >= config_.maxPeersPerAddress) {
        ++stats_.refusedConnections;
        transport_.Drop(id, static_cast<uint32_t>(RefusalReason::TooManyConnections));
        Log(ServerLogLevel::Warning, "refused a connection from " + address + ": " +
                                         std::to_string(peersPerHost_[host]) + " connections from that address");
        return;
    }
    // Keep slots free for newcomers: the oldest connection that never greeted makes way.
    if (peers_.size() + 1 > config_.maxPeers - config_.reservedPeers) {
        Peer* oldest = nullptr;
        // With maxPeers 3600 and a reserve of 225, this search starts when a newcomer would be
        // number 3376. If every peer has greeted, nobody is evicted and newcomers still get in up
        // to 3488, which is 3600 less half the reserve; number 3489 is refused.
        for (auto& [pid, p] : peers_)
            if (!p.greeted && (!oldest || p.connectedMs < oldest->connectedMs)) oldest = &p;
        if (oldest) {
            ++stats_.evictedPending;
            // DropPeer erases the peer from peers_, so oldest must not be used after this call.
            DropPeer(*oldest, RefusalReason::HandshakeTimeout, "closed to make room for a newcomer");
        } else if (peers_.size() + 1 > config_.maxPeers - config_.reservedPeers / 2) {
            ++stats_.refusedConnections;
            // The newcomer has no entry in peers_ yet, so the answer goes out by id alone. If
            // OnDisconnect is called for it later, it finds nothing and returns.
            Send(id, Refused{RefusalReason::ServerFull, kVersion, "the server is full"});
            transport_.Disconnect(id, static_cast<uint32_t>(RefusalReason::ServerFull));
            Log(ServerLogLevel::Warning, "refused a connection from " + address + ": the server is full");
            return;
        }
    }
    Peer& p = peers_[id];
    p = Peer{};
    p.id = id;
    p.address = address;
    p.host = host;
    p.connectedMs = now_;
    p.refillMs = now_;
    const RateLimit* limits[] = {&config_.flood.stream, &config_.flood.relay, &config_.flood.properties,
                                 &config_.flood.room};
    // The buckets start full, so a new peer may send a whole burst at once: 50 messages per second
    // with a burst of 2 seconds gives 100 at the start.
    for (int k = 0; k < 4; ++k) {
        p.buckets[k].messages = limits[k]->messagesPerSecond * limits[k]->burstSeconds;
        p.buckets[k].bytes = limits[k]->bytesPerSecond * limits[k]->burstSeconds;
    }
    ++peersPerHost_[host];
    stats_.peers = peers_.size();
    Log(ServerLogLevel::Info, "peer " + std::to_string(id) + " connected from " + address);
}

// Forgets a peer and everything that hangs on it. An unknown id is ignored, so a second report for
// the same connection, for example after DropPeer, changes nothing.
void RoomCore::OnDisconnect(PeerId id, bool timedOut) {
    auto it = peers_.find(id);
    if (it == peers_.end()) return;
    Log(ServerLogLevel::Info, Who(it->second) + (timedOut ? " timed out and was dropped" : " disconnected"));
    // The member goes while the peer entry still exists, because RemoveMember reads and clears
    // fields of the peer. The log line above comes earlier still, so that Who can name the room.
    if (it->second.room) RemoveMember(it->second, false, timedOut ? "timed out" : "disconnected");
    if (auto h = peersPerHost_.find(it->second.host); h != peersPerHost_.end() && --h->second == 0)
        peersPerHost_.erase(h);
    peers_.erase(it);
    stats_.peers = peers_.size();
}

// Closes the connection and removes the peer at once through OnDisconnect. The reference passed in
// dangles afterwards, so callers must return or work from ids. The id is copied because peer is
// gone by the end.
void RoomCore::DropPeer(Peer& peer, RefusalReason reason, const std::string& why) {
    Log(ServerLogLevel::Warning, "disconnected " + Who(peer) + " (" + peer.address + "): " + why);
    PeerId id = peer.id;
    transport_.Drop(id, static_cast<uint32_t>(reason));
    OnDisconnect(id, false);
}

// Discards one packet and keeps the connection, unlike DropPeer. Every drop is counted, but a peer
// gets no more than five such log lines over its connection.
void RoomCore::Drop(Peer& peer, const std::string& why) {
    ++stats_.droppedPackets;
    if (peer.droppedLogged < 5) {
        ++peer.droppedLogged;
        Log(ServerLogLevel::Warning, "dropped a packet from " + Who(peer) + ": " + why);
    }
}

// Token buckets per kind: a message costs one message and its bytes.
bool RoomCore::Admit(Peer& peer, uint8_t typeByte, size_t bytes) {
    const RateLimit* limits[] = {&config_.flood.stream, &config_.flood.relay, &config_.flood.properties,
                                 &config_.flood.room};
    // All four buckets refill here, whichever kind the message is, because they share one
    // refillMs. When several packets arrive within the same millisecond the refill is skipped, and
    // no time is lost since refillMs stays put. A bucket does not rise above its rate times
    // burstSeconds.
    if (now_ > peer.refillMs) {
        double seconds = (now_ - peer.refillMs) / 1000.0;
        for (int k = 0; k < 4; ++k) {
            const RateLimit& l = *limits[k];
            peer.buckets[k].messages =
                std::min(l.messagesPerSecond * l.burstSeconds, peer.buckets[k].messages + seconds * l.messagesPerSecond);
            peer.buckets[k].bytes =
                std::min(l.bytesPerSecond * l.burstSeconds, peer.buckets[k].bytes + seconds * l.bytesPerSecond);
        }
        peer.refillMs = now_;
    }
    int k = KindOf(typeByte);
    // A message rate of zero or less switches the limit off for that kind, its byte limit
    // included.
    if (limits[k]->messagesPerSecond <= 0) return true;
    Peer::Bucket& b = peer.buckets[k];
    // Both counts must suffice, and a refused message takes from neither. A message with more
    // bytes than bytesPerSecond * burstSeconds is refused even when the bucket is full.
    if (b.messages < 1 || b.bytes < static_cast<double>(bytes)) {
        ++stats_.rateLimited;
        ++stats_.droppedPackets;
        // The increment happens on every refusal, since it stands first in the condition. The
        // warning appears only for the first refusal of a window that follows a window without
        // any, so a long breach logs one line here.
        if (peer.droppedThisWindow++ == 0 && peer.breachSeconds == 0)
            Log(ServerLogLevel::Warning, Who(peer) + " sends faster than allowed; the excess is dropped");
        return false;
    }
    b.messages -= 1;
    b.bytes -= static_cast<double>(bytes);
    return true;
}

// Closes a rate window for each peer. Windows with refusals in a row add up in breachSeconds and
// one without sets it back to zero: with a threshold of 3, two bad windows, a good one and two
// more bad ones do not disconnect.
void RoomCore::EndRateWindow() {
    std::vector<PeerId> flooding;
    for (auto& [id, p] : peers_) {
        if (p.droppedThisWindow > 0) {
            if (++p.breachSeconds >= config_.flood.breachSecondsToDisconnect) flooding.push_back(id);
        } else {
            p.breachSeconds = 0;
        }
        p.droppedThisWindow = 0;
    }
    // Peers are dropped in a second pass because DropPeer erases from peers_, which would break
    // the loop above. Each id is looked up again before use.
    for (PeerId id : flooding) {
        auto it = peers_.find(id);
        if (it == peers_.end()) continue;
        ++stats_.floodDisconnects;
        DropPeer(it->second, RefusalReason::RateLimited,
                 "sent beyond its allowance for " + std::to_string(it->second.breachSeconds) + " s");
    }
}

// Moves the stored clock, then runs the periodic checks. A time earlier than the last one is
// ignored; the clock is unsigned, so going back would turn the differences below into huge values.
void RoomCore::Advance(uint64_t nowMicros) {
    if (nowMicros < nowUs_) return;
    nowUs_ = nowMicros;
    now_ = nowMicros / 1000;
    // A window lasts at least one second and longer if Advance is called late, because the next
    // one starts from the current time and not from the planned end.
    if (now_ - rateWindowStart_ >= 1000) {
        rateWindowStart_ = now_;
        EndRateWindow();
    }
    // Sweeping every 100 ms avoids a walk over all peers on each call. A silent peer can therefore
    // stay somewhat longer than handshakeTimeoutMs. Ids are collected first because DropPeer
    // erases from peers_.
    if (now_ - lastHandshakeSweep_ >= 100) {
        lastHandshakeSweep_ = now_;
        std::vector<PeerId> late;
        for (auto& [id, p] : peers_)
            if (!p.greeted && now_ - p.connectedMs >= config_.handshakeTimeoutMs) late.push_back(id);
        for (PeerId id : late) {
            ++stats_.handshakeTimeouts;
            DropPeer(peers_.at(id), RefusalReason::HandshakeTimeout, "no handshake within " +
                                                                         std::to_string(config_.handshakeTimeoutMs) +
                                                                         " ms");
        }
    }
}

// How long the caller may wait, at most cap, before a gathering round or the rate window is due.
// With a round begun at 5000100, a wait of 300 and the clock at 5000250, the result is 150. Zero
// means that something is due already.
uint64_t RoomCore::MicrosecondsToNextDeadline(uint64_t cap) const {
    uint64_t next = nowUs_ + cap;
    for (Room* r : gatheringRooms_) next = std::min<uint64_t>(next, r->roundStartUs + config_.streamWaitMicros);
    // The rate window is kept in milliseconds, so its end is converted to microseconds before the
    // comparison.
    next = std::min<uint64_t>(next, (rateWindowStart_ + 1000) * 1000);
    return next <= nowUs_ ? 0 : next - nowUs_;
}

// The cheap checks come first: known peer, size, then allowance, so that a flood is turned away
// before anything is decoded. Refused and malformed packets count in droppedPackets; an empty one
// is ignored without counting.
void RoomCore::OnPacket(PeerId id, uint8_t channel, std::span<const uint8_t> bytes) {
    ++stats_.packetsIn;
    auto it = peers_.find(id);
    if (it == peers_.end()) {
        ++stats_.droppedPackets;
        return;
    }
    Peer& peer = it->second;
    if (bytes.size() > kMaxClientPacketBytes) {
        Drop(peer, "oversized (" + std::to_string(bytes.size()) + " bytes)");
        return;
    }
    if (bytes.empty()) return;
    // Reads bytes[0], so it has to stay behind the test for an empty packet.
    if (!Admit(peer, bytes[0], bytes.size())) {
        const RateLimit* limits[] = {&config_.flood.stream, &config_.flood.relay, &config_.flood.properties,
                                     &config_.flood.room};
        // Ends a heavy flood without waiting for the window to close. At 100 messages per second
        // and floodSecondsToDisconnect 3, the 301st refusal within a window disconnects.
        // droppedThisWindow counts refusals of all kinds, while the threshold comes from the kind
        // of the current message. A product of zero turns this cut off.
        double cut = limits[KindOf(bytes[0])]->messagesPerSecond * config_.flood.floodSecondsToDisconnect;
        if (cut > 0 && peer.droppedThisWindow > cut) {
            ++stats_.floodDisconnects;
            DropPeer(peer, RefusalReason::RateLimited,
                     std::to_string(peer.droppedThisWindow) + " messages over its allowance within a second");
        }
        return;
    }
    if (!peer.greeted) {
        // The version is read before the full decode, so a client of another version is told about
        // the mismatch even if the rest of its greeting cannot be decoded here. The peer stays in
        // peers_, not greeted, until OnDisconnect is called for it.
        if (auto v = PeekHelloVersion(bytes); v && *v != kVersion) {
            Refused r{RefusalReason::VersionMismatch, kVersion,
                      "protocol version " + std::to_string(*v) + " is not supported; this server speaks version " +
                          std::to_string(kVersion)};
            Send(peer.id, r);
            transport_.Disconnect(peer.id, static_cast<uint32_t>(RefusalReason::VersionMismatch));
            Log(ServerLogLevel::Info, "refused peer " + std::to_string(peer.id) + ": protocol version " +
                                          std::to_string(*v) + ", expected " + std::to_string(kVersion));
            return;
        }
    }
    ClientMessage msg;
    if (!Decode(bytes, msg)) {
        Drop(peer, "malformed");
        return;
    }
    Dispatch(peer, channel, msg);
}

void RoomCore::Dispatch(Peer& peer, uint8_t channel, ClientMessage& msg) {
    // Until a Hello is accepted no other message gets through, so the handlers may rely on appId,
    // gameVersion and userId having been set.
    if (!peer.greeted && !std::holds_alternative<Hello>(msg)) {
        Drop(peer, "message before the handshake");
        return;
    }
    // The branch is chosen by type at compile time. The first five types are allowed outside a
    // room and look at peer.room themselves where they need it; the handlers below the room test
    // use *peer.room unchecked. A message type added without a branch here would be ignored
    // silently.
    std::visit(
        [&](auto& m) {
            using T = std::decay_t<decltype(m)>;
            if constexpr (std::is_same_v<T, Hello>) OnHello(peer, m);
            else if constexpr (std::is_same_v<T, JoinRandom>) OnJoinRandom(peer, m);
            else if constexpr (std::is_same_v<T, CreateRoom>) OnCreateRoom(peer, m);
            else if constexpr (std::is_same_v<T, LeaveRoom>) OnLeaveRoom(peer, m);
            else if constexpr (std::is_same_v<T, RequestViewIds>) OnRequestViewIds(peer);
            else {
                if (!peer.room) {
                    Drop(peer, "room message outside a room");
                    return;
                }
                if constexpr (std::is_same_v<T, SetProperties>) OnSetProperties(peer, m);
                else if constexpr (std::is_same_v<T, SetNickName>) OnSetNickName(peer, m);
                else if constexpr (std::is_same_v<T, SetRoomFlags>) OnSetRoomFlags(peer, m);
                else if constexpr (std::is_same_v<T, RaiseEvent>) OnRaiseEvent(peer, m);
                else if constexpr (std::is_same_v<T, CallRpc>) OnCallRpc(peer, m);
                else if constexpr (std::is_same_v<T, Instantiate>) OnInstantiate(peer, m);
                else if constexpr (std::is_same_v<T, DestroyView>) OnDestroy(peer, m);
                else if constexpr (std::is_same_v<T, Stream>) OnStream(peer, m);
                else if constexpr (std::is_same_v<T, LoadLevel>) OnLoadLevel(peer, m);
            }
        },
        msg);
}

// ---------------------------------------------------------------- sending

void RoomCore::Send(PeerId to, const ServerMessage& msg, uint8_t channel, bool reliable) {
    // The size is known only after encoding. An oversized message is counted and logged as an
    // error, and the receiver gets nothing, not a cut version.
    std::vector<uint8_t> bytes = Encode(msg);
    if (bytes.size() > kMaxServerPacketBytes) {
        ++stats_.unsendable;
        Log(ServerLogLevel::Error, "did not send a message of " + std::to_string(bytes.size()) + " bytes");
        return;
    }
    transport_.Send(std::span<const PeerId>(&to, 1), channel, reliable, bytes);
}

// Encodes once and hands the same bytes to the transport for all receivers. Player number 0
// belongs to nobody, so an except of 0 leaves no one out. An empty list returns before the
// encoding is paid for.
void RoomCore::SendToRoom(const Room& room, const ServerMessage& msg, int32_t except, uint8_t channel, bool reliable) {
    std::vector<PeerId> to;
    to.reserve(room.members.size());
    for (auto& [n, m] : room.members)
        if (n != except) to.push_back(m.peer);
    if (to.empty()) return;
    std::vector<uint8_t> bytes = Encode(msg);
    if (bytes.size() > kMaxServerPacketBytes) {
        ++stats_.unsendable;
        Log(ServerLogLevel::Error, "did not send a message of " + std::to_string(bytes.size()) + " bytes");
        return;
    }
    transport_.Send(to, channel, reliable, bytes);
}

void RoomCore::Fail(Peer& peer, Operation op, FailureCode code, int32_t detail, const std::string& text) {
    Send(peer.id, OperationFailed{op, code, detail, ClipText(text, 256)});
}

// ---------------------------------------------------------------- connection and matchmaking

void RoomCore::OnHello(Peer& peer, Hello& m) {
    if (peer.greeted) {
        Drop(peer, "second handshake");
        return;
    }
    // A refused peer stays ungreeted, so nothing it sends before the connection closes reaches a
    // room. The version needs no test here, as OnPacket compared it before decoding.
    if (m.appId.size() > kMaxIdBytes || m.gameVersion.size() > kMaxIdBytes || m.userId.size() > kMaxIdBytes) {
        Send(peer.id, Refused{RefusalReason::BadHello, kVersion,
                              "application, game version and user ids are at most " + std::to_string(kMaxIdBytes) +
                                  " bytes"});
        transport_.Disconnect(peer.id, static_cast<uint32_t>(RefusalReason::BadHello));
        Log(ServerLogLevel::Info, "refused peer " + std::to_string(peer.id) + ": ids too long");
        return;
    }
    peer.greeted = true;
    peer.appId = m.appId;
    peer.gameVersion = m.gameVersion;
    peer.userId = m.userId;
    Send(peer.id, Welcome{kVersion});
    Log(ServerLogLevel::Info, "peer " + std::to_string(peer.id) + " signed in: application " + Quote(m.appId) +
                                  ", game version " + Quote(m.gameVersion) + ", user " + Quote(m.userId));
}

// Seats the peer in the oldest room that fits. Candidates share its application and game version,
// are open and visible and have a free seat. The lowest order wins, so earlier rooms fill up first
// whatever order rooms_ is walked in.
void RoomCore::OnJoinRandom(Peer& peer, JoinRandom& m) {
    if (peer.room) {
        Fail(peer, Operation::JoinRandom, FailureCode::WrongState, 0, "already in a room");
        return;
    }
    Room* best = nullptr;
    for (auto& [name, r] : rooms_) {
        Room& room = *r;
        if (room.appId != peer.appId || room.gameVersion != peer.gameVersion || !room.isOpen || !room.isVisible)
            continue;
        if (static_cast<int>(room.members.size()) >= room.maxPlayers) continue;
        // Zero means any size; another value must equal the room's limit exactly, so a request for
        // 4 does not match a room for 8.
        if (m.maxPlayers != 0 && room.maxPlayers != m.maxPlayers) continue;
        bool match = true;
        for (auto& [k, v] : m.expected) {
            auto it = room.properties.find(k);
            // A key counts only if the room published it in lobbyProperties. A room whose property
            // has the wanted value but is not published there does not match, so hidden state does
            // not leak through matchmaking.
            if (!Contains(room.lobbyProperties, k) || it == room.properties.end() || !(it->second == v)) {
                match = false;
                break;
            }
        }
        if (match && (!best || room.order < best->order)) best = &room;
    }
    if (!best) {
        std::string filter = ClipText(Text(m.expected), 160);
        Fail(peer, Operation::JoinRandom, FailureCode::NoMatchFound, 0, "no open room matches " + filter);
        Log(ServerLogLevel::Info, Who(peer) + " found no room matching " + filter);
        return;
    }
    Join(peer, *best, m.nickName, std::move(m.playerProperties), false, Operation::JoinRandom);
}

void RoomCore::OnCreateRoom(Peer& peer, CreateRoom& m) {
    if (peer.room) {
        Fail(peer, Operation::CreateRoom, FailureCode::WrongState, 0, "already in a room");
        return;
    }
    // Every check that can refuse the request runs before the room is built, so a refusal up to
    // that point leaves no state to undo.
    if (static_cast<int>(rooms_.size()) >= config_.maxRooms) {
        Fail(peer, Operation::CreateRoom, FailureCode::ServerFull, 0, "the server holds its maximum of rooms");
        Log(ServerLogLevel::Warning, "refused a new room for " + Who(peer) + ": " + std::to_string(rooms_.size()) +
                                         " rooms already");
        return;
    }
    if (m.name.size() > kMaxNameBytes) {
        Fail(peer, Operation::CreateRoom, FailureCode::BadRequest, 0,
             "a room name is at most " + std::to_string(kMaxNameBytes) + " bytes");
        return;
    }
    if (std::string why = CheckTable({}, m.properties); !why.empty()) {
        Fail(peer, Operation::CreateRoom, FailureCode::TooLarge, 0, "room properties: " + why);
        return;
    }
    if (m.lobbyProperties.size() > kMaxLobbyProperties) {
        Fail(peer, Operation::CreateRoom, FailureCode::BadRequest, 0,
             "at most " + std::to_string(kMaxLobbyProperties) + " keys are seen by matchmaking");
        return;
    }
    for (auto& k : m.lobbyProperties)
        if (k.size() > kMaxPropertyKeyBytes) {
            Fail(peer, Operation::CreateRoom, FailureCode::BadRequest, 0, "lobby key " + Quote(k) + " is too long");
            return;
        }
    std::string name = m.name;
    if (name.empty()) {
        // Makes up a name and skips those already taken by players: if the counter stands at 7 and
        // "room-7" exists, the room becomes "room-8". Names are unique over the whole server,
        // across applications and game versions, because rooms_ is keyed by name alone.
        do name = "room-" + std::to_string(nextRoomName_++);
        while (rooms_.count(name));
    } else if (rooms_.count(name)) {
        Fail(peer, Operation::CreateRoom, FailureCode::NameTaken, 0, "a room named " + Quote(name) + " exists");
        return;
    }
    auto room = std::make_unique<Room>();
    room->name = name;
    room->appId = peer.appId;
    room->gameVersion = peer.gameVersion;
    room->order = nextRoomOrder_++;
    // Zero asks for the server's limit and a larger request is cut to it without an error. With a
    // limit of 8, requests of 0, 4 and 12 give 8, 4 and 8.
    room->maxPlayers = m.maxPlayers == 0 ? config_.maxPlayersPerRoom : std::min<int>(m.maxPlayers, config_.maxPlayersPerRoom);
    room->isOpen = m.isOpen;
    room->isVisible = m.isVisible;
    Apply(room->properties, m.properties);
    for (auto& k : m.lobbyProperties)
        if (!Contains(room->lobbyProperties, k)) room->lobbyProperties.push_back(k);
    // The reference stays valid after the move below, because only the unique_ptr moves and the
    // Room stays where it is. Peers and gatheringRooms_ rely on the same fixed address.
    Room& r = *room;
    rooms_.emplace(name, std::move(room));
    stats_.rooms = rooms_.size();
    // The room must be in rooms_ before Join, which counts the players by walking that table. Join
    // reports failure by leaving peer.room unset, and has then already answered the peer.
    Join(peer, r, m.nickName, std::move(m.playerProperties), true, Operation::CreateRoom);
    if (peer.room != &r) { // the creator could not be seated: the room goes with it
        rooms_.erase(name);
        stats_.rooms = rooms_.size();
        return;
    }
    Log(ServerLogLevel::Info, "room " + Quote(name) + " created for game version " + Quote(r.gameVersion) +
                                  ", at most " + std::to_string(r.maxPlayers) + " players, properties " +
                                  ClipText(Text(r.properties), 200));
}

// Reserves a run of view numbers for one member, as a half-open range: with viewIdBlock 100 and
// nextViewId 1000 the result is {1000, 1100} and covers 1000 to 1099. Numbers are handed out once
// per room and a block is not returned when its member leaves. {0, 0} means that none was given.
std::pair<int32_t, int32_t> RoomCore::AllocateViewBlock(Room& room, Member& member) {
    int32_t held = 0;
    for (auto& b : member.viewBlocks) held += b.second - b.first;
    // The first test is arranged as a subtraction so that it cannot overflow near INT32_MAX. The
    // second counts the whole new block: with blocks of 100 and a limit of 250, a member holding
    // 200 gets no third one.
    if (room.nextViewId > INT32_MAX - config_.viewIdBlock || held + config_.viewIdBlock > config_.maxViewsPerPlayer)
        return {0, 0};
    std::pair<int32_t, int32_t> block{room.nextViewId, room.nextViewId + config_.viewIdBlock};
    room.nextViewId += config_.viewIdBlock;
    member.viewBlocks.push_back(block);
    return block;
}

// Says why a write would break the size rules, or returns an empty string when it would not. It
// changes nothing.
std::string RoomCore::CheckTable(const WireProps& held, const WireProps& changes) const {
    for (auto& [key, value] : changes)
        if (key.size() > kMaxPropertyKeyBytes)
            return "key " + Quote(key) + " is longer than " + std::to_string(kMaxPropertyKeyBytes) + " bytes";
    // The limits apply to the table as it would be after the write. A full table therefore still
    // accepts a change that removes one key with None and adds another, since the count stays the
    // same.
    WireProps after = held;
    Apply(after, changes);
    if (after.size() > config_.maxPropertiesPerTable)
        return "more than " + std::to_string(config_.maxPropertiesPerTable) + " properties";
    if (size_t bytes = EncodedSize(after); bytes > config_.maxPropertyTableBytes)
        return "properties of " + std::to_string(bytes) + " bytes, more than " +
               std::to_string(config_.maxPropertyTableBytes);
    return {};
}

void RoomCore::Join(Peer& peer, Room& room, const std::string& nickName, WireProps playerProperties, bool created,
                    Operation op) {
    // A joiner's own properties follow the rules of any write; master-only keys stay behind.
    std::vector<std::string> stripped;
    for (auto it = playerProperties.begin(); it != playerProperties.end();) {
        if (Contains(config_.rules.masterOnlyPlayerKeys, it->first)) {
            stripped.push_back(it->first);
            it = playerProperties.erase(it);
        } else {
            ++it;
        }
    }
    if (std::string why = CheckTable({}, playerProperties); !why.empty()) {
        Fail(peer, op, FailureCode::TooLarge, 0, "player properties: " + why);
        Log(ServerLogLevel::Info, "refused to seat " + Who(peer) + " in room " + Quote(room.name) + ": " + why);
        return;
    }
    Member m;
    // The number is only borrowed here; nextNumber moves on after the last check, so a refused
    // join does not use one up.
    m.number = room.nextNumber;
    m.peer = peer.id;
    m.nickName = ClipText(nickName, kMaxNameBytes);
    m.userId = peer.userId;
    Apply(m.properties, playerProperties);

    // The answer is built from the room as it will be with the newcomer in it, before the room is
    // touched. If it proves too large, there is nothing to roll back.
    Joined j;
    j.roomName = room.name;
    j.maxPlayers = static_cast<uint8_t>(room.maxPlayers);
    j.isOpen = room.isOpen;
    j.isVisible = room.isVisible;
    j.created = created;
    j.properties = room.properties;
    j.lobbyProperties = room.lobbyProperties;
    j.localPlayer = m.number;
    // A master of 0 means that the room has none yet, so the first player to be seated is named
    // master here and becomes it below.
    j.masterClient = room.master == 0 ? m.number : room.master;
    for (auto& [n, o] : room.members) j.players.push_back({n, o.nickName, o.userId, o.properties, false});
    j.players.push_back({m.number, m.nickName, m.userId, m.properties, false});
    std::sort(j.players.begin(), j.players.end(), [](auto& a, auto& b) { return a.number < b.number; });
    j.level = room.level;
    // The answer must reach the joiner whole, or the joiner is not seated at all.
    if (size_t bytes = Encode(ServerMessage(j)).size(); bytes > kMaxJoinAnswerBytes) {
        Fail(peer, op, FailureCode::TooLarge, 0,
             "the room's state (" + std::to_string(bytes) + " bytes) is more than a join answer carries");
        Log(ServerLogLevel::Warning, "refused to seat " + Who(peer) + " in room " + Quote(room.name) +
                                         ": a join answer of " + std::to_string(bytes) + " bytes");
        return;
    }

    ++room.nextNumber;
    auto& member = room.members.emplace(m.number, std::move(m)).first->second;
    if (room.master == 0) room.master = member.number;
    peer.room = &room;
    peer.number = member.number;
    // If no block is left the join still goes through, with a start and a count of 0.
    auto block = AllocateViewBlock(room, member);
    j.viewIdStart = block.first;
    j.viewIdCount = block.second - block.first;
    // The joiner is sent Joined before the entities, so it knows the room and its players before
    // it hears of what they own. The other members hear of the newcomer last.
    Send(peer.id, j);
    // Late joiners get the entities that still exist, where they were last seen.
    for (auto& [order, e] : room.entities)
        Send(peer.id, Instantiated{e.owner, e.templateName, e.viewIds, e.position, e.rotation, e.group});
    SendToRoom(room, PlayerJoined{{member.number, member.nickName, member.userId, member.properties, false}},
               member.number);
    // Recounted from all rooms instead of adjusted by one, so the figure cannot drift;
    // RemoveMember does the same.
    stats_.players = 0;
    for (auto& [n, r] : rooms_) stats_.players += r->members.size();
    std::string strippedText;
    for (auto& k : stripped) strippedText += (strippedText.empty() ? "" : ", ") + Quote(k);
    Log(ServerLogLevel::Info, "player " + std::to_string(member.number) + " (" + Quote(member.nickName) +
                                  ") joined room " + Quote(room.name) + " (" + std::to_string(room.members.size()) +
                                  "/" + std::to_string(room.maxPlayers) + ")" +
                                  (room.master == member.number ? " as master client" : "") +
                                  (stripped.empty() ? "" : "; left out master-only " + strippedText));
}

// Takes a seated peer out of its room, with its entities, and closes the room or passes on the
// master role as needed. peer.room must be set. The inactive flag is only passed on in PlayerLeft;
// the seat is given up either way.
void RoomCore::RemoveMember(Peer& peer, bool inactive, const char* why) {
    Room& room = *peer.room;
    int32_t number = peer.number;
    peer.room = nullptr;
    peer.number = 0;
    // Samples still waiting belong to the old room. Left in place, they would go out with the
    // first round of the next room this peer joins.
    peer.pendingStream.clear();
    room.members.erase(number);
    for (auto it = room.entities.begin(); it != room.entities.end();) {
        if (it->second.owner == number) {
            // The view index is cleared together with the entity; OnStream and OnDestroy look up
            // entities with at(), which would throw on a view that points to a missing one.
            for (int32_t v : it->second.viewIds) room.viewToEntity.erase(v);
            it = room.entities.erase(it);
        } else {
            ++it;
        }
    }
    Log(ServerLogLevel::Info, "player " + std::to_string(number) + " left room " + Quote(room.name) + " (" + why + ")");
    if (room.members.empty()) {
        // The name is copied because the key must not live inside the Room that the erase
        // destroys. gatheringRooms_ holds raw pointers, so the room has to leave that set first,
        // and room must not be touched after the erase.
        std::string name = room.name;
        Log(ServerLogLevel::Info, "room " + Quote(name) + " is empty and closes");
        gatheringRooms_.erase(&room);
        rooms_.erase(name);
    } else {
        SendToRoom(room, PlayerLeft{number, inactive});
        if (room.master == number) {
            // The role goes to whichever member the table lists first. PlayerLeft is sent before
            // MasterChanged, so members learn of the departure before they learn of the successor.
            room.master = room.members.begin()->first;
            SendToRoom(room, MasterChanged{room.master});
            Log(ServerLogLevel::Info, "player " + std::to_string(room.master) + " is now master client of room " +
                                          Quote(room.name));
        }
    }
    stats_.rooms = rooms_.size();
    stats_.players = 0;
    for (auto& [n, r] : rooms_) stats_.players += r->members.size();
}

void RoomCore::OnLeaveRoom(Peer& peer, LeaveRoom& m) {
    // Leaving while outside a room is not an error; the peer gets LeftRoom all the same.
    if (peer.room) RemoveMember(peer, m.becomeInactive, "left");
    Send(peer.id, LeftRoom{});
}

// ---------------------------------------------------------------- room traffic

std::string RoomCore::CheckWrite(const Room& room, const Member& writer, int32_t target,
                                 const WireProps& props) const {
    // Returns why the write is not allowed, or an empty string. One bad key refuses the whole
    // write, so a table is not changed in part. Target 0 is the room and any other target is a
    // player number.
    const RoomRules& rules = config_.rules;
    const bool isMaster = writer.number == room.master;
    // Stays null for a player who is not in the room; the size check is then skipped and the
    // missing player is reported further down.
    const WireProps* held = target == 0 ? &room.properties : nullptr;
    if (auto it = room.members.find(target); target != 0 && it != room.members.end()) held = &it->second.properties;
    if (held)
        if (std::string why = CheckTable(*held, props); !why.empty()) return why;
    if (target == 0) {
        for (auto& [key, value] : props) {
            for (auto& prefix : rules.perPlayerRoomKeyPrefixes) {
                // With the prefix "Score", the key "Score12" may be written by player 12 alone;
                // not even the master client may write it for that player. Keys without a number
                // after the prefix give -1 and pass this rule.
                int32_t owner = PerPlayerNumber(key, prefix);
                if (owner >= 0 && owner != writer.number)
                    return "room key " + Quote(key) + " belongs to player " + std::to_string(owner);
            }
            if (Contains(rules.masterOnlyRoomKeys, key) && !isMaster)
                return "only the master client writes room key " + Quote(key);
            // OnJoinRandom matches on these keys, so even the master client cannot change them
            // afterwards.
            if (Contains(room.lobbyProperties, key))
                return "room key " + Quote(key) + " is seen by matchmaking and fixed when the room is created";
        }
        return {};
    }
    if (!room.members.count(target)) return "no player " + std::to_string(target) + " in the room";
    // On its own table a player may write anything except master-only keys, and the master client
    // may write those too.
    if (target == writer.number) {
        if (!isMaster)
            for (auto& [key, value] : props)
                if (Contains(rules.masterOnlyPlayerKeys, key))
                    return "only the master client writes " + Quote(key);
        return {};
    }
    // On someone else's table only the master client may write, and only the keys listed in
    // masterWritablePlayerKeys. This list permits, while the master-only lists above forbid.
    if (!isMaster) return "only player " + std::to_string(target) + " and the master client write its properties";
    for (auto& [key, value] : props)
        if (!Contains(rules.masterWritablePlayerKeys, key))
            return "the master client may not write " + Quote(key) + " of player " + std::to_string(target);
    return {};
}

void RoomCore::OnSetProperties(Peer& peer, SetProperties& m) {
    Room& room = *peer.room;
    Member& writer = room.members.at(peer.number);
    std::string refusal = CheckWrite(room, writer, m.target, m.properties);
    if (!refusal.empty()) {
        ++stats_.refusedWrites;
        Log(ServerLogLevel::Warning, "refused a property write by " + Who(peer) + ": " + refusal);
        PropertiesRefused r;
        r.target = m.target;
        r.reason = ClipText(refusal, 256);
        const WireProps* held = nullptr;
        if (m.target == 0) held = &room.properties;
        else if (auto it = room.members.find(m.target); it != room.members.end()) held = &it->second.properties;
        // The answer carries what the server holds for each key of the refused write, so the
        // writer can put its own copy back. A key the table lacks comes back as a default
        // WireValue.
        for (auto& [k, v] : m.properties) {
            WireValue current;
            if (held)
                if (auto it = held->find(k); it != held->end()) current = it->second;
            r.current[k] = current;
        }
        Send(peer.id, r);
        return;
    }
    // Apply must run before the properties are moved into the message on the next line. The target
    // is known to exist, since CheckWrite refuses a missing player.
    Apply(m.target == 0 ? room.properties : room.members.at(m.target).properties, m.properties);
    SendToRoom(room, PropertiesChanged{m.target, peer.number, std::move(m.properties)});
}

void RoomCore::OnSetNickName(Peer& peer, SetNickName& m) {
    Room& room = *peer.room;
    std::string nick = ClipText(m.nickName, kMaxNameBytes);
    // The stored name is the clipped one, and the same text is relayed, so later joiners and
    // present members see the same name. The sender is left out of the relay.
    room.members.at(peer.number).nickName = nick;
    SendToRoom(room, NickNameChanged{peer.number, nick}, peer.number);
}

void RoomCore::OnSetRoomFlags(Peer& peer, SetRoomFlags& m) {
    Room& room = *peer.room;
    // Every member closes and hides the room when its match starts; only the master client
    // opens or shows it again, so nobody lets newcomers into a running match.
    bool opens = (m.isOpen && *m.isOpen && !room.isOpen) || (m.isVisible && *m.isVisible && !room.isVisible);
    if (opens && peer.number != room.master) {
        Fail(peer, Operation::Request, FailureCode::NotAllowed, 0, "only the master client opens or shows the room");
        // Put the writer's own copy back to what holds.
        Send(peer.id, RoomFlags{room.isOpen, room.isVisible});
        Log(ServerLogLevel::Warning, "refused to open or show the room for " + Who(peer) + ": not the master client");
        return;
    }
    if (m.isOpen) room.isOpen = *m.isOpen;
    if (m.isVisible) room.isVisible = *m.isVisible;
    SendToRoom(room, RoomFlags{room.isOpen, room.isVisible});
    Log(ServerLogLevel::Info, "room " + Quote(room.name) + " is now " + (room.isOpen ? "open" : "closed") + " and " +
                                  (room.isVisible ? "visible" : "hidden") + " (set by player " +
                                  std::to_string(peer.number) + ")");
}

void RoomCore::OnRaiseEvent(Peer& peer, RaiseEvent& m) {
    Room& room = *peer.room;
    const RoomRules& rules = config_.rules;
    // A negative sceneLoadEventCode turns this rule off. Otherwise an event with that code and a
    // one-element array counts as a scene load and must come from the master client and name one
    // of matchScenes. A refused event is not relayed, and its sender gets no answer.
    if (rules.sceneLoadEventCode >= 0 && m.code == rules.sceneLoadEventCode &&
        m.content.kind() == WireValue::Kind::Array && std::get<WireValue::Array>(m.content.data).size() == 1) {
        const WireValue& name = std::get<WireValue::Array>(m.content.data)[0];
        const std::string* scene = std::get_if<std::string>(&name.data);
        const char* why = nullptr;
        if (peer.number != room.master) why = "only the master client loads a scene for the room";
        else if (!scene || !Contains(rules.matchScenes, *scene)) why = "the scene is not a match scene";
        if (why) {
            Log(ServerLogLevel::Warning, "dropped a scene-load event from " + Who(peer) + ": " + why +
                                             (scene ? " (" + Quote(*scene) + ")" : ""));
            return;
        }
    }
    // The content is moved here, so name and scene above must not be used past this point.
    EventReceived e{m.code, peer.number, std::move(m.content)};
    uint8_t channel = m.reliable ? kChannelReliable : kChannelUnreliable;
    switch (m.receivers) {
    case Receivers::All: SendToRoom(room, e, 0, channel, m.reliable); break;
    case Receivers::Others: SendToRoom(room, e, peer.number, channel, m.reliable); break;
    // The master client gets the event through this case even when it is the sender itself.
    case Receivers::MasterClient: Send(room.members.at(room.master).peer, e, channel, m.reliable); break;
    }
}

void RoomCore::OnCallRpc(Peer& peer, CallRpc& m) {
    Room& room = *peer.room;
    // The size is tested before the name is moved into the message. A bad name counts as a dropped
    // packet and brings no failure answer.
    if (m.method.empty() || m.method.size() > kMaxNameBytes) {
        Drop(peer, "remote call name of " + std::to_string(m.method.size()) + " bytes");
        return;
    }
    RpcReceived r{m.viewId, std::move(m.method), peer.number, std::move(m.args)};
    switch (m.target) {
    case CallTarget::Others: SendToRoom(room, r, peer.number); break;
    case CallTarget::MasterClient: Send(room.members.at(room.master).peer, r); break;
    case CallTarget::Player:
        // A call to a player who has left in the meantime is let go without an answer, since the
        // sender cannot know of every departure in time.
        if (auto it = room.members.find(m.targetPlayer); it != room.members.end()) Send(it->second.peer, r);
        break;
    }
}

// Checks the template, pose, entity count and view numbers in that order, and changes the room
// only when all of them pass, so a refusal leaves nothing half made.
void RoomCore::OnInstantiate(Peer& peer, Instantiate& m) {
    Room& room = *peer.room;
    Member& member = room.members.at(peer.number);
    if (m.templateName.empty() || m.viewIds.empty()) {
        Fail(peer, Operation::Instantiate, FailureCode::BadRequest, 0, "a creation needs a template and views");
        return;
    }
    // The first view stands for the entity: failures name it, OnStream updates the stored pose
    // through it and OnDestroy announces it.
    int32_t root = m.viewIds.front();
    if (m.templateName.size() > kMaxNameBytes) {
        Fail(peer, Operation::Instantiate, FailureCode::BadRequest, root,
             "a template name is at most " + std::to_string(kMaxNameBytes) + " bytes");
        return;
    }
    bool farAway = std::fabs(m.position.x) > kMaxCoordinate || std::fabs(m.position.y) > kMaxCoordinate ||
                   std::fabs(m.position.z) > kMaxCoordinate;
    // NormaliseRotation works on the message itself, so the stored entity and the relayed message
    // both carry the normalised rotation. It is not called when the position is already out of
    // range.
    if (farAway || !NormaliseRotation(m.rotation)) {
        Fail(peer, Operation::Instantiate, FailureCode::BadRequest, root,
             farAway ? "the position is out of range" : "the rotation has no length");
        Log(ServerLogLevel::Warning, "refused the creation of " + Quote(m.templateName) + " by " + Who(peer) +
                                         ": a bad pose");
        return;
    }
    if (member.entities >= config_.maxEntitiesPerPlayer) {
        Fail(peer, Operation::Instantiate, FailureCode::LimitReached, root,
             "a player holds at most " + std::to_string(config_.maxEntitiesPerPlayer) + " networked entities");
        Log(ServerLogLevel::Warning, "refused the creation of " + Quote(m.templateName) + " by " + Who(peer) +
                                         ": it holds " + std::to_string(member.entities) + " entities");
        return;
    }
    std::set<int32_t> seen;
    // Each view must lie in one of the member's blocks, be unused in the room and occur once in
    // the message. With the block {1000, 1100}, the views 1000 and 1001 pass, 1100 lies outside,
    // and 1000 given twice fails the second time.
    for (int32_t id : m.viewIds) {
        bool mine = std::any_of(member.viewBlocks.begin(), member.viewBlocks.end(),
                                [id](auto& b) { return id >= b.first && id < b.second; });
        if (!mine || room.viewToEntity.count(id) || !seen.insert(id).second) {
            Fail(peer, Operation::Instantiate, FailureCode::NotAllowed, id,
                 "view " + std::to_string(id) + " is not free for this player");
            Log(ServerLogLevel::Warning, "refused the creation of " + Quote(m.templateName) + " by " + Who(peer) +
                                             ": view " + std::to_string(id) + " is not free for this player");
            return;
        }
    }
    // The entity is copied from the message and stored first, because the relay below moves the
    // name and the views out of it. viewToEntity leads from each view to the entity's order, which
    // is its key in room.entities.
    NetEntity e{peer.number, m.templateName, m.viewIds, m.position, m.rotation, m.group, room.nextEntityOrder++};
    for (int32_t id : m.viewIds) room.viewToEntity[id] = e.order;
    room.entities.emplace(e.order, e);
    ++member.entities;
    SendToRoom(room, Instantiated{peer.number, std::move(m.templateName), std::move(m.viewIds), m.position, m.rotation,
                                  m.group},
               peer.number);
}

// Removes an entity by any of its views. The owner and the master client may do so; the other
// members are told the first view, whichever one was asked for.
void RoomCore::OnDestroy(Peer& peer, DestroyView& m) {
    Room& room = *peer.room;
    const bool isMaster = peer.number == room.master;
    // Numbers from 1 up to kFirstAllocatedViewId are scene views, which have no entry in entities.
    // Their destruction is only relayed, and it is reserved for the master client.
    if (m.viewId > 0 && m.viewId < kFirstAllocatedViewId) {
        if (!isMaster) {
            Fail(peer, Operation::Destroy, FailureCode::NotAllowed, m.viewId,
                 "only the master client destroys scene views");
            return;
        }
        SendToRoom(room, Destroyed{m.viewId, peer.number}, peer.number);
        return;
    }
    auto it = room.viewToEntity.find(m.viewId);
    if (it == room.viewToEntity.end()) {
        Fail(peer, Operation::Destroy, FailureCode::BadRequest, m.viewId, "no entity with view " + std::to_string(m.viewId));
        return;
    }
    NetEntity& e = room.entities.at(it->second);
    if (e.owner != peer.number && !isMaster) {
        Fail(peer, Operation::Destroy, FailureCode::NotAllowed, m.viewId,
             "view " + std::to_string(m.viewId) + " belongs to player " + std::to_string(e.owner));
        Log(ServerLogLevel::Warning, "refused the destruction of view " + std::to_string(m.viewId) + " by " +
                                         Who(peer) + ": it belongs to player " + std::to_string(e.owner));
        return;
    }
    // Copied out because e is destroyed a few lines below. Clearing the view index frees the
    // numbers, which stay in the owner's block, so the owner can use them again for a new entity.
    int32_t root = e.viewIds.front();
    if (auto owner = room.members.find(e.owner); owner != room.members.end()) --owner->second.entities;
    for (int32_t v : e.viewIds) room.viewToEntity.erase(v);
    room.entities.erase(e.order);
    SendToRoom(room, Destroyed{root, peer.number}, peer.number);
}

// Checks each sample on its own, so a bad one does not cost the others in the message. Accepted
// samples are queued for every other member, and then the round is closed if nobody is left to
// wait for.
void RoomCore::OnStream(Peer& peer, Stream& m) {
    Room& room = *peer.room;
    Member& sender = room.members.at(peer.number);
    size_t accepted = 0;
    for (auto& entry : m.entries) {
        int32_t owner = 0;
        NetEntity* e = nullptr;
        // Scene views belong to the current master client. A view that is unknown keeps owner 0,
        // which matches no player, and is dropped by the same test as a view of someone else.
        if (entry.viewId > 0 && entry.viewId < kFirstAllocatedViewId) {
            owner = room.master;
        } else if (auto it = room.viewToEntity.find(entry.viewId); it != room.viewToEntity.end()) {
            e = &room.entities.at(it->second);
            owner = e->owner;
        }
        if (owner != peer.number) {
            // Logs a view once per peer and stops after 64 different views, which also bounds the
            // set. Further samples are still dropped, only without a line.
            if (peer.refusedStreams.size() < 64 && peer.refusedStreams.insert(entry.viewId).second)
                Log(ServerLogLevel::Warning, "dropped transforms of view " + std::to_string(entry.viewId) + " from " +
                                                 Who(peer) + ": not its owner");
            continue;
        }
        // Late joiners see the entity where it was last seen.
        if (e && e->viewIds.front() == entry.viewId) {
            if (entry.parts & StreamEntry::kPosition) e->position = entry.position;
            if (entry.parts & StreamEntry::kRotation) e->rotation = entry.rotation;
        }
        for (auto& [n, member] : room.members)
            if (n != peer.number) peers_.at(member.peer).pendingStream.push_back(entry);
        ++accepted;
    }
    // A message without a single accepted sample neither opens a round nor marks the sender as
    // part of one.
    if (accepted == 0) return;
    stats_.relayedStreamEntries += accepted * (room.members.size() - 1);
    // Zero means that the member has never streamed, so a sample in the first millisecond of the
    // clock is stored as 1.
    sender.lastStreamMs = std::max<uint64_t>(now_, 1);
    sender.inRound = true;
    if (!room.roundOpen) {
        room.roundOpen = true;
        room.roundStartUs = nowUs_;
        gatheringRooms_.insert(&room);
    }
    // Complete when every member that streamed in the last second has sent this round
    // (with no wait configured, every sample goes out at once).
    if (config_.streamWaitMicros > 0)
        for (auto& [n, member] : room.members)
            if (member.lastStreamMs != 0 && now_ < member.lastStreamMs + 1000 && !member.inRound) return;
    // Reached when nobody is missing. If A sends at 0, B at 40 and C at 120 microseconds, the
    // first two calls return above, and the third arrives here with a spread of 120, which falls
    // in slot 2. A member silent for a second or more no longer holds up the round.
    gatheringRooms_.erase(&room);
    ++stats_.roundsComplete;
    uint64_t spread = nowUs_ - room.roundStartUs;
    ++stats_.roundSpread[spread < 50 ? 0 : spread < 100 ? 1 : spread < 200 ? 2 : 3];
    CloseRound(room);
}

// Sends each member everything relayed to it since the last round, one Stream (cut to
// datagram size) per member.
void RoomCore::CloseRound(Room& room) {
    // Leaves gatheringRooms_ alone: OnStream removes the room before the call, and Flush removes
    // it afterwards through its iterator, which an erase in here would invalidate.
    room.roundOpen = false;
    for (auto& [n, member] : room.members) {
        member.inRound = false;
        Peer& p = peers_.at(member.peer);
        if (p.pendingStream.empty()) continue;
        Stream out;
        // Sizes are reckoned as 2 bytes plus 32 per entry. After 34 entries that is 1090, and a
        // 35th would make 1122, above 1100, so a message carries 34 at most, or fewer if
        // kMaxStreamEntries is lower.
        size_t bytes = 2;
        auto flush = [&] {
            if (out.entries.empty()) return;
            Send(p.id, out, kChannelStream, false);
            ++stats_.streamDatagrams;
            out.entries.clear();
            bytes = 2;
        };
        for (auto& e : p.pendingStream) {
            if (out.entries.size() >= kMaxStreamEntries || bytes + 32 > kStreamBytesPerMessage) flush();
            out.entries.push_back(e);
            bytes += 32;
        }
        // Sends the last, partly filled message; flush does nothing when the list is empty.
        flush();
        p.pendingStream.clear();
    }
}

// Closes the rounds that have waited streamWaitMicros, or all open rounds when all is true. The
// members' samples gathered so far go out, and a late one opens the next round. Both cases count
// as timed out.
void RoomCore::Flush(bool all) {
    for (auto it = gatheringRooms_.begin(); it != gatheringRooms_.end();) {
        Room& room = **it;
        if (!all && nowUs_ < room.roundStartUs + config_.streamWaitMicros) {
            ++it;
            continue;
        }
        ++stats_.roundsTimedOut;
        {
            // Must be counted before CloseRound, which clears inRound. Zero is possible: the
            // member waited for may have left, or its last sample may by now be a second old.
            int missing = 0;
            for (auto& [n, member] : room.members)
                if (member.lastStreamMs != 0 && now_ < member.lastStreamMs + 1000 && !member.inRound) ++missing;
            // The last slot gathers three and more, so five missing members count in slot 3.
            ++stats_.timedOutMissing[std::min(missing, 3)];
        }
        CloseRound(room);
        it = gatheringRooms_.erase(it);
    }
}

void RoomCore::OnLoadLevel(Peer& peer, LoadLevel& m) {
    Room& room = *peer.room;
    if (peer.number != room.master) {
        Fail(peer, Operation::LoadLevel, FailureCode::NotAllowed, 0, "only the master client loads levels");
        return;
    }
    if (m.sceneName.size() > kMaxNameBytes) {
        Fail(peer, Operation::LoadLevel, FailureCode::BadRequest, 0,
             "a scene name is at most " + std::to_string(kMaxNameBytes) + " bytes");
        return;
    }
    // Kept in the room so that Join can tell later joiners the level; the present members, apart
    // from the sender, get LevelLoaded.
    room.level = m.sceneName;
    SendToRoom(room, LevelLoaded{m.sceneName, peer.number}, peer.number);
    Log(ServerLogLevel::Info, "room " + Quote(room.name) + " loads level " + Quote(m.sceneName));
}

void RoomCore::OnRequestViewIds(Peer& peer) {
    if (!peer.room) {
        Fail(peer, Operation::Request, FailureCode::WrongState, 0, "view numbers are given out in rooms");
        return;
    }
    auto block = AllocateViewBlock(*peer.room, peer.room->members.at(peer.number));
    // A first number of 0 is how AllocateViewBlock reports that nothing was given. Blocks handed
    // out earlier stay valid, and the new one need not follow on from them.
    if (block.first == 0) {
        Fail(peer, Operation::Request, FailureCode::LimitReached, 0,
             "a player gets at most " + std::to_string(config_.maxViewsPerPlayer) + " view numbers");
        return;
    }
    Send(peer.id, ViewIds{block.first, block.second - block.first});
}

// ---------------------------------------------------------------- state text

std::string RoomCore::Describe() const {
    std::ostringstream s;
    // Sorting the ids makes the peer lines come out in the same order whatever the order of
    // peers_, so two descriptions can be compared line by line.
    std::vector<PeerId> ids;
    for (auto& [id, p] : peers_) ids.push_back(id);
    std::sort(ids.begin(), ids.end());
    for (PeerId id : ids) {
        const Peer& p = peers_.at(id);
        s << "peer " << id << " " << p.address << " greeted=" << p.greeted << " app=" << p.appId
          << " version=" << p.gameVersion << " user=" << p.userId << " room=" << (p.room ? p.room->name : "-")
          << " number=" << p.number << "\n";
    }
    s << "nextRoom=" << nextRoomName_ << "/" << nextRoomOrder_ << "\n";
    for (auto& [name, r] : rooms_) {
        s << "room " << name << " app=" << r->appId << " version=" << r->gameVersion << " order=" << r->order
          << " max=" << r->maxPlayers << " open=" << r->isOpen << " visible=" << r->isVisible
          << " master=" << r->master << " nextNumber=" << r->nextNumber << " nextView=" << r->nextViewId
          << " nextEntity=" << r->nextEntityOrder << " level=" << r->level << " props=" << Text(r->properties)
          << " lobby=";
        for (auto& k : r->lobbyProperties) s << k << ",";
        s << "\n";
        for (auto& [n, m] : r->members) {
            s << "  member " << n << " peer=" << m.peer << " nick=" << m.nickName << " user=" << m.userId
              << " props=" << Text(m.properties) << " blocks=";
            // The second number is the end of the half-open range, so 1000-1100 stands for the
            // views 1000 to 1099.
            for (auto& b : m.viewBlocks) s << b.first << "-" << b.second << ",";
            s << "\n";
        }
        for (auto& [order, e] : r->entities) {
            s << "  entity " << order << " owner=" << e.owner << " template=" << e.templateName << " views=";
            for (int32_t v : e.viewIds) s << v << ",";
            s << " pos=" << e.position.x << "," << e.position.y << "," << e.position.z << " rot=" << e.rotation.x
              << "," << e.rotation.y << "," << e.rotation.z << "," << e.rotation.w << " group=" << int(e.group)
              << "\n";
        }
    }
    return s.str();
}

} // namespace vel
