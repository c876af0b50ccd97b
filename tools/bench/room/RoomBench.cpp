// Room-server capacity on loopback: simulated clients in 8-player rooms, each player
// streaming the transform of its own aircraft at 20 Hz. The server runs on one thread
// pinned to one core; the clients run on another. The number of rooms grows step by
// step until the relay latency (a player's sample leaving it to another player
// receiving it) passes 2 ms at the 99th percentile.
//
//   bench_room [--max-rooms N] [--seconds S] [--limit-ms L]
#include <enet/enet.h>
#include <pthread.h>
#include <sched.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <random>
#include <string>
#include <thread>
#include <time.h>
#include <vector>

#include "platform/net/Protocol.h"
#include "servers/room/RoomServer.h"

using namespace vel;
using Clock = std::chrono::steady_clock;

namespace {

constexpr int kPlayersPerRoom = 8;
constexpr double kSendRate = 20.0;

uint32_t NowMicros() {
    static const auto start = Clock::now();
    return static_cast<uint32_t>(std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - start).count());
}
double Seconds() { return std::chrono::duration<double>(Clock::now().time_since_epoch()).count(); }

void PinToCore(int core) {
    if (std::thread::hardware_concurrency() < 2) return;
    cpu_set_t set;
    CPU_ZERO(&set);
    CPU_SET(core % std::thread::hardware_concurrency(), &set);
    pthread_setaffinity_np(pthread_self(), sizeof set, &set);
}

struct Player {
    ENetPeer* peer = nullptr;
    int room = 0;
    int seat = 0;
    enum Stage { Connecting, Greeted, Joining, Streaming } stage = Connecting;
    int32_t viewId = 0;
    double nextSend = 0;
    float phase = 0;
};

class LoadGenerator {
public:
    LoadGenerator(uint16_t port, size_t maxPlayers) {
        host_ = enet_host_create(nullptr, maxPlayers, proto::kChannelCount, 0, 0);
        address_.port = port;
        enet_address_set_host_ip(&address_, "127.0.0.1");
    }
    ~LoadGenerator() {
        if (!host_) return;
        for (auto& p : players_)
            if (p.peer) enet_peer_disconnect_now(p.peer, 100);
        enet_host_flush(host_);
        enet_host_destroy(host_);
    }
    bool ok() const { return host_ != nullptr; }

    // Adds rooms until there are `rooms`, and waits until all their players stream.
    bool GrowTo(int rooms, double timeoutSeconds) {
        std::mt19937 rng(static_cast<unsigned>(rooms));
        while (rooms_ < rooms) {
            for (int seat = 0; seat < kPlayersPerRoom; ++seat) {
                Player p;
                p.room = rooms_;
                p.seat = seat;
                p.phase = std::uniform_real_distribution<float>(0, 6.28f)(rng);
                p.peer = enet_host_connect(host_, &address_, proto::kChannelCount, 0);
                if (!p.peer) return false;
                enet_peer_timeout(p.peer, 0, 15000, 15000);
                players_.push_back(p);
            }
            ++rooms_;
        }
        for (size_t i = 0; i < players_.size(); ++i) players_[i].peer->data = reinterpret_cast<void*>(i + 1);
        double deadline = Seconds() + timeoutSeconds;
        while (Seconds() < deadline) {
            Service(false);
            if (std::all_of(players_.begin(), players_.end(), [](auto& p) { return p.stage == Player::Streaming; }))
                return true;
        }
        return false;
    }

    struct Window {
        std::vector<uint32_t> latencies; // microseconds
        uint64_t bytesSent = 0, bytesReceived = 0;
        double seconds = 0;
    };

    // Streams for `warmup` seconds, then measures for `seconds`.
    Window Run(double warmup, double seconds) {
        // Players keep their own phase, as real clients would: no burst of synchronised sends.
        double now = Seconds();
        for (auto& p : players_) p.nextSend = now + p.phase / 6.28 / kSendRate;
        double end = now + warmup;
        while (Seconds() < end) Service(true);
        latencies_.clear();
        host_->totalSentData = 0;
        host_->totalReceivedData = 0;
        double start = Seconds();
        end = start + seconds;
        Window w;
        uint64_t sent = 0, received = 0;
        while (Seconds() < end) {
            Service(true);
            sent += host_->totalSentData;
            received += host_->totalReceivedData;
            host_->totalSentData = 0;
            host_->totalReceivedData = 0;
        }
        w.seconds = Seconds() - start;
        w.latencies = std::move(latencies_);
        w.bytesSent = sent;
        w.bytesReceived = received;
        return w;
    }

