#include "servers/room/RoomCore.h"

#include <algorithm>
#include <climits>
#include <cstdio>
#include <ctime>
#include <mutex>
#include <sstream>

namespace vel {

using namespace proto;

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

std::string Text(const WireProps& props) {
    std::string s = "{";
    for (auto& [k, v] : props) s += k + "=" + Text(v) + ";";
    return s + "}";
}

// "Score12" with prefix "Score" gives 12; -1 when the key is not of that form.
int32_t PerPlayerNumber(const std::string& key, const std::string& prefix) {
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

void Apply(WireProps& target, const WireProps& changes) {
    for (auto& [k, v] : changes) {
        if (v.kind() == WireValue::Kind::None) target.erase(k);
        else target[k] = v;
    }
}

} // namespace

RoomCore::RoomCore(RoomConfig config, Transport& transport, ServerLogSink log)
    : config_(std::move(config)), transport_(transport), log_(log ? std::move(log) : StderrServerLog()) {
    config_.maxPlayersPerRoom = std::clamp(config_.maxPlayersPerRoom, 1, kMaxPlayersPerRoom);
    config_.viewIdBlock = std::max<int32_t>(config_.viewIdBlock, 16);
}

RoomCore::~RoomCore() = default;

void RoomCore::Log(ServerLogLevel level, const std::string& text) const { log_(level, text); }

std::string RoomCore::Who(const Peer& peer) const {
    if (peer.room) return "player " + std::to_string(peer.number) + " of room '" + peer.room->name + "'";
    return "peer " + std::to_string(peer.id);
}

void RoomCore::OnConnect(PeerId id, const std::string& address) {
    Peer& p = peers_[id];
    p = Peer{};
    p.id = id;
    p.address = address;
    stats_.peers = peers_.size();
    Log(ServerLogLevel::Info, "peer " + std::to_string(id) + " connected from " + address);
}

void RoomCore::OnDisconnect(PeerId id, bool timedOut) {
    auto it = peers_.find(id);
    if (it == peers_.end()) return;
    Log(ServerLogLevel::Info,
        Who(it->second) + (timedOut ? " timed out and was dropped" : " disconnected"));
    if (it->second.room) RemoveMember(it->second, false, timedOut ? "timed out" : "disconnected");
    peers_.erase(it);
    stats_.peers = peers_.size();
}

void RoomCore::Drop(Peer& peer, const std::string& why) {
    ++stats_.droppedPackets;
    if (peer.droppedLogged < 5) {
        ++peer.droppedLogged;
        Log(ServerLogLevel::Warning, "dropped a packet from " + Who(peer) + ": " + why);
    }
}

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
    if (!peer.greeted) {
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
    if (!peer.greeted && !std::holds_alternative<Hello>(msg)) {
        Drop(peer, "message before the handshake");
        return;
    }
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
    std::vector<uint8_t> bytes = Encode(msg);
    transport_.Send(std::span<const PeerId>(&to, 1), channel, reliable, bytes);
}

void RoomCore::SendToRoom(const Room& room, const ServerMessage& msg, int32_t except, uint8_t channel, bool reliable) {
    std::vector<PeerId> to;
    to.reserve(room.members.size());
    for (auto& [n, m] : room.members)
        if (n != except) to.push_back(m.peer);
    if (to.empty()) return;
    std::vector<uint8_t> bytes = Encode(msg);
    transport_.Send(to, channel, reliable, bytes);
}

void RoomCore::Fail(Peer& peer, Operation op, FailureCode code, int32_t detail, const std::string& text) {
    Send(peer.id, OperationFailed{op, code, detail, text});
}

// ---------------------------------------------------------------- connection and matchmaking

void RoomCore::OnHello(Peer& peer, Hello& m) {
    if (peer.greeted) {
        Drop(peer, "second handshake");
        return;
    }
    peer.greeted = true;
    peer.appId = m.appId;
    peer.gameVersion = m.gameVersion;
    peer.userId = m.userId;
    Send(peer.id, Welcome{kVersion});
    Log(ServerLogLevel::Info, "peer " + std::to_string(peer.id) + " signed in: application '" + m.appId +
                                  "', game version '" + m.gameVersion + "', user '" + m.userId + "'");
}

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
        if (m.maxPlayers != 0 && room.maxPlayers != m.maxPlayers) continue;
        bool match = true;
        for (auto& [k, v] : m.expected) {
            auto it = room.properties.find(k);
            if (!Contains(room.lobbyProperties, k) || it == room.properties.end() || !(it->second == v)) {
                match = false;
                break;
            }
        }
        if (match && (!best || room.order < best->order)) best = &room;
    }
    if (!best) {
        Fail(peer, Operation::JoinRandom, FailureCode::NoMatchFound, 0, "no open room matches " + Text(m.expected));
        Log(ServerLogLevel::Info, Who(peer) + " found no room matching " + Text(m.expected));
        return;
    }
    Join(peer, *best, m.nickName, std::move(m.playerProperties), false);
}

