#pragma once
// The state-machine tests' world: scenes built from text around a script, and a probe
// component that conditions read and actions call.
#include <string>
#include <vector>

#include "platform/core/Event.h"
#include "platform/core/Scene.h"
#include "platform/fsm/StateMachine.h"
#include "support/TestWorld.h"

namespace vel {

// Fields to read and set, operations to call and an event to listen to.
class Probe : public Component {
    VEL_OBJECT(Probe, Component)
public:
    float height = 0;
    Vec3 attitude{0.f};
    bool flag = false;
    int total = 0;
    std::string label;
    BoundEvent<> pinged;

    int Add(int n) { return total += n; }
    void SetLabel(std::string s) { label = std::move(s); }
    void Ping() { pinged.Invoke(); }
};

struct FsmWorld : TestWorld {
    FsmWorld() : TestWorld({.contentRoots = {FSM_FIXTURES}}) {}

    // A scene "Test" with the machine on "Brain" running `script` (JSON text), the
    // entities given (JSON objects, comma-separated) beside it.
    Scene* Load(const std::string& script, const std::string& entities = "") {
        std::string text = R"({"entities": [{"name": "Brain", "components": [{"type": "StateMachine", "script": )" +
                           script + "}]}" + (entities.empty() ? "" : ", " + entities) + "]}";
        return engine.scenes().LoadSceneText("Test", text, LoadSceneMode::Additive);
    }
    StateMachine* Machine(const std::string& path = "Brain") {
        for (Scene* s : engine.scenes().LoadedScenes())
            if (Entity* e = s->FindPath(path)) return e->GetComponent<StateMachine>();
        return nullptr;
    }
    // Issues of the last load as "place: reason" lines.
    std::vector<std::string> Issues() const {
        std::vector<std::string> out;
        for (auto& i : const_cast<FsmWorld*>(this)->engine.scenes().lastIssues()) out.push_back(i.ToText());
        return out;
    }
};

} // namespace vel
