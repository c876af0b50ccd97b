#pragma once
// Child processes and a private X server (Xvfb) for the benchmarks that run games in a window.
#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace bench {

inline void Sleep(double s) { std::this_thread::sleep_for(std::chrono::duration<double>(s)); }

// "0-3", "0,2,4" or "0-1,4" as CPU numbers.
inline std::vector<int> ParseCores(const std::string& text) {
    std::vector<int> out;
    std::stringstream ss(text);
    std::string part;
    while (std::getline(ss, part, ',')) {
        auto dash = part.find('-');
        int a = std::atoi(part.substr(0, dash).c_str());
        int b = dash == std::string::npos ? a : std::atoi(part.substr(dash + 1).c_str());
        for (int c = a; c <= b; ++c) out.push_back(c);
    }
    return out;
}

struct Child {
    pid_t pid = -1;
    bool exited = false;
    bool Alive() {
        if (pid <= 0 || exited) return false;
        if (waitpid(pid, nullptr, WNOHANG) == pid) exited = true;
        return !exited;
    }
};

struct SpawnOptions {
    std::map<std::string, std::string> env; // set on top of this process's environment
    std::vector<int> cores;                 // empty: any
    std::string dir;                        // working folder; empty: this one
    std::string log;                        // standard output and error; empty: discarded
    int stdoutFd = -1;                      // standard output to this descriptor instead
};

// Starts argv[0] (a path) in a process group of its own.
inline Child Spawn(const std::vector<std::string>& argv, const SpawnOptions& o = {}) {
    Child c;
    c.pid = fork();
    if (c.pid != 0) return c;
    setpgid(0, 0);
    if (!o.cores.empty()) {
        cpu_set_t set;
        CPU_ZERO(&set);
        for (int core : o.cores) CPU_SET(core, &set);
        sched_setaffinity(0, sizeof set, &set);
    }
    for (auto& [k, v] : o.env) setenv(k.c_str(), v.c_str(), 1);
    if (!o.dir.empty() && chdir(o.dir.c_str()) != 0) _exit(127);
    int fd = open(o.log.empty() ? "/dev/null" : o.log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd >= 0) {
        dup2(o.stdoutFd >= 0 ? o.stdoutFd : fd, 1);
        dup2(fd, 2);
        close(fd);
    }
    std::vector<char*> args;
    for (auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    execv(args[0], args.data());
    _exit(127);
}

// Ends the child's process group: politely first, then for good.
inline void Stop(Child& c) {
    if (c.pid <= 0) return;
    if (c.exited) {
        ::kill(-c.pid, SIGKILL); // what it left running in its group
        c.pid = -1;
        return;
    }
    ::kill(-c.pid, SIGTERM);
    for (int i = 0; i < 40; ++i) {
        if (waitpid(c.pid, nullptr, WNOHANG) == c.pid) {
            c.pid = -1;
            return;
        }
        Sleep(0.05);
    }
    ::kill(-c.pid, SIGKILL);
    waitpid(c.pid, nullptr, 0);
    c.pid = -1;
}

// A private Xvfb on the first free display number from :90.
struct XServer {
    Child process;
    std::string display;
    bool Start(int width, int height) {
        namespace fs = std::filesystem;
        for (int n = 90; n < 160; ++n) {
            std::string lock = "/tmp/.X" + std::to_string(n) + "-lock";
            std::string socket = "/tmp/.X11-unix/X" + std::to_string(n);
            if (fs::exists(lock) || fs::exists(socket)) continue;
            display = ":" + std::to_string(n);
            process = Spawn({"/usr/bin/Xvfb", display, "-screen", "0",
                             std::to_string(width) + "x" + std::to_string(height) + "x24", "-nolisten", "tcp"});
            for (int i = 0; i < 100; ++i) {
                if (fs::exists(socket)) {
                    Sleep(0.2);
                    return true;
                }
                if (!process.Alive()) break;
                Sleep(0.05);
            }
            Stop(process);
        }
        return false;
    }
    ~XServer() { Stop(process); }
};

} // namespace bench