void RoomCore::OnCreateRoom(Peer& peer, CreateRoom& m) {
    if (peer.room) {
        Fail(peer, Operation::CreateRoom, FailureCode::WrongState, 0, "already in a room");
        return;
    }
    if (static_cast<int>(rooms_.size()) >= config_.maxRooms) {
        Fail(peer, Operation::CreateRoom, FailureCode::ServerFull, 0, "the server holds its maximum of rooms");
        Log(ServerLogLevel::Warning, "refused a new room for " + Who(peer) + ": " + std::to_string(rooms_.size()) +
                                         " rooms already");
        return;
    }
    std::string name = m.name;
    if (name.empty()) {
        do name = "room-" + std::to_string(nextRoomName_++);
        while (rooms_.count(name));
    } else if (rooms_.count(name)) {
        Fail(peer, Operation::CreateRoom, FailureCode::NameTaken, 0, "a room named '" + name + "' exists");
        return;
    }
    auto room = std::make_unique<Room>();
    room->name = name;
    room->appId = peer.appId;
    room->gameVersion = peer.gameVersion;
    room->order = nextRoomOrder_++;
    room->maxPlayers = m.maxPlayers == 0 ? config_.maxPlayersPerRoom : std::min<int>(m.maxPlayers, config_.maxPlayersPerRoom);
    room->isOpen = m.isOpen;
    room->isVisible = m.isVisible;
    Apply(room->properties, m.properties);
    for (auto& k : m.lobbyProperties)
        if (!Contains(room->lobbyProperties, k)) room->lobbyProperties.push_back(k);
    Room& r = *room;
    rooms_.emplace(name, std::move(room));
    stats_.rooms = rooms_.size();
    Log(ServerLogLevel::Info, "room '" + name + "' created for game version '" + r.gameVersion + "', at most " +
                                  std::to_string(r.maxPlayers) + " players, properties " + Text(r.properties));
    Join(peer, r, m.nickName, std::move(m.playerProperties), true);
}

std::pair<int32_t, int32_t> RoomCore::AllocateViewBlock(Room& room, Member& member) {
    if (room.nextViewId > INT32_MAX - config_.viewIdBlock || member.viewBlocks.size() >= 64) return {0, 0};
    std::pair<int32_t, int32_t> block{room.nextViewId, room.nextViewId + config_.viewIdBlock};
    room.nextViewId += config_.viewIdBlock;
    member.viewBlocks.push_back(block);
    return block;
}

