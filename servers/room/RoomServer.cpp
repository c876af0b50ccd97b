#include "servers/room/RoomServer.h"

#include <enet/enet.h>
#include <poll.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>
#include <unordered_map>

namespace vel {

namespace {

// ENet's library state is process-wide; set it up once.
bool InitEnet() {
    static const bool ok = enet_initialize() == 0;
    return ok;
}

uint64_t SteadyMicros() {
    using namespace std::chrono;
    return static_cast<uint64_t>(duration_cast<microseconds>(steady_clock::now().time_since_epoch()).count());
}

// Bytes waiting in a peer's send queue, counting at most `limit` commands.
size_t QueuedBytes(ENetPeer* peer, size_t limit, size_t& commands) {
    size_t bytes = peer->reliableDataInTransit;
    commands = 0;
    for (ENetListIterator it = enet_list_begin(&peer->outgoingCommands);
         it != enet_list_end(&peer->outgoingCommands) && commands < limit; it = enet_list_next(it), ++commands) {
        auto* c = reinterpret_cast<ENetOutgoingCommand*>(it);
        bytes += c->fragmentLength ? c->fragmentLength : (c->packet ? c->packet->dataLength : 0);
    }
    return bytes;
}

std::string AddressText(const ENetAddress& a) {
    char host[64] = {};
    if (enet_address_get_host_ip(&a, host, sizeof host) != 0) return "?";
    return std::string(host) + ":" + std::to_string(a.port);
}

} // namespace

struct RoomServer::Impl final : RoomCore::Transport {
    RoomServerConfig config;
    ServerLogSink log;
    ENetHost* host = nullptr;
    std::unique_ptr<RoomCore> core;
    std::unordered_map<RoomCore::PeerId, ENetPeer*> peers;
    RoomCore::PeerId nextPeer = 1;
    mutable std::mutex mutex;
    std::thread thread;
    std::atomic<bool> stopping{false};
    Traffic traffic;

    void Send(std::span<const RoomCore::PeerId> to, uint8_t channel, bool reliable,
              std::span<const uint8_t> bytes) override {
        ENetPacket* packet =
            enet_packet_create(bytes.data(), bytes.size(), reliable ? ENET_PACKET_FLAG_RELIABLE : 0);
        if (!packet) return;
        for (RoomCore::PeerId id : to) {
            auto it = peers.find(id);
            if (it != peers.end()) enet_peer_send(it->second, channel, packet);
        }
        if (packet->referenceCount == 0) enet_packet_destroy(packet);
        if (!unsent) unsentSince = SteadyMicros();
        unsent = true;
    }
    // ENet sends only once everything it has received is handled; under load that is a
    // whole batch of datagrams. What the server has to send goes out at most 100 us late.
    bool unsent = false;
    uint64_t unsentSince = 0;
    void FlushIfLate() {
        if (unsent && SteadyMicros() - unsentSince >= 100) {
            enet_host_flush(host);
            unsent = false;
        }
    }
    void Disconnect(RoomCore::PeerId id, uint32_t reason) override {
        auto it = peers.find(id);
        if (it != peers.end()) enet_peer_disconnect_later(it->second, reason);
    }
    void Drop(RoomCore::PeerId id, uint32_t reason) override {
        auto it = peers.find(id);
        if (it == peers.end()) return;
        it->second->data = nullptr;
        enet_peer_disconnect_now(it->second, reason);
        peers.erase(it);
    }

    // A peer that cannot take what it is sent would hold the server's memory: it goes.
    void DropSlowPeers() {
        std::vector<RoomCore::PeerId> slow;
        for (auto& [id, peer] : peers) {
            size_t commands = 0;
            size_t bytes = QueuedBytes(peer, config.maxQueuedCommands, commands);
            if (bytes > config.maxQueuedBytes || commands >= config.maxQueuedCommands) slow.push_back(id);
        }
        for (RoomCore::PeerId id : slow) {
            log(ServerLogLevel::Warning, "peer " + std::to_string(id) + " cannot keep up with its traffic and is dropped");
            Drop(id, static_cast<uint32_t>(proto::RefusalReason::TooSlow));
            core->OnDisconnect(id, false);
        }
    }

