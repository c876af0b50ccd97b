// Room-server capacity on loopback: `veltrane-room` runs as its own process pinned to one
// core (taskset); simulated players in 8-player rooms, on load threads pinned to other
// cores, each stream the transform of their own aircraft at 20 Hz (flying circles, so
// every part of the pose changes). The number of rooms grows step by step until the
// relay latency (a player's sample leaving it to another player receiving it) passes
// 2 ms at the 99th percentile in two steps running.
//
// Two ways of relaying are measured in the same run, each against a fresh server:
//   rounds   the server sends each peer one datagram per round of its room with
//            everything relayed to it; players pace their samples by the rounds
//            (one interval after the last round reached them), as the game client does.
//   at once  every sample is relayed the moment it arrives, one datagram per relay and
//            recipient, and players keep their own phase: the relay path of before.
//
//   bench_room [--max-players N] [--seconds S] [--limit-ms L] [--core C] [--threads T]
//              [--mode rounds|at-once|flood|both] [--server PATH] [--stream-wait-us N]
//
// With both (the default) a flood run follows: one member of a room sends transforms as
// fast as it can while 32 rooms stream, and the relay latency of its own room and of the
// others is printed.
#include <enet/enet.h>
#include <netinet/in.h>
#include <pthread.h>
#include <sched.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cctype>
#include <cstring>
#include <fstream>
#include <mutex>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/net/Protocol.h"

using Clock = std::chrono::steady_clock;
namespace proto = vel::proto;

namespace {

constexpr int kPlayersPerRoom = 8;
constexpr double kSendRate = 20.0;
constexpr uint32_t kFloodMark = 0xffffffffu; // the time field of the flooder's samples

// Figures of the relay path before rounds and quantised samples (protocol 1), from the
// previous version of this benchmark run once on the development machine (in-process
// server thread, one load thread): one datagram per relay and recipient, 33-byte samples.
// There its p99 passed 2 ms at 128 players with the server at 29% of its core (the
// machine's scheduling, not the server, set that limit); on a quieter machine the same
// code held about 800 players a core.
struct Baseline {
    const char* what;
    int players;
    double p50, p99, upBytes, downBytes, downPackets;
};
constexpr Baseline kBefore[] = {
    {"8 players", 8, 0.20, 0.34, 900, 6059, 140},
    {"64 players", 64, 0.11, 0.25, 909, 6057, 140},
    {"128 players", 128, 0.11, 2.13, 896, 6051, 140},
};
constexpr int kBeforePlayersPerCore = 800;

const auto kStart = Clock::now();
uint32_t NowMicros() {
    return static_cast<uint32_t>(std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - kStart).count());
}
double Seconds() { return std::chrono::duration<double>(Clock::now() - kStart).count(); }

// Real-time priority where the machine allows it (root), so that other work on a shared
// machine does not decide the latency figures. The server gets it through chrt.
void RealTime() {
    sched_param p{};
    p.sched_priority = 10;
    pthread_setschedparam(pthread_self(), SCHED_FIFO, &p);
}

// Load threads may run anywhere but on the server's core.
void AvoidCore(int core) {
    cpu_set_t set;
    CPU_ZERO(&set);
    int cores = static_cast<int>(std::thread::hardware_concurrency());
    for (int c = 0; c < cores; ++c)
        if (c != core || cores == 1) CPU_SET(c, &set);
    pthread_setaffinity_np(pthread_self(), sizeof set, &set);
}

// The core that was idle the longest over a short look, so that the server does not
// share its core with other work on the machine.
int IdlestCore() {
    auto read = [] {
        std::vector<unsigned long long> idle;
        std::ifstream f("/proc/stat");
        std::string line;
        while (std::getline(f, line)) {
            if (line.rfind("cpu", 0) != 0 || line.size() < 4 || !std::isdigit(static_cast<unsigned char>(line[3])))
                continue;
            std::istringstream in(line);
            std::string name;
            unsigned long long v[5] = {};
            in >> name >> v[0] >> v[1] >> v[2] >> v[3] >> v[4];
            idle.push_back(v[3] + v[4]);
        }
        return idle;
    };
    auto a = read();
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    auto b = read();
    int best = 0;
    for (size_t i = 0; i < std::min(a.size(), b.size()); ++i)
        if (b[i] - a[i] > b[best] - a[best]) best = static_cast<int>(i);
    return best;
}

uint16_t FreeUdpPort() {
    int s = socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a);
    socklen_t len = sizeof a;
    getsockname(s, reinterpret_cast<sockaddr*>(&a), &len);
    close(s);
    return ntohs(a.sin_port);
}

