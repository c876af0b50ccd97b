#pragma once
// A windowless UI fixture: an engine, a screen size, a canvas scaled from 1920x1080 and an
// event system fed by hand.
#include <gtest/gtest.h>

#include "platform/core/Engine.h"
#include "platform/core/Scene.h"
#include "platform/render/Screen.h"
#include "platform/ui/Controls.h"
#include "platform/ui/UIModule.h"

namespace vel::test {

struct UIFixture : ::testing::Test {
    Engine engine;
    Entity* canvasEntity = nullptr;
    EventSystem* events = nullptr;

    void SetUp() override {
        engine.scenes().CreateScene("UI");
        Screen::SetSize(1920, 1080);
        canvasEntity = Entity::Create("Canvas");
        canvasEntity->AddComponent<RectTransform>();
        canvasEntity->AddComponent<Canvas>();
        canvasEntity->AddComponent<CanvasScaler>();
        events = Entity::Create("EventSystem")->AddComponent<EventSystem>();
    }

    // A child rectangle of `parent` (the canvas when null) at a fixed spot in reference pixels,
    // anchored at the lower left.
    RectTransform* Rect(const char* name, Vec2 pos, Vec2 size, Entity* parent = nullptr) {
        Entity* e = Entity::Create(name, parent ? parent : canvasEntity);
        auto* rt = e->AddComponent<RectTransform>();
        rt->anchorMin = rt->anchorMax = Vec2(0.f);
        rt->pivot = Vec2(0.f);
        rt->anchoredPosition = pos;
        rt->sizeDelta = size;
        return rt;
    }
    Image* ImageAt(const char* name, Vec2 pos, Vec2 size, Entity* parent = nullptr) {
        return Rect(name, pos, size, parent)->entity().AddComponent<Image>();
    }
    // A press and release at a point, one frame each, as the module would feed them.
    void Click(Vec2 p) {
        events->ProcessPointer(p, false);
        events->ProcessPointer(p, true);
        events->ProcessPointer(p, false);
    }
    void Frame() { engine.Frame(0.02f); }
};

} // namespace vel::test