    void Handle(ENetEvent& ev) {
        switch (ev.type) {
        case ENET_EVENT_TYPE_CONNECT: {
            RoomCore::PeerId id = nextPeer++;
            core->Advance(SteadyMicros());
            ev.peer->data = reinterpret_cast<void*>(static_cast<uintptr_t>(id));
            peers[id] = ev.peer;
            enet_peer_timeout(ev.peer, 0, config.peerTimeoutMs, config.peerTimeoutMs);
            // No throttling of the relayed stream after a slow round trip: samples are small and
            // a gap of seconds freezes every aircraft of the room on this member's screen.
            enet_peer_throttle_configure(ev.peer, ENET_PEER_PACKET_THROTTLE_INTERVAL, 0, 0);
            enet_peer_ping_interval(ev.peer, std::max<uint32_t>(50, std::min<uint32_t>(500, config.peerTimeoutMs / 4)));
            core->OnConnect(id, AddressText(ev.peer->address));
            break;
        }
        case ENET_EVENT_TYPE_RECEIVE: {
            auto id = static_cast<RoomCore::PeerId>(reinterpret_cast<uintptr_t>(ev.peer->data));
            if (id != 0)
                core->OnPacket(id, ev.channelID, std::span<const uint8_t>(ev.packet->data, ev.packet->dataLength));
            enet_packet_destroy(ev.packet);
            break;
        }
        case ENET_EVENT_TYPE_DISCONNECT: {
            auto id = static_cast<RoomCore::PeerId>(reinterpret_cast<uintptr_t>(ev.peer->data));
            if (id == 0) break;
            ev.peer->data = nullptr;
            peers.erase(id);
            // Clients that leave on purpose say so; a close with nothing said is a timeout.
            core->OnDisconnect(id, ev.data == 0);
            break;
        }
        case ENET_EVENT_TYPE_NONE: break;
        }
    }

    // Handles what has arrived (waiting up to `timeoutMs` for the first), then sends what
    // is due: the relayed samples of complete rounds go out together, one datagram a peer.
    // Waits for traffic up to `micros`, to the microsecond (ENet's own wait is in whole
    // milliseconds, too coarse for a stream round's deadline).
    void Wait(uint64_t micros) {
        if (micros == 0) return;
        pollfd fd{host->socket, POLLIN, 0};
        timespec ts{static_cast<time_t>(micros / 1000000), static_cast<long>(micros % 1000000) * 1000};
        ppoll(&fd, 1, &ts, nullptr);
    }