// CPU seconds the process has used (user and system).
double ProcessCpuSeconds(pid_t pid) {
    std::ifstream f("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    std::getline(f, line);
    auto close = line.rfind(')');
    if (close == std::string::npos) return 0;
    std::istringstream rest(line.substr(close + 2));
    std::string field;
    unsigned long long utime = 0, stime = 0;
    for (int i = 3; i <= 15 && rest >> field; ++i) {
        if (i == 14) utime = std::stoull(field);
        if (i == 15) stime = std::stoull(field);
    }
    return static_cast<double>(utime + stime) / static_cast<double>(sysconf(_SC_CLK_TCK));
}

// Resident memory of a process, in megabytes.
double ProcessRssMb(pid_t pid) {
    std::ifstream f("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(f, line))
        if (line.rfind("VmRSS:", 0) == 0) return std::atof(line.c_str() + 6) / 1024.0;
    return 0;
}

class ServerProcess {
public:
    ServerProcess(const std::string& exe, int core, uint16_t port, int waitUs) {
        pid_ = fork();
        if (pid_ == 0) {
            std::string c = std::to_string(core), p = std::to_string(port), waitText = std::to_string(waitUs);
            const char* wait = waitText.c_str();
            // Real-time priority first (where allowed), then pinned to its core.
            if (!getenv("BENCH_ROOM_NO_RT"))
                execlp("chrt", "chrt", "-f", "20", "taskset", "-c", c.c_str(), exe.c_str(), "--bind", "127.0.0.1",
                       "--port", p.c_str(), "--max-peers", "3600", "--max-per-address", "0", "--max-rooms", "1000",
                       "--stream-wait-us", wait, getenv("BENCH_ROOM_LOG") ? "--print-stats" : "--quiet",
                       getenv("BENCH_ROOM_STATS") ? "--print-stats" : "--quiet", static_cast<char*>(nullptr));
            execlp("taskset", "taskset", "-c", c.c_str(), exe.c_str(), "--bind", "127.0.0.1", "--port", p.c_str(),
                   "--max-peers", "3600", "--max-per-address", "0", "--max-rooms", "1000", "--stream-wait-us", wait,
                   getenv("BENCH_ROOM_LOG") ? "--print-stats" : "--quiet", getenv("BENCH_ROOM_STATS") ? "--print-stats" : "--quiet", static_cast<char*>(nullptr));
            // No taskset: pin this process and run the server itself.
            cpu_set_t set;
            CPU_ZERO(&set);
            CPU_SET(core, &set);
            sched_setaffinity(0, sizeof set, &set);
            execl(exe.c_str(), exe.c_str(), "--bind", "127.0.0.1", "--port", p.c_str(), "--max-peers", "3600",
                  "--max-per-address", "0", "--max-rooms", "1000", "--stream-wait-us", wait, "--quiet",
                  static_cast<char*>(nullptr));
            _exit(127);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
    }
    ~ServerProcess() {
        if (pid_ <= 0) return;
        kill(pid_, SIGTERM);
        int status = 0;
        waitpid(pid_, &status, 0);
    }
    pid_t pid() const { return pid_; }
    bool alive() const { return pid_ > 0 && waitpid(pid_, nullptr, WNOHANG) == 0; }

private:
    pid_t pid_ = -1;
};

struct Player {
    ENetPeer* peer = nullptr;
    int room = 0;
    int seat = 0;
    enum Stage { Connecting, Greeted, Joining, Streaming } stage = Connecting;
    int32_t viewId = 0;
    double nextSend = 0;
    bool roundSinceSend = false;
    double lastSent = 0;
    bool absent = false; // a seat left to someone else (the flooder)
    float phase = 0;
};

struct Window {
    std::vector<uint32_t> latencies; // microseconds
    std::vector<uint32_t> firstRoomLatencies; // of the first room of the first load thread
    uint64_t bytesUp = 0, bytesDown = 0, packetsUp = 0, packetsDown = 0;
    uint64_t samplesSent = 0, samplesExpected = 0, samplesReceived = 0;
};

// One load thread: its own ENet host and its own rooms.
class LoadThread {
public:
    LoadThread(int index, uint16_t port, bool paced, int serverCore, bool leaveASeat = false)
        : index_(index), paced_(paced), leaveASeat_(leaveASeat), serverCore_(serverCore), rng_(static_cast<unsigned>(index * 7919 + 1)) {
        address_.port = port;
        enet_address_set_host_ip(&address_, "127.0.0.1");
    }
    ~LoadThread() { Stop(); }

    void Start(size_t maxPlayers) {
        host_ = enet_host_create(nullptr, maxPlayers, proto::kChannelCount, 0, 0);
        if (host_) host_->maximumPacketSize = proto::kMaxServerPacketBytes;
        thread_ = std::thread([this] { Run(); });
    }
    void Stop() {
        stop_ = true;
        if (thread_.joinable()) thread_.join();
        if (host_) {
            for (auto& p : players_)
                if (p.peer && !p.absent) enet_peer_disconnect_now(p.peer, proto::kCloseByClient);
            enet_host_flush(host_);
            enet_host_destroy(host_);
            host_ = nullptr;
        }
    }
    bool ok() const { return host_ != nullptr; }

    std::atomic<int> targetRooms{0};
    std::atomic<bool> streaming{false};
    std::atomic<bool> measuring{false};
    std::atomic<int> ready{0}; // rooms whose players all stream
    std::atomic<bool> reported{false};
    Window result;

private:
    void Run() {
        AvoidCore(serverCore_);
        // Not real-time by default: a spinning real-time thread holds off the kernel's own
        // network work on its core.
        if (getenv("BENCH_ROOM_RT_LOAD")) RealTime();
        bool wasMeasuring = false;
        while (!stop_) {
            while (rooms_ < targetRooms) AddRoom();
            bool m = measuring;
            if (m && !wasMeasuring) {
                window_ = Window{};
                host_->totalSentData = host_->totalReceivedData = 0;
                host_->totalSentPackets = host_->totalReceivedPackets = 0;
            }
            if (!m && wasMeasuring) {
                window_.bytesUp = host_->totalSentData;
                window_.bytesDown = host_->totalReceivedData;
                window_.packetsUp = host_->totalSentPackets;
                window_.packetsDown = host_->totalReceivedPackets;
                result = std::move(window_);
                window_ = Window{};
                reported = true;
            }
            wasMeasuring = m;
            measuringNow_ = m;
            // Waits for traffic while no sample is due soon and spins just before one is, so
            // samples leave on time and a waking thread's delay does not count as relay latency.
            double nextDue = Service();
            enet_uint32 condition = ENET_SOCKET_WAIT_RECEIVE;
            if (nextDue - Seconds() > 0.0012) enet_socket_wait(host_->socket, &condition, 1);
        }
    }

    void AddRoom() {
        for (int seat = 0; seat < kPlayersPerRoom; ++seat) {
            Player p;
            p.room = rooms_;
            p.seat = seat;
            p.phase = std::uniform_real_distribution<float>(0, 6.2831853f)(rng_);
            if (leaveASeat_ && rooms_ == 0 && seat == kPlayersPerRoom - 1) {
                p.absent = true;
                p.stage = Player::Streaming;
                players_.push_back(p);
                continue;
            }
            p.peer = enet_host_connect(host_, &address_, proto::kChannelCount, 0);
            if (!p.peer) return;
            enet_peer_timeout(p.peer, 0, 15000, 15000);
            p.peer->data = reinterpret_cast<void*>(players_.size() + 1);
            players_.push_back(p);
        }
        ++rooms_;
    }

    template <class M>
    void Post(ENetPeer* peer, const M& m, uint8_t channel, bool reliable) {
        auto bytes = proto::Encode(proto::ClientMessage(m));
        ENetPacket* packet = enet_packet_create(bytes.data(), bytes.size(), reliable ? ENET_PACKET_FLAG_RELIABLE : 0);
        if (enet_peer_send(peer, channel, packet) != 0) enet_packet_destroy(packet);
    }

    void OnMessage(Player& p, proto::ServerMessage& m) {
        if (std::holds_alternative<proto::Welcome>(m)) {
            p.stage = Player::Greeted;
        } else if (auto* j = std::get_if<proto::Joined>(&m)) {
            p.viewId = j->viewIdStart;
            Post(p.peer, proto::Instantiate{"Jet", {p.viewId}, {0, 100, 0}, {0, 0, 0, 1}, 0}, proto::kChannelReliable,
                 true);
            p.stage = Player::Streaming;
            p.nextSend = Seconds() + p.phase / 6.2831853 / kSendRate;
        } else if (std::holds_alternative<proto::OperationFailed>(m)) {
            p.stage = Player::Greeted; // the creator was not in yet: ask again
        } else if (auto* s = std::get_if<proto::Stream>(&m)) {
            uint32_t now = NowMicros();
            if (measuringNow_) {
                auto& into = index_ == 0 && p.room == 0 ? window_.firstRoomLatencies : window_.latencies;
                for (auto& e : s->entries)
                    if (e.time != kFloodMark) into.push_back(now - e.time);
                window_.samplesReceived += s->entries.size();
            }
            // As the game's clients do: the first round after this player's own sample, when it
            // comes within half an interval of it, sets the next one an interval after the round.
            // A real client reads its datagram as it comes; here one thread reads for many, a
            // pass over all of them later for some. The first of a room's players to read the
            // round stands for when it came.
            double arrival = Seconds();
            if (roundArrival_.size() <= static_cast<size_t>(p.room)) roundArrival_.resize(p.room + 1, -1);
            double& came = roundArrival_[p.room];
            if (arrival - came > 0.01) came = arrival;
            if (paced_ && !p.roundSinceSend) {
                p.roundSinceSend = true;
                if (came - p.lastSent < 0.5 / kSendRate) p.nextSend = came + 1.0 / kSendRate;
            }
        }
    }

    // The creator makes the room; the others join it once it exists.
    void Advance(Player& p, double now, double& nextDue) {
        if (p.stage == Player::Greeted) {
            Player& creator = players_[static_cast<size_t>(p.room) * kPlayersPerRoom];
            proto::WireProps key{{"bench", proto::WireValue(static_cast<int32_t>(index_ * 100000 + p.room))}};
            if (p.seat == 0) {
                Post(p.peer, proto::CreateRoom{"", kPlayersPerRoom, true, true, key, {"bench"}, "bench", {}},
                     proto::kChannelReliable, true);
                p.stage = Player::Joining;
            } else if (creator.stage == Player::Streaming) {
                Post(p.peer, proto::JoinRandom{key, 0, "bench", {}}, proto::kChannelReliable, true);
                p.stage = Player::Joining;
            }
        } else if (p.stage == Player::Streaming && streaming) {
            // A sample due within the next 0.3 ms leaves now: the players of a room fall due
            // within microseconds of each other, and one pass over many players takes longer.
            if (now + 0.0003 >= p.nextSend) {
                p.nextSend += 1.0 / kSendRate;
                if (p.nextSend < now) p.nextSend = now + 1.0 / kSendRate;
                p.roundSinceSend = false;
                p.lastSent = now;
                float t = static_cast<float>(now) * 0.5f + p.phase;
                proto::StreamEntry e;
                e.viewId = p.viewId;
                e.time = NowMicros();
                e.position = {std::cos(t) * 500, 100 + p.seat * 10.f, std::sin(t) * 500};
                e.rotation = {0, std::sin(-t / 2), 0, std::cos(-t / 2)};
                e.velocity = {-std::sin(t) * 250, 0, std::cos(t) * 250};
                Post(p.peer, proto::Stream{{e}}, proto::kChannelStream, false);
                if (measuringNow_) {
                    ++window_.samplesSent;
                    window_.samplesExpected += kPlayersPerRoom - 1;
                }
            }
            nextDue = std::min(nextDue, p.nextSend);
        }
    }

    double Service() {
        ENetEvent ev;
        while (enet_host_service(host_, &ev, 0) > 0) {
            switch (ev.type) {
            case ENET_EVENT_TYPE_CONNECT:
                // ENet drops unreliable packets when round trips vary; the players here send
                // every sample, so a lost one is the server's doing.
                enet_peer_throttle_configure(ev.peer, ENET_PEER_PACKET_THROTTLE_INTERVAL, 0, 0);
                Post(ev.peer, proto::Hello{proto::kVersion, "bench", "3", "bench"}, proto::kChannelReliable, true);
                break;
            case ENET_EVENT_TYPE_RECEIVE: {
                proto::ServerMessage m;
                if (proto::Decode(std::span<const uint8_t>(ev.packet->data, ev.packet->dataLength), m))
                    OnMessage(players_[reinterpret_cast<size_t>(ev.peer->data) - 1], m);
                enet_packet_destroy(ev.packet);
                break;
            }
            default: break;
            }
        }
        double now = Seconds();
        double nextDue = now + 0.01;
        int streamingRooms = 0;
        for (size_t r = 0; r < static_cast<size_t>(rooms_); ++r) {
            bool all = true;
            for (int s = 0; s < kPlayersPerRoom; ++s) {
                Player& p = players_[r * kPlayersPerRoom + s];
                if (!p.absent) Advance(p, now, nextDue);
                all = all && p.stage == Player::Streaming;
            }
            streamingRooms += all;
        }
        ready = streamingRooms;
        enet_host_flush(host_);
        return nextDue;
    }

    int index_;
    bool paced_;
    bool leaveASeat_;
    int serverCore_;
    std::mt19937 rng_;
    ENetHost* host_ = nullptr;
    ENetAddress address_{};
    std::vector<Player> players_;
    int rooms_ = 0;
    std::thread thread_;
    std::atomic<bool> stop_{false};
    bool measuringNow_ = false;
    Window window_;
    std::vector<double> roundArrival_; // by room: when its last round came
};

// One member of the first room that sends transforms of its own aircraft as fast as it
// can, until the server disconnects it.
class Flooder {
public:
    // `rate`: messages a second, 0 as fast as it can.
    Flooder(uint16_t port, int serverCore, double rate) : rate_(rate) {
        thread_ = std::thread([this, port, serverCore] { Run(port, serverCore); });
    }
    ~Flooder() {
        stop_ = true;
        thread_.join();
    }
    std::atomic<bool> seated{false};
    std::atomic<bool> go{false};
    std::atomic<double> startedAt{-1};
    std::atomic<uint64_t> sent{0};
    std::atomic<double> cutAt{-1}; // when the server closed the connection

private:
    void Run(uint16_t port, int serverCore) {
        AvoidCore(serverCore);
        ENetHost* host = enet_host_create(nullptr, 1, proto::kChannelCount, 0, 0);
        ENetAddress a{};
        enet_address_set_host_ip(&a, "127.0.0.1");
        a.port = port;
        ENetPeer* peer = enet_host_connect(host, &a, proto::kChannelCount, 0);
        auto post = [&](const proto::ClientMessage& m, uint8_t channel, bool reliable) {
            auto bytes = proto::Encode(m);
            ENetPacket* p = enet_packet_create(bytes.data(), bytes.size(), reliable ? ENET_PACKET_FLAG_RELIABLE : 0);
            if (enet_peer_send(peer, channel, p) != 0) enet_packet_destroy(p);
        };
        int32_t view = 0;
        bool open = true;
        while (!stop_ && open) {
            ENetEvent ev;
            while (enet_host_service(host, &ev, 0) > 0) {
                if (ev.type == ENET_EVENT_TYPE_CONNECT) {
                    enet_peer_throttle_configure(peer, ENET_PEER_PACKET_THROTTLE_INTERVAL, 0, 0);
                    post(proto::Hello{proto::kVersion, "bench", "3", "flood"}, proto::kChannelReliable, true);
                    post(proto::JoinRandom{{{"bench", proto::WireValue(0)}}, 0, "flood", {}}, proto::kChannelReliable,
                         true);
                } else if (ev.type == ENET_EVENT_TYPE_RECEIVE) {
                    proto::ServerMessage m;
                    if (proto::Decode(std::span<const uint8_t>(ev.packet->data, ev.packet->dataLength), m))
                        if (auto* j = std::get_if<proto::Joined>(&m)) {
                            view = j->viewIdStart;
                            post(proto::Instantiate{"Jet", {view}, {0, 100, 0}, {0, 0, 0, 1}, 0},
                                 proto::kChannelReliable, true);
                            seated = true;
                        }
                    enet_packet_destroy(ev.packet);
                } else if (ev.type == ENET_EVENT_TYPE_DISCONNECT) {
                    cutAt = Seconds();
                    open = false;
                }
            }
            if (seated && go && open) {
                if (startedAt < 0) startedAt = Seconds();
                int batch = 200;
                if (rate_ > 0) batch = static_cast<int>((Seconds() - startedAt) * rate_ - static_cast<double>(sent));
                for (int i = 0; i < batch; ++i) {
                    // Marked, so that the players do not count the flood as relay latency.
                    proto::StreamEntry e{view, kFloodMark, {1, 2, 3}, {0, 0, 0, 1}, {0, 0, 0}};
                    post(proto::Stream{{e}}, proto::kChannelStream, false);
                }
                sent += static_cast<uint64_t>(std::max(batch, 0));
            }
            enet_host_flush(host);
        }
        if (open) enet_peer_disconnect_now(peer, proto::kCloseByClient);
        enet_host_destroy(host);
    }
    double rate_;
    std::thread thread_;
    std::atomic<bool> stop_{false};
};

double Percentile(std::vector<uint32_t>& v, double q) {
    if (v.empty()) return 0;
    size_t i = std::min(v.size() - 1, static_cast<size_t>(q * static_cast<double>(v.size())));
    std::nth_element(v.begin(), v.begin() + static_cast<long>(i), v.end());
    return v[i] / 1000.0;
}

struct Step {
    int players = 0;
    double p50 = 0, p99 = 0, p999 = 0, loss = 0;
    double upBytes = 0, downBytes = 0, upPackets = 0, downPackets = 0, serverCpu = 0;
};

struct Options {
    int maxPlayers = 3400; // the server holds at most 3600 connections
    double seconds = 1.0; // each of the three windows of a step
    double limitMs = 2.0;
    int core = -1;
    int threads = 0;
    std::string mode = "both";
    int waitUs = 300; // the server's longest wait for a round
    std::string server = VELTRANE_ROOM_EXE;
};

// Steps the load up for one way of relaying; the capacity is the last step under the limit.
int Measure(const Options& o, bool atOnce, std::vector<Step>& steps) {
    const int serverCore = o.core >= 0 ? o.core : IdlestCore();
    // One load thread by default: on the machines measured, more load threads on loopback
    // gave worse latency figures than one, which keeps up with about 1,500 players.
    const int threads = o.threads > 0 ? o.threads : 1;
    uint16_t port = FreeUdpPort();
    ServerProcess server(o.server, serverCore, port, atOnce ? 0 : o.waitUs);
    if (!server.alive()) {
        std::printf("could not start %s\n", o.server.c_str());
        return -1;
    }
    std::vector<std::unique_ptr<LoadThread>> load;
    const size_t perThread = static_cast<size_t>(o.maxPlayers / threads + kPlayersPerRoom * 2);
    for (int t = 0; t < threads; ++t) {
        load.push_back(std::make_unique<LoadThread>(t, port, !atOnce, serverCore));
        load.back()->Start(perThread);
        if (!load.back()->ok()) return -1;
    }
    std::printf("\n%s (server on core %d, %d load threads): %s\n", atOnce ? "at once" : "rounds", serverCore, threads,
                atOnce ? "every sample relayed on arrival, players on their own phase"
                       : "one datagram a peer per round, players paced by the rounds");
    std::printf("%7s %8s %8s %9s %7s %9s %10s %9s %10s %7s\n", "players", "p50 ms", "p99 ms", "p99.9 ms", "lost",
                "up B/s", "down B/s", "up pkt/s", "down pkt/s", "server");
    int capacity = 0;
    int over = 0; // steps in a row over the limit
    int totalRooms = 0;
    const double started = Seconds();
    for (int rooms = 1; rooms * kPlayersPerRoom <= o.maxPlayers;
         rooms = rooms < 64 ? rooms * 2 : rooms + std::max(16, rooms / 4)) {
        if (Seconds() - started > 150) {
            std::printf("(time budget spent)\n");
            break;
        }
        // Rooms go round-robin to the load threads.
        for (int r = totalRooms; r < rooms; ++r) load[static_cast<size_t>(r % threads)]->targetRooms++;
        totalRooms = rooms;
        double deadline = Seconds() + 30;
        auto seated = [&] {
            int n = 0;
            for (auto& l : load) n += l->ready;
            return n;
        };
        for (auto& l : load) l->streaming = true;
        while (seated() < rooms && Seconds() < deadline) std::this_thread::sleep_for(std::chrono::milliseconds(20));
        if (seated() < rooms) {
            std::printf("could not seat %d rooms (%d seated)\n", rooms, seated());
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1000)); // warm up
        // Three windows; the figures are the median window's, so that one stall of the
        // machine (a shared one) does not decide a step.
        Step s;
        s.players = rooms * kPlayersPerRoom;
        std::vector<double> p50s, p99s, p999s;
        Window all;
        double cpuSeconds = 0, totalSeconds = 0;
        for (int window = 0; window < 3; ++window) {
            double cpu0 = ProcessCpuSeconds(server.pid()), t0 = Seconds();
            for (auto& l : load) {
                l->reported = false;
                l->measuring = true;
            }
            std::this_thread::sleep_for(std::chrono::duration<double>(o.seconds));
            for (auto& l : load) l->measuring = false;
            double seconds = Seconds() - t0;
            while (!std::all_of(load.begin(), load.end(), [](auto& l) { return l->reported.load(); }))
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            cpuSeconds += ProcessCpuSeconds(server.pid()) - cpu0;
            totalSeconds += seconds;
            std::vector<uint32_t> latencies;
            for (auto& l : load) {
                Window& w = l->result;
                latencies.insert(latencies.end(), w.latencies.begin(), w.latencies.end());
                latencies.insert(latencies.end(), w.firstRoomLatencies.begin(), w.firstRoomLatencies.end());
                all.bytesUp += w.bytesUp;
                all.bytesDown += w.bytesDown;
                all.packetsUp += w.packetsUp;
                all.packetsDown += w.packetsDown;
                all.samplesSent += w.samplesSent;
                all.samplesExpected += w.samplesExpected;
                all.samplesReceived += w.samplesReceived;
            }
            p50s.push_back(Percentile(latencies, 0.5));
            p99s.push_back(Percentile(latencies, 0.99));
            p999s.push_back(Percentile(latencies, 0.999));
        }
        auto median = [](std::vector<double> v) {
            std::sort(v.begin(), v.end());
            return v[v.size() / 2];
        };
        double perPlayer = 1.0 / s.players / totalSeconds;
        s.p50 = median(p50s);
        s.p99 = median(p99s);
        s.p999 = median(p999s);
        s.loss = all.samplesExpected ? std::max(0.0, 1.0 - double(all.samplesReceived) / all.samplesExpected) : 0;
        s.upBytes = all.bytesUp * perPlayer;
        s.downBytes = all.bytesDown * perPlayer;
        s.upPackets = all.packetsUp * perPlayer;
        s.downPackets = all.packetsDown * perPlayer;
        s.serverCpu = cpuSeconds / totalSeconds;
        steps.push_back(s);
        std::printf("%7d %8.3f %8.3f %9.3f %6.1f%% %9.0f %10.0f %9.1f %10.1f %6.0f%%\n", s.players, s.p50, s.p99, s.p999,
                    s.loss * 100, s.upBytes, s.downBytes, s.upPackets, s.downPackets, s.serverCpu * 100);
        std::fflush(stdout);
        // One step over the limit between steps under it is the machine's doing (a shared
        // machine stalls now and then); two in a row end the run.
        if (s.p99 > o.limitMs) {
            if (++over >= 2) break;
            continue;
        }
        over = 0;
        capacity = s.players;
    }
    for (auto& l : load) l->Stop();
    return capacity;
}

// A flood by one member of the first room while `rooms` rooms stream: the relay latency
// in its own room and in the others.
void Flood(const Options& o, int rooms, double rate) {
    const int serverCore = o.core >= 0 ? o.core : IdlestCore();
    const int threads = o.threads > 0 ? o.threads : 1;
    uint16_t port = FreeUdpPort();
    ServerProcess server(o.server, serverCore, port, o.waitUs);
    std::vector<std::unique_ptr<LoadThread>> load;
    for (int t = 0; t < threads; ++t) {
        load.push_back(std::make_unique<LoadThread>(t, port, true, serverCore, t == 0));
        load.back()->Start(static_cast<size_t>(rooms / threads + 2) * kPlayersPerRoom);
        load.back()->streaming = true;
    }
    for (int r = 0; r < rooms; ++r) load[static_cast<size_t>(r % threads)]->targetRooms++;
    auto seated = [&] {
        int n = 0;
        for (auto& l : load) n += l->ready;
        return n;
    };
    double deadline = Seconds() + 30;
    while (seated() < rooms && Seconds() < deadline) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    if (rate > 0)
        std::printf("\nflood: one member of a room sends %.0f transforms a second (10 times its allowance), %d rooms "
                    "streaming\n", rate, rooms);
    else
        std::printf("\nflood: one member of a room sends transforms as fast as it can, %d rooms streaming\n", rooms);
    if (seated() < rooms) {
        std::printf("could not seat %d rooms\n", rooms);
        return;
    }
    Flooder flooder(port, serverCore, rate);
    while (!flooder.seated && Seconds() < deadline) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    std::this_thread::sleep_for(std::chrono::milliseconds(1000)); // the rooms settle
    // One window from just before the flood until a second after the server cut it off.
    double rss0 = ProcessRssMb(server.pid());
    double cpu0 = ProcessCpuSeconds(server.pid()), t0 = Seconds();
    for (auto& l : load) {
        l->reported = false;
        l->measuring = true;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    flooder.go = getenv("BENCH_ROOM_NO_FLOOD") == nullptr;
    while (flooder.cutAt < 0 && Seconds() < t0 + 12) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    std::this_thread::sleep_for(std::chrono::milliseconds(1000));
    for (auto& l : load) l->measuring = false;
    while (!std::all_of(load.begin(), load.end(), [](auto& l) { return l->reported.load(); }))
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    double seconds = Seconds() - t0;
    double cpu = (ProcessCpuSeconds(server.pid()) - cpu0) / seconds;
    std::vector<uint32_t> own = load[0]->result.firstRoomLatencies, others;
    for (auto& l : load) others.insert(others.end(), l->result.latencies.begin(), l->result.latencies.end());
    double floodSeconds = (flooder.cutAt >= 0 ? flooder.cutAt.load() : Seconds()) - flooder.startedAt;
    double offered = flooder.sent / std::max(1e-3, floodSeconds);
    std::printf("  offered %.0f messages/s (%.1f MB/s) for %.3f s; the server used %.0f%% of its core over %.1f s\n",
                offered, offered * 36 / 1e6, floodSeconds, cpu * 100, seconds);
    std::printf("  its own room:    p50 %.3f ms  p99 %.3f ms  p99.9 %.3f ms\n", Percentile(own, 0.5),
                Percentile(own, 0.99), Percentile(own, 0.999));
    std::printf("  the other rooms: p50 %.3f ms  p99 %.3f ms  p99.9 %.3f ms\n", Percentile(others, 0.5),
                Percentile(others, 0.99), Percentile(others, 0.999));
    std::printf("  server memory: %.0f MB before, %.0f MB after\n", rss0, ProcessRssMb(server.pid()));
    if (flooder.cutAt >= 0) std::printf("  the server disconnected the flooder after %.3f s\n", floodSeconds);
    else std::printf("  the flooder was still connected after 12 s\n");
    for (auto& l : load) l->Stop();
}

} // namespace

int main(int argc, char** argv) {
    Options o;
    for (int i = 1; i + 1 < argc; i += 2) {
        std::string a = argv[i];
        const char* v = argv[i + 1];
        if (a == "--max-players") o.maxPlayers = std::clamp(std::atoi(v), kPlayersPerRoom, 3400);
        else if (a == "--seconds") o.seconds = std::max(0.5, std::atof(v));
        else if (a == "--limit-ms") o.limitMs = std::atof(v);
        else if (a == "--core") o.core = std::atoi(v);
        else if (a == "--threads") o.threads = std::atoi(v);
        else if (a == "--mode") o.mode = v;
        else if (a == "--stream-wait-us") o.waitUs = std::atoi(v);
        else if (a == "--server") o.server = v;
        else {
            std::fprintf(stderr, "unknown option %s\n", a.c_str());
            return 2;
        }
    }
    if (enet_initialize() != 0) return 1;
    std::printf("room server on loopback, pinned to one core: %d players a room, each streaming its aircraft at %.0f Hz\n"
                "(bytes are UDP payload, ENet headers included; packets are datagrams; per player per second)\n",
                kPlayersPerRoom, kSendRate);
    std::vector<Step> rounds, atOnce;
    int capRounds = -1, capAtOnce = -1;
    if (o.mode == "both" || o.mode == "at-once") capAtOnce = Measure(o, true, atOnce);
    if (o.mode == "both" || o.mode == "rounds") capRounds = Measure(o, false, rounds);
    if (o.mode == "both" || o.mode == "flood") {
        Flood(o, 32, 0);
        Flood(o, 32, 1200);
    }

    std::printf("\nbefore (protocol 1, the previous benchmark run once on the development machine):\n");
    for (auto& b : kBefore)
        std::printf("  %-11s p50 %.2f ms  p99 %.2f ms  up %.0f B/s  down %.0f B/s  down %.0f pkt/s\n", b.what, b.p50,
                    b.p99, b.upBytes, b.downBytes, b.downPackets);
    std::printf("  players per core at 20 Hz with p99 under 2 ms: about %d on a quiet machine (64 on that one)\n",
                kBeforePlayersPerCore);
    std::printf("now:\n");
    if (capAtOnce >= 0)
        std::printf("  at once: %d players per core at 20 Hz with p99 under %.1f ms\n", capAtOnce, o.limitMs);
    if (capRounds >= 0) {
        std::printf("  rounds:  %d players per core at 20 Hz with p99 under %.1f ms%s\n", capRounds, o.limitMs,
                    capRounds >= o.maxPlayers - kPlayersPerRoom ? " (the most this run tried)" : "");
        if (capAtOnce > 0) std::printf("  rounds / at once: %.2fx\n", double(capRounds) / capAtOnce);
        // The server's own time, which the load on the machine does not blur: its share of
        // the core per 100 players, both ways at the largest step both held under the limit.
        int common = 0;
        for (auto& x : atOnce)
            for (auto& y : rounds)
                if (x.players == y.players && x.players <= std::min(capAtOnce, capRounds))
                    common = std::max(common, x.players);
        auto share = [common](const std::vector<Step>& steps) {
            for (auto& st : steps)
                if (st.players == common) return st.serverCpu * 100 / common * 100;
            return 0.0;
        };
        double a = share(atOnce), r = share(rounds);
        if (a > 0 && r > 0)
            std::printf("  server core per 100 players at %d players: at once %.1f%%, rounds %.1f%% (%.1fx less); at "
                        "80%% of its core a server in rounds would hold about %.0f players\n",
                        common, a, r, a / r, 80 / r * 100);
        if (!rounds.empty()) {
            const Step& full = rounds.front();
            std::printf("  a full room (8 players): up %.0f B/s, down %.0f B/s, %.1f datagrams down a second\n",
                        full.upBytes, full.downBytes, full.downPackets);
        }
    }
    return 0;
}
