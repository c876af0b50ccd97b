#pragma once
// The notice tests' world: a board and a HUD with both presenters, built from scene text,
// at a frame time of 10 ms so the times in the tests fall on frames.
#include <string>

#include "awareness/NoticeBoard.h"
#include "platform/core/Scene.h"
#include "platform/core/Time.h"
#include "platform/ui/Graphics.h"
#include "support/TestWorld.h"

namespace vel {

struct NoticeWorld : TestWorld {
    static constexpr float kDt = 0.01f;
    explicit NoticeWorld(const std::string& extraEntities = "", bool withBoard = true) : TestWorld({.dt = kDt}) {
        std::string text = std::string(R"({"entities": [)") +
                           (withBoard ? R"({"name": "Board", "components": [{"type": "SimpleNoticeBoard"}]},)" : "") +
                           R"({"name": "HUD", "components": [
                 {"type": "NoticeBoardFacade", "mainNoticeTypewriter": "HUD/Main", "subNoticeFlasher": "HUD/Sub"}],
               "children": [
                 {"name": "Main", "components": [{"type": "Text"}, {"type": "TypeWriterEffect", "charDelay": 0.05}]},
                 {"name": "Sub", "components": [{"type": "Text"}, {"type": "SubNoticeFlasher"}]}]})" +
                           (extraEntities.empty() ? "" : ", " + extraEntities) + "]}";
        scene = engine.scenes().LoadSceneText("Notices", text, LoadSceneMode::Additive);
        Frame();
    }
    SimpleNoticeBoard* board() const { return SimpleNoticeBoard::instance(); }
    std::string Main() const { return Shown("HUD/Main"); }
    std::string Sub() const { return Shown("HUD/Sub"); }
    std::string Shown(const char* path) const {
        Entity* e = scene ? scene->FindPath(path) : nullptr;
        Text* t = e ? e->GetComponent<Text>() : nullptr;
        return t ? t->text : "<no text>";
    }
    // Frames until the game time of the last one is `t` seconds.
    void RunTo(double t) {
        while (Time::time() + 1e-6 < t) Frame();
    }
    Scene* scene = nullptr;
};

} // namespace vel
