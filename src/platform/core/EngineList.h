#pragma once
// Enabled components of one kind, kept per engine. A process may run several engines (tests,
// the demos, several players in one process), and each engine's renderer, UI and event system
// must see only its own cameras, lights, renderers and canvases.
#include <algorithm>
#include <deque>
#include <vector>

#include "platform/core/Engine.h"

namespace vel {

template <class T>
class EngineList {
public:
    // Into the current engine's list (at enable), once.
    static void Add(T* item) {
        auto& v = ListOf(Engine::Current());
        if (std::find(v.begin(), v.end(), item) == v.end()) v.push_back(item);
    }
    // Out of whichever engine's list holds it (at disable, whatever engine is current then).
    static void Remove(T* item) {
        for (auto& entry : Lists()) std::erase(entry.items, item);
    }
    // The current engine's items, in the order they were enabled.
    static std::vector<T*>& Current() { return ListOf(Engine::Current()); }

private:
    struct Entry {
        const Engine* engine;
        std::vector<T*> items;
    };
    // A deque, so a list handed out stays valid when another engine's list is made.
    static std::deque<Entry>& Lists() {
        static std::deque<Entry> lists;
        return lists;
    }
    static std::vector<T*>& ListOf(const Engine* engine) {
        for (auto& entry : Lists())
            if (entry.engine == engine) return entry.items;
        Lists().push_back(Entry{engine, {}});
        return Lists().back().items;
    }
};

} // namespace vel