void RoomCore::Join(Peer& peer, Room& room, const std::string& nickName, WireProps playerProperties, bool created) {
    Member m;
    m.number = room.nextNumber++;
    m.peer = peer.id;
    m.nickName = nickName;
    m.userId = peer.userId;
    Apply(m.properties, playerProperties);
    auto& member = room.members.emplace(m.number, std::move(m)).first->second;
    if (room.master == 0) room.master = member.number;
    peer.room = &room;
    peer.number = member.number;
    auto block = AllocateViewBlock(room, member);

    Joined j;
    j.roomName = room.name;
    j.maxPlayers = static_cast<uint8_t>(room.maxPlayers);
    j.isOpen = room.isOpen;
    j.isVisible = room.isVisible;
    j.created = created;
    j.properties = room.properties;
    j.lobbyProperties = room.lobbyProperties;
    j.localPlayer = member.number;
    j.masterClient = room.master;
    for (auto& [n, o] : room.members) j.players.push_back({n, o.nickName, o.userId, o.properties, false});
    j.viewIdStart = block.first;
    j.viewIdCount = block.second - block.first;
    j.level = room.level;
    Send(peer.id, j);
    // Late joiners get the entities that still exist, where they were last seen.
    for (auto& [order, e] : room.entities)
        Send(peer.id, Instantiated{e.owner, e.templateName, e.viewIds, e.position, e.rotation, e.group});
    SendToRoom(room, PlayerJoined{{member.number, member.nickName, member.userId, member.properties, false}},
               member.number);
    stats_.players = 0;
    for (auto& [n, r] : rooms_) stats_.players += r->members.size();
    Log(ServerLogLevel::Info, "player " + std::to_string(member.number) + " ('" + nickName + "') joined room '" +
                                  room.name + "' (" + std::to_string(room.members.size()) + "/" +
                                  std::to_string(room.maxPlayers) + ")" +
                                  (room.master == member.number ? " as master client" : ""));
}

void RoomCore::RemoveMember(Peer& peer, bool inactive, const char* why) {
    Room& room = *peer.room;
    int32_t number = peer.number;
    peer.room = nullptr;
    peer.number = 0;
    room.members.erase(number);
    for (auto it = room.entities.begin(); it != room.entities.end();) {
        if (it->second.owner == number) {
            for (int32_t v : it->second.viewIds) room.viewToEntity.erase(v);
            it = room.entities.erase(it);
        } else {
            ++it;
        }
    }
    Log(ServerLogLevel::Info, "player " + std::to_string(number) + " left room '" + room.name + "' (" + why + ")");
    if (room.members.empty()) {
        std::string name = room.name;
        Log(ServerLogLevel::Info, "room '" + name + "' is empty and closes");
        rooms_.erase(name);
    } else {
        SendToRoom(room, PlayerLeft{number, inactive});
        if (room.master == number) {
            room.master = room.members.begin()->first;
            SendToRoom(room, MasterChanged{room.master});
            Log(ServerLogLevel::Info, "player " + std::to_string(room.master) + " is now master client of room '" +
                                          room.name + "'");
        }
    }
    stats_.rooms = rooms_.size();
    stats_.players = 0;
    for (auto& [n, r] : rooms_) stats_.players += r->members.size();
}

void RoomCore::OnLeaveRoom(Peer& peer, LeaveRoom& m) {
    if (peer.room) RemoveMember(peer, m.becomeInactive, "left");
    Send(peer.id, LeftRoom{});
}

// ---------------------------------------------------------------- room traffic

