#pragma once
// A client that speaks the wire protocol itself over ENet, with nothing of the game's
// client in between: it sends whatever it is told (malformed bytes too) and keeps
// everything the server sends, decoded.
#include <enet/enet.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <typeinfo>
#include <vector>

#include "platform/net/Protocol.h"
#include "servers/room/RoomServer.h"

namespace vel {

class RawClient {
public:
    // `bindIp` picks the loopback address the connection comes from (127.0.0.x).
    explicit RawClient(uint16_t port, const char* bindIp = nullptr, size_t peers = 1) {
        static const bool ok = enet_initialize() == 0;
        (void)ok;
        ENetAddress local{};
        if (bindIp) enet_address_set_host_ip(&local, bindIp);
        host_ = enet_host_create(bindIp ? &local : nullptr, peers, proto::kChannelCount, 0, 0);
        if (host_) host_->maximumPacketSize = proto::kMaxServerPacketBytes;
        server_.port = port;
        enet_address_set_host_ip(&server_, "127.0.0.1");
    }
    ~RawClient() {
        if (!host_) return;
        if (peer_ && connected) enet_peer_disconnect_now(peer_, proto::kCloseByClient);
        enet_host_flush(host_);
        enet_host_destroy(host_);
    }
    RawClient(const RawClient&) = delete;
    RawClient& operator=(const RawClient&) = delete;

    bool Connect(double seconds = 3) {
        if (!host_) return false;
        peer_ = enet_host_connect(host_, &server_, proto::kChannelCount, 0);
        if (!peer_) return false;
        return Until([&] { return connected || closed; }, seconds) && connected;
    }
    // Connects and greets; true once Welcome came.
    bool Greet(const std::string& app = "attack", const std::string& gameVersion = "3") {
        if (!Connect()) return false;
        Send(proto::Hello{proto::kVersion, app, gameVersion, "raw"});
        return Wait<proto::Welcome>().has_value();
    }

    void Send(const proto::ClientMessage& m, uint8_t channel = proto::kChannelReliable, bool reliable = true) {
        auto bytes = proto::Encode(m);
        SendBytes(bytes, channel, reliable);
    }
    void SendBytes(const std::vector<uint8_t>& bytes, uint8_t channel = proto::kChannelReliable,
                   bool reliable = true) {
        if (!peer_) return;
        ENetPacket* p = enet_packet_create(bytes.data(), bytes.size(), reliable ? ENET_PACKET_FLAG_RELIABLE : 0);
        if (enet_peer_send(peer_, channel, p) != 0) enet_packet_destroy(p);
        enet_host_flush(host_);
    }

    // Handles what has arrived, waiting up to `ms` for the first event.
    void Pump(uint32_t ms = 0) {
        ENetEvent ev;
        int r = enet_host_service(host_, &ev, ms);
        while (r > 0) {
            switch (ev.type) {
            case ENET_EVENT_TYPE_CONNECT: connected = true; break;
            case ENET_EVENT_TYPE_RECEIVE: {
                proto::ServerMessage m;
                if (proto::Decode(std::span<const uint8_t>(ev.packet->data, ev.packet->dataLength), m)) {
                    // The answers to Sync are kept apart from what the tests look at.
                    if (auto* j = std::get_if<proto::Joined>(&m)) localNumber_ = j->localPlayer;
                    if (std::holds_alternative<proto::LeftRoom>(m)) localNumber_ = 0;
                    auto* c = std::get_if<proto::PropertiesChanged>(&m);
                    if (c && c->properties.size() == 1 && c->properties.count("sync"))
                        syncSeen_.push_back({c->target, c->properties.begin()->second});
                    else
                        inbox.push_back(std::move(m));
                }
                else
                    ++undecodable, ++undecodableTotal;
                enet_packet_destroy(ev.packet);
                break;
            }
            case ENET_EVENT_TYPE_DISCONNECT:
                closed = true;
                connected = false;
                closeReason = ev.data;
                break;
            default: break;
            }
            r = enet_host_service(host_, &ev, 0);
        }
    }
    bool Until(const std::function<bool()>& done, double seconds = 3) {
        auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
        while (!done()) {
            if (std::chrono::steady_clock::now() > end) return false;
            Pump(2);
        }
        return true;
    }

    template <class T>
    std::vector<T> Of() const {
        std::vector<T> out;
        for (auto& m : inbox)
            if (auto* t = std::get_if<T>(&m)) out.push_back(*t);
        return out;
    }
    // The first message of type T that arrives from now on (or is already waiting, unseen).
    template <class T>
    std::optional<T> Wait(double seconds = 3) {
        size_t seen = taken_[typeid(T).hash_code()];
        std::optional<T> found;
        Until(
            [&] {
                size_t n = 0;
                for (auto& m : inbox)
                    if (auto* t = std::get_if<T>(&m)) {
                        if (n++ == seen) {
                            found = *t;
                            return true;
                        }
                    }
                return false;
            },
            seconds);
        if (found) ++taken_[typeid(T).hash_code()];
        return found;
    }
    // Waits until the server has handled everything sent before: in a room, a write of
    // its own player property "sync" comes back; outside one, a request for view numbers
    // is refused. The server answers in order.
    bool Sync() {
        if (localNumber_ != 0) {
            int32_t token = ++syncs_;
            Send(proto::SetProperties{localNumber_, {{"sync", proto::WireValue(token)}}});
            return Until([&] {
                for (auto& [target, value] : syncSeen_)
                    if (target == localNumber_ && value == proto::WireValue(token)) return true;
                return false;
            });
        }
        auto wrongState = [&] {
            size_t n = 0;
            for (auto& f : Of<proto::OperationFailed>()) n += f.code == proto::FailureCode::WrongState;
            return n;
        };
        size_t before = wrongState();
        Send(proto::RequestViewIds{});
        return Until([&] { return wrongState() > before; });
    }
    void Clear() {
        inbox.clear();
        taken_.clear();
    }

    ENetHost* host() const { return host_; }
    ENetPeer* peer() const { return peer_; }

    std::vector<proto::ServerMessage> inbox;
    size_t undecodable = 0;
    // Over every client of the process.
    static inline std::atomic<size_t> undecodableTotal{0};
    bool connected = false;
    bool closed = false;
    uint32_t closeReason = 0;

private:
    ENetHost* host_ = nullptr;
    ENetPeer* peer_ = nullptr;
    ENetAddress server_{};
    std::map<size_t, size_t> taken_;
    int32_t syncs_ = 0;
    int32_t localNumber_ = 0; // in a room: this client's player number
    std::vector<std::pair<int32_t, proto::WireValue>> syncSeen_;
};

// Server log lines, kept for the checks.
class LogLines {
public:
    ServerLogSink Sink() {
        return [this](ServerLogLevel level, const std::string& text) {
            std::lock_guard lock(mutex_);
            lines_.push_back({level, text});
        };
    }
    bool Contains(std::string_view text) const {
        std::lock_guard lock(mutex_);
        for (auto& [l, t] : lines_)
            if (t.find(text) != std::string::npos) return true;
        return false;
    }
    size_t Count() const {
        std::lock_guard lock(mutex_);
        return lines_.size();
    }
    size_t Bytes() const {
        std::lock_guard lock(mutex_);
        size_t n = 0;
        for (auto& [l, t] : lines_) n += t.size();
        return n;
    }

private:
    mutable std::mutex mutex_;
    std::vector<std::pair<ServerLogLevel, std::string>> lines_;
};

} // namespace vel