    size_t players() const { return players_.size(); }

private:
    template <class M>
    void Post(ENetPeer* peer, const M& m, uint8_t channel, bool reliable) {
        auto bytes = proto::Encode(proto::ClientMessage(m));
        ENetPacket* packet = enet_packet_create(bytes.data(), bytes.size(), reliable ? ENET_PACKET_FLAG_RELIABLE : 0);
        if (enet_peer_send(peer, channel, packet) != 0) enet_packet_destroy(packet);
    }

    Player& Of(ENetPeer* peer) { return players_[reinterpret_cast<size_t>(peer->data) - 1]; }

    void OnMessage(Player& p, proto::ServerMessage& m) {
        if (std::holds_alternative<proto::Welcome>(m)) {
            p.stage = Player::Greeted;
        } else if (auto* j = std::get_if<proto::Joined>(&m)) {
            p.viewId = j->viewIdStart;
            Post(p.peer, proto::Instantiate{"Jet", {p.viewId}, {0, 100, 0}, {0, 0, 0, 1}, 0}, proto::kChannelReliable,
                 true);
            p.stage = Player::Streaming;
            p.nextSend = Seconds() + p.phase / 6.28 / kSendRate;
        } else if (std::holds_alternative<proto::OperationFailed>(m)) {
            p.stage = Player::Greeted; // the creator was not in yet: ask again
        } else if (auto* s = std::get_if<proto::Stream>(&m)) {
            uint32_t now = NowMicros();
            for (auto& e : s->entries) latencies_.push_back(now - e.time);
        }
    }

    // The creator makes the room; the others join it once it exists.
    void Advance(Player& p, double now) {
        if (p.stage == Player::Greeted) {
            Player& creator = players_[static_cast<size_t>(p.room) * kPlayersPerRoom];
            proto::WireProps key{{"bench", proto::WireValue(static_cast<int32_t>(p.room))}};
            if (p.seat == 0) {
                Post(p.peer, proto::CreateRoom{"", kPlayersPerRoom, true, true, key, {"bench"}, "bench", {}},
                     proto::kChannelReliable, true);
                p.stage = Player::Joining;
            } else if (creator.stage == Player::Streaming) {
                Post(p.peer, proto::JoinRandom{key, 0, "bench", {}}, proto::kChannelReliable, true);
                p.stage = Player::Joining;
            }
        } else if (p.stage == Player::Streaming && streaming_ && now >= p.nextSend) {
            p.nextSend += 1.0 / kSendRate;
            if (p.nextSend < now) p.nextSend += std::ceil((now - p.nextSend) * kSendRate) / kSendRate;
            float t = static_cast<float>(now) + p.phase;
            proto::StreamEntry e;
            e.viewId = p.viewId;
            e.time = NowMicros();
            e.position = {std::cos(t) * 500, 100 + p.seat * 10.f, std::sin(t) * 500};
            e.rotation = {0, std::sin(t / 2), 0, std::cos(t / 2)};
            e.velocity = {-std::sin(t) * 250, 0, std::cos(t) * 250};
            Post(p.peer, proto::Stream{{e}}, proto::kChannelStream, false);
        }
    }

    void Service(bool stream) {
        streaming_ = stream;
        ENetEvent ev;
        while (enet_host_service(host_, &ev, 0) > 0) {
            switch (ev.type) {
            case ENET_EVENT_TYPE_CONNECT:
                Post(ev.peer, proto::Hello{proto::kVersion, "bench", "3", "bench"}, proto::kChannelReliable, true);
                break;
            case ENET_EVENT_TYPE_RECEIVE: {
                proto::ServerMessage m;
                if (proto::Decode(std::span<const uint8_t>(ev.packet->data, ev.packet->dataLength), m))
                    OnMessage(Of(ev.peer), m);
                enet_packet_destroy(ev.packet);
                break;
            }
            default: break;
            }
        }
        double now = Seconds();
        for (auto& p : players_) Advance(p, now);
        enet_host_flush(host_);
        enet_uint32 wait = ENET_SOCKET_WAIT_RECEIVE;
        enet_socket_wait(host_->socket, &wait, 0);
    }

    ENetHost* host_ = nullptr;
    ENetAddress address_{};
    std::vector<Player> players_;
    std::vector<uint32_t> latencies_;
    int rooms_ = 0;
    bool streaming_ = false;
};

double Percentile(std::vector<uint32_t> v, double q) {
    if (v.empty()) return 0;
    size_t i = std::min(v.size() - 1, static_cast<size_t>(q * static_cast<double>(v.size())));
    std::nth_element(v.begin(), v.begin() + static_cast<long>(i), v.end());
    return v[i] / 1000.0;
}

} // namespace