    void PollLocked(uint32_t timeoutMs) {
        core->Advance(SteadyMicros());
        Wait(core->MicrosecondsToNextDeadline(uint64_t(timeoutMs) * 1000));
        ENetEvent ev;
        int r = enet_host_service(host, &ev, 0);
        // The wait may have been long: what arrives now is stamped with the time it came.
        core->Advance(SteadyMicros());
        int handled = 0;
        while (r > 0) {
            Handle(ev);
            FlushIfLate();
            // Under a steady stream of traffic, time still moves and deadlines are still kept.
            if (++handled % 256 == 0) {
                core->Advance(SteadyMicros());
                core->Flush();
            }
            r = enet_host_service(host, &ev, 0);
        }
        uint64_t now = SteadyMicros();
        core->Advance(now);
        core->Flush();
        if (now >= nextQueueCheck) {
            nextQueueCheck = now + 1000000;
            DropSlowPeers();
        }
        enet_host_flush(host);
        unsent = false;
        traffic.bytesSent += host->totalSentData;
        traffic.bytesReceived += host->totalReceivedData;
        traffic.packetsSent += host->totalSentPackets;
        traffic.packetsReceived += host->totalReceivedPackets;
        host->totalSentData = 0;
        host->totalReceivedData = 0;
        host->totalSentPackets = 0;
        host->totalReceivedPackets = 0;
    }
    uint64_t nextQueueCheck = 0;
};

RoomServer::RoomServer(RoomServerConfig config) : impl_(std::make_unique<Impl>()) {
    impl_->log = config.log ? config.log : StderrServerLog();
    impl_->config = std::move(config);
    impl_->config.maxPeers = std::clamp<size_t>(impl_->config.maxPeers, 1, kMaxServerPeers);
    impl_->config.room.maxPeers = impl_->config.maxPeers;
    impl_->core = std::make_unique<RoomCore>(impl_->config.room, *impl_, impl_->log);
}

RoomServer::~RoomServer() { Stop(); }

bool RoomServer::Start() {
    if (impl_->host) return true;
    if (!InitEnet()) {
        impl_->log(ServerLogLevel::Error, "the network library failed to start");
        return false;
    }
    ENetAddress address{};
    address.port = impl_->config.port;
    if (impl_->config.bindAddress.empty() || impl_->config.bindAddress == "0.0.0.0") {
        address.host = ENET_HOST_ANY;
    } else if (enet_address_set_host_ip(&address, impl_->config.bindAddress.c_str()) != 0) {
        impl_->log(ServerLogLevel::Error, "cannot use bind address '" + impl_->config.bindAddress + "'");
        return false;
    }
    // ENet takes a slot for every connection request before the server hears of it: slots
    // beyond the connections allowed let a burst of requests through to be sorted out
    // (refused, or old idle ones closed) instead of being ignored.
    size_t slots = std::min<size_t>(ENET_PROTOCOL_MAXIMUM_PEER_ID,
                                    impl_->config.maxPeers + std::max<size_t>(16, impl_->config.maxPeers / 8));
    impl_->host = enet_host_create(&address, slots, proto::kChannelCount, 0, 0);
    if (!impl_->host) {
        impl_->log(ServerLogLevel::Error, "cannot listen on " + impl_->config.bindAddress + ":" +
                                              std::to_string(impl_->config.port));
        return false;
    }
    impl_->host->maximumPacketSize = proto::kMaxServerPacketBytes;
    impl_->log(ServerLogLevel::Info, "room server (protocol " + std::to_string(proto::kVersion) + ") listening on " +
                                         impl_->config.bindAddress + ":" + std::to_string(port()) + ", at most " +
                                         std::to_string(impl_->config.room.maxRooms) + " rooms");
    return true;
}

bool RoomServer::started() const { return impl_->host != nullptr; }

uint16_t RoomServer::port() const { return impl_->host ? impl_->host->address.port : 0; }

void RoomServer::Poll(uint32_t timeoutMs) {
    if (!impl_->host) return;
    std::lock_guard lock(impl_->mutex);
    impl_->PollLocked(timeoutMs);
}

bool RoomServer::RunInBackground() {
    if (!impl_->host || impl_->thread.joinable()) return false;
    impl_->stopping = false;
    impl_->thread = std::thread([this] {
        while (!impl_->stopping) {
            uint64_t wait = 1000;
            {
                std::lock_guard lock(impl_->mutex);
                impl_->PollLocked(0);
                wait = impl_->core->MicrosecondsToNextDeadline(1000);
            }
            // Wait for traffic without the lock, so readers of the state get their turn.
            impl_->Wait(wait);
        }
    });
    return true;
}

void RoomServer::Stop() {
    if (impl_->thread.joinable()) {
        impl_->stopping = true;
        impl_->thread.join();
    }
    if (!impl_->host) return;
    for (auto& [id, peer] : impl_->peers) enet_peer_disconnect_now(peer, proto::kCloseServerStopping);
    impl_->peers.clear();
    enet_host_destroy(impl_->host);
    impl_->host = nullptr;
    impl_->log(ServerLogLevel::Info, "room server stopped");
}

std::unique_lock<std::mutex> RoomServer::HoldThread() { return std::unique_lock(impl_->mutex); }

RoomCore::Stats RoomServer::stats() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->core->stats();
}

std::string RoomServer::Describe() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->core->Describe();
}

RoomServer::Traffic RoomServer::traffic() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->traffic;
}

} // namespace vel