std::string RoomCore::CheckWrite(const Room& room, const Member& writer, int32_t target,
                                 const WireProps& props) const {
    const RoomRules& rules = config_.rules;
    const bool isMaster = writer.number == room.master;
    const WireProps* held = target == 0 ? &room.properties : nullptr;
    if (auto it = room.members.find(target); target != 0 && it != room.members.end()) held = &it->second.properties;
    if (held) {
        size_t size = held->size();
        for (auto& [key, value] : props) {
            bool present = held->count(key) != 0, removing = value.kind() == WireValue::Kind::None;
            if (!present && !removing) ++size;
            else if (present && removing) --size;
        }
        if (size > config_.maxPropertiesPerTable)
            return "more than " + std::to_string(config_.maxPropertiesPerTable) + " properties";
    }
    if (target == 0) {
        for (auto& [key, value] : props) {
            for (auto& prefix : rules.perPlayerRoomKeyPrefixes) {
                int32_t owner = PerPlayerNumber(key, prefix);
                if (owner >= 0 && owner != writer.number)
                    return "room key '" + key + "' belongs to player " + std::to_string(owner);
            }
            if (Contains(rules.masterOnlyRoomKeys, key) && !isMaster)
                return "only the master client writes room key '" + key + "'";
        }
        return {};
    }
    if (!room.members.count(target)) return "no player " + std::to_string(target) + " in the room";
    if (target == writer.number) return {};
    if (!isMaster) return "only player " + std::to_string(target) + " and the master client write its properties";
    for (auto& [key, value] : props)
        if (!Contains(rules.masterWritablePlayerKeys, key))
            return "the master client may not write '" + key + "' of player " + std::to_string(target);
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
        r.reason = refusal;
        const WireProps* held = nullptr;
        if (m.target == 0) held = &room.properties;
        else if (auto it = room.members.find(m.target); it != room.members.end()) held = &it->second.properties;
        for (auto& [k, v] : m.properties) {
            WireValue current;
            if (held)
                if (auto it = held->find(k); it != held->end()) current = it->second;
            r.current[k] = current;
        }
        Send(peer.id, r);
        return;
    }
    Apply(m.target == 0 ? room.properties : room.members.at(m.target).properties, m.properties);
    SendToRoom(room, PropertiesChanged{m.target, peer.number, std::move(m.properties)});
}

void RoomCore::OnSetNickName(Peer& peer, SetNickName& m) {
    Room& room = *peer.room;
    room.members.at(peer.number).nickName = m.nickName;
    SendToRoom(room, NickNameChanged{peer.number, m.nickName}, peer.number);
}

void RoomCore::OnSetRoomFlags(Peer& peer, SetRoomFlags& m) {
    Room& room = *peer.room;
    if (m.isOpen) room.isOpen = *m.isOpen;
    if (m.isVisible) room.isVisible = *m.isVisible;
    SendToRoom(room, RoomFlags{room.isOpen, room.isVisible});
    Log(ServerLogLevel::Info, "room '" + room.name + "' is now " + (room.isOpen ? "open" : "closed") + " and " +
                                  (room.isVisible ? "visible" : "hidden") + " (set by player " +
                                  std::to_string(peer.number) + ")");
}

void RoomCore::OnRaiseEvent(Peer& peer, RaiseEvent& m) {
    Room& room = *peer.room;
    EventReceived e{m.code, peer.number, std::move(m.content)};
    uint8_t channel = m.reliable ? kChannelReliable : kChannelUnreliable;
    switch (m.receivers) {
    case Receivers::All: SendToRoom(room, e, 0, channel, m.reliable); break;
    case Receivers::Others: SendToRoom(room, e, peer.number, channel, m.reliable); break;
    case Receivers::MasterClient: Send(room.members.at(room.master).peer, e, channel, m.reliable); break;
    }
}

void RoomCore::OnCallRpc(Peer& peer, CallRpc& m) {
    Room& room = *peer.room;
    RpcReceived r{m.viewId, std::move(m.method), peer.number, std::move(m.args)};
    switch (m.target) {
    case CallTarget::Others: SendToRoom(room, r, peer.number); break;
    case CallTarget::MasterClient: Send(room.members.at(room.master).peer, r); break;
    case CallTarget::Player:
        if (auto it = room.members.find(m.targetPlayer); it != room.members.end()) Send(it->second.peer, r);
        break;
    }
}