int main(int argc, char** argv) {
    int maxRooms = 4095 / kPlayersPerRoom;
    double seconds = 1.0;
    double limitMs = 2.0;
    for (int i = 1; i + 1 < argc; i += 2) {
        std::string a = argv[i];
        // One ENet host holds at most 4095 peers.
        if (a == "--max-rooms") maxRooms = std::clamp(std::atoi(argv[i + 1]), 1, 4095 / kPlayersPerRoom);
        else if (a == "--seconds") seconds = std::max(0.2, std::atof(argv[i + 1]));
        else if (a == "--limit-ms") limitMs = std::atof(argv[i + 1]);
    }
    if (enet_initialize() != 0) return 1;

    RoomServerConfig config;
    config.bindAddress = "127.0.0.1";
    config.port = 0;
    config.maxPeers = 4095;
    config.peerTimeoutMs = 15000;
    config.room.maxRooms = maxRooms + 1;
    config.log = [](ServerLogLevel level, const std::string& text) {
        if (level == ServerLogLevel::Error) std::fprintf(stderr, "[room] %s\n", text.c_str());
    };
    RoomServer server(config);
    if (!server.Start()) return 1;
    std::atomic<bool> stop{false};
    std::atomic<double> serverCpu{0};
    std::thread serverThread([&] {
        PinToCore(0);
        while (!stop) {
            server.Poll(1);
            timespec t;
            clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
            serverCpu = t.tv_sec + t.tv_nsec * 1e-9;
        }
    });
    PinToCore(1);

    LoadGenerator load(server.port(), static_cast<size_t>(maxRooms) * kPlayersPerRoom);
    if (!load.ok()) return 1;
    std::printf("room server on loopback: %d players a room, each streaming one transform at %.0f Hz\n",
                kPlayersPerRoom, kSendRate);
    std::printf("%6s %8s %12s %12s %9s %9s %9s %11s\n", "rooms", "players", "up B/s/plr", "down B/s/plr", "p50 ms",
                "p99 ms", "p99/base", "server cpu");
    const double started = Seconds();
    const double budget = 18.0; // keeps the default run short
    double baseP99 = 0, upAt1 = 0, downAt1 = 0;
    int capacity = 0;
    bool crossed = false, outOfTime = false;
    for (int rooms = 1; rooms <= maxRooms; rooms = rooms < 32 ? rooms * 2 : rooms + std::max(8, rooms / 4)) {
        if (Seconds() - started > budget) {
            outOfTime = true;
            break;
        }
        if (!load.GrowTo(rooms, 20.0)) {
            std::printf("could not seat %d rooms\n", rooms);
            break;
        }
        double cpuBefore = serverCpu, wallBefore = Seconds();
        auto w = load.Run(0.4, seconds);
        double busy = (serverCpu - cpuBefore) / (Seconds() - wallBefore);
        double players = static_cast<double>(load.players());
        double up = w.bytesSent / players / w.seconds, down = w.bytesReceived / players / w.seconds;
        double p50 = Percentile(w.latencies, 0.5), p99 = Percentile(w.latencies, 0.99);
        if (rooms == 1) {
            baseP99 = p99;
            upAt1 = up;
            downAt1 = down;
        }
        std::printf("%6d %8zu %12.0f %12.0f %9.3f %9.3f %9.2f %10.0f%%\n", rooms, load.players(), up, down, p50, p99,
                    baseP99 > 0 ? p99 / baseP99 : 0.0, busy * 100);
        std::fflush(stdout);
        if (p99 > limitMs) {
            crossed = true;
            break;
        }
        capacity = rooms;
    }
    // What one sample weighs before ENet adds its headers.
    proto::StreamEntry sample{1000, 0, {500, 100, 500}, {0, 0.5f, 0, 0.866f}, {250, 0, 0}};
    double payload = static_cast<double>(proto::Encode(proto::ClientMessage(proto::Stream{{sample}})).size());
    std::printf("bytes per player per second at %.0f Hz (1 room, ENet headers included): up %.0f, down %.0f "
                "(%.2fx the %.0f-byte message)\n",
                kSendRate, upAt1, downAt1, upAt1 / (payload * kSendRate), payload);
    if (crossed)
        std::printf("capacity: %d rooms (%d players) on one server core before p99 relay latency passes %.1f ms\n",
                    capacity, capacity * kPlayersPerRoom, limitMs);
    else
        std::printf("capacity: at least %d rooms (%d players); p99 relay latency stayed under %.1f ms%s\n", capacity,
                    capacity * kPlayersPerRoom, limitMs, outOfTime ? " within the time budget" : "");
    stop = true;
    serverThread.join();
    server.Stop();
    return 0;
}