void RoomCore::OnInstantiate(Peer& peer, Instantiate& m) {
    Room& room = *peer.room;
    Member& member = room.members.at(peer.number);
    if (m.templateName.empty() || m.viewIds.empty()) {
        Fail(peer, Operation::Instantiate, FailureCode::BadRequest, 0, "a creation needs a template and views");
        return;
    }
    std::set<int32_t> seen;
    for (int32_t id : m.viewIds) {
        bool mine = std::any_of(member.viewBlocks.begin(), member.viewBlocks.end(),
                                [id](auto& b) { return id >= b.first && id < b.second; });
        if (!mine || room.viewToEntity.count(id) || !seen.insert(id).second) {
            Fail(peer, Operation::Instantiate, FailureCode::NotAllowed, id,
                 "view " + std::to_string(id) + " is not free for this player");
            Log(ServerLogLevel::Warning, "refused the creation of '" + m.templateName + "' by " + Who(peer) +
                                             ": view " + std::to_string(id) + " is not free for this player");
            return;
        }
    }
    NetEntity e{peer.number, m.templateName, m.viewIds, m.position, m.rotation, m.group, room.nextEntityOrder++};
    for (int32_t id : m.viewIds) room.viewToEntity[id] = e.order;
    room.entities.emplace(e.order, e);
    SendToRoom(room, Instantiated{peer.number, std::move(m.templateName), std::move(m.viewIds), m.position, m.rotation,
                                  m.group},
               peer.number);
}

void RoomCore::OnDestroy(Peer& peer, DestroyView& m) {
    Room& room = *peer.room;
    const bool isMaster = peer.number == room.master;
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
    int32_t root = e.viewIds.front();
    for (int32_t v : e.viewIds) room.viewToEntity.erase(v);
    room.entities.erase(e.order);
    SendToRoom(room, Destroyed{root, peer.number}, peer.number);
}

void RoomCore::OnStream(Peer& peer, Stream& m) {
    Room& room = *peer.room;
    Stream out;
    out.entries.reserve(m.entries.size());
    for (auto& entry : m.entries) {
        int32_t owner = 0;
        NetEntity* e = nullptr;
        if (entry.viewId > 0 && entry.viewId < kFirstAllocatedViewId) {
            owner = room.master;
        } else if (auto it = room.viewToEntity.find(entry.viewId); it != room.viewToEntity.end()) {
            e = &room.entities.at(it->second);
            owner = e->owner;
        }
        if (owner != peer.number) {
            if (peer.refusedStreams.size() < 64 && peer.refusedStreams.insert(entry.viewId).second)
                Log(ServerLogLevel::Warning, "dropped transforms of view " + std::to_string(entry.viewId) + " from " +
                                                 Who(peer) + ": not its owner");
            continue;
        }
        if (e && e->viewIds.front() == entry.viewId) {
            e->position = entry.position;
            e->rotation = entry.rotation;
        }
        out.entries.push_back(entry);
    }
    if (out.entries.empty()) return;
    stats_.relayedStreamEntries += out.entries.size() * (room.members.size() - 1);
    SendToRoom(room, out, peer.number, kChannelStream, false);
}

void RoomCore::OnLoadLevel(Peer& peer, LoadLevel& m) {
    Room& room = *peer.room;
    if (peer.number != room.master) {
        Fail(peer, Operation::LoadLevel, FailureCode::NotAllowed, 0, "only the master client loads levels");
        return;
    }
    room.level = m.sceneName;
    SendToRoom(room, LevelLoaded{m.sceneName, peer.number}, peer.number);
    Log(ServerLogLevel::Info, "room '" + room.name + "' loads level '" + m.sceneName + "'");
}

void RoomCore::OnRequestViewIds(Peer& peer) {
    if (!peer.room) {
        Fail(peer, Operation::Request, FailureCode::WrongState, 0, "view numbers are given out in rooms");
        return;
    }
    auto block = AllocateViewBlock(*peer.room, peer.room->members.at(peer.number));
    if (block.first == 0) {
        Fail(peer, Operation::Request, FailureCode::NotAllowed, 0, "no more view numbers for this player");
        return;
    }
    Send(peer.id, ViewIds{block.first, block.second - block.first});
}

// ---------------------------------------------------------------- state text

std::string RoomCore::Describe() const {
    std::ostringstream s;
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
