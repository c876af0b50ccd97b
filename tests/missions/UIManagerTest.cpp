// The screen plumbing: panels, modal windows, slides, fades and scene changes.
#include <gtest/gtest.h>

#include "FlowTestUtil.h"
#include "missions/UIManager.h"
#include "platform/ui/Controls.h"
#include "platform/ui/Graphics.h"
#include "platform/ui/RectTransform.h"

namespace vel {
namespace {

// Drives the UIManager of the loaded Core scene through panels, slides, modal windows, fades and
// scene loads, and judges it by the entities, log lines and scenes that result. A world is built
// per test, or per table row, so no state carries over from one to the next. Tests hang their own
// panels under the manager's canvas, call the manager, then step frames by hand, because its
// slides, fades and loads advance only as frames run. Fades and loads share one fading screen and
// one modal window holder, so the load tests also check that both are back at rest once the change
// is over.
struct UIWorld {
    FlowWorld w;
    UIManager* ui = nullptr;
    Entity* canvas = nullptr; // the manager's own canvas (sorting order 50)

    UIWorld() {
        EXPECT_NE(w.engine.scenes().LoadSceneNow("Core"), nullptr);
        ui = FindObjectOfType<UIManager>();
        EXPECT_NE(ui, nullptr);
        canvas = ui->entity().FindChild("UICanvas");
        w.Frames(1);
    }
    Entity* Panel(const std::string& name, Entity* parent, bool active = true) {
        Entity* e = Entity::Create(name, parent);
        auto* rt = e->AddComponent<RectTransform>();
        rt->sizeDelta = Vec2(400.f, 300.f);
        e->SetActive(active);
        return e;
    }
    // Looked up afresh on each call because a fade can recreate the screen object, which would
    // leave a kept pointer stale. The result is null when there is no screen, so check that before
    // reading the colour.
    Image* FadeImage() const { return ui->fadingScreenObj ? ui->fadingScreenObj->GetComponent<Image>() : nullptr; }
};

// The entity must have a RectTransform, since the component pointer is not checked; Panel adds one
// to whatever it creates.
float LocalX(Entity* e) { return e->GetComponent<RectTransform>()->localPosition().x; }

TEST(UIManagerPanels, ShowUIElementHidesSiblingsUnlessAdditive) {
    struct Case {
        bool additive, bringToFront;
        bool othersActive;
        // B starts as the middle one of three siblings, so index 1 means it kept its place and
        // index 2 means it was moved to the end, where it draws over the others.
        int index;
    } cases[] = {{false, false, false, 1}, {false, true, false, 2}, {true, false, true, 1}, {true, true, true, 2}};
    for (const Case& c : cases) {
        UIWorld u;
        Entity* parent = u.Panel("Panels", u.canvas);
        Entity* a = u.Panel("A", parent);
        // Starts inactive, so finding it active afterwards proves that ShowUIElement switched it
        // on.
        Entity* b = u.Panel("B", parent, false);
        Entity* d = u.Panel("C", parent);
        u.ui->ShowUIElement(b, c.additive, c.bringToFront);
        SCOPED_TRACE(testing::Message() << "additive " << c.additive << ", front " << c.bringToFront);
        EXPECT_TRUE(b->activeSelf());
        EXPECT_EQ(a->activeSelf(), c.othersActive);
        EXPECT_EQ(d->activeSelf(), c.othersActive);
        EXPECT_EQ(b->GetSiblingIndex(), c.index);
    }
}

TEST(UIManagerSlides, SlidingInActivatesFirstThenEasesToTheCentre) {
    UIWorld u;
    Entity* panel = u.Panel("Panel", u.canvas, false);
    // The slide owns only x: the odd y of 120 must survive it, while the z of 7 must come out as
    // 0.
    panel->GetComponent<RectTransform>()->SetLocalPosition(Vec3(0.f, 120.f, 7.f));
    u.ui->SlideIntoView(panel, +1, 0.5f);
    EXPECT_TRUE(panel->activeSelf());
    // Checked before any frame has run: the call itself places the panel at the right-hand start,
    // so it is never drawn at its old position.
    EXPECT_FLOAT_EQ(LocalX(panel), 1920.f);
    // The huge first step lets the first frame pass the shorter-than-before check, which has no
    // earlier step to compare with.
    float last = LocalX(panel), lastStep = 1e9f;
    // The loop stays within the slide on purpose: once the panel rests, x repeats and the strict
    // comparisons would fail.
    for (int i = 0; i < 29; ++i) {
        u.w.Frames(1);
        float x = LocalX(panel);
        EXPECT_LT(x, last) << "frame " << i;
        EXPECT_LT(last - x, lastStep) << "ease-out: every step is shorter than the one before";
        lastStep = last - x;
        last = x;
    }
    // Extra frames let the slide run out before the resting place is checked.
    u.w.Frames(10);
    EXPECT_NEAR(LocalX(panel), 0.f, 3.f);
    EXPECT_TRUE(panel->activeSelf());
    Vec3 p = panel->GetComponent<RectTransform>()->localPosition();
    EXPECT_FLOAT_EQ(p.y, 120.f);
    EXPECT_FLOAT_EQ(p.z, 0.f);
}

TEST(UIManagerSlides, SlidingOutDeactivatesOnlyAfterTheLastMove) {
    UIWorld u;
    Entity* panel = u.Panel("Panel", u.canvas);
    u.ui->SlideOutOfView(panel, -1, 0.5f);
    // Sample 0 is taken before any frame, so index i in both lists is the state after i frames.
    std::vector<float> xs{LocalX(panel)};
    std::vector<bool> active{panel->activeSelf()};
    for (int i = 0; i < 45; ++i) {
        u.w.Frames(1);
        xs.push_back(LocalX(panel));
        active.push_back(panel->activeSelf());
    }
    // Ends as the index of the last sample that differs from the one before it, that is, the frame
    // of the final movement.
    size_t lastMove = 0;
    for (size_t i = 1; i < xs.size(); ++i)
        if (xs[i] != xs[i - 1]) lastMove = i;
    // Rules out a panel that jumped or never moved, for which the checks below would prove little.
    ASSERT_GT(lastMove, 20u);
    // Guarantees a sample after the last move, so that reading active at lastMove + 1 stays in
    // range.
    ASSERT_LT(lastMove + 1, xs.size());
    EXPECT_NEAR(xs[lastMove], -1920.f, 5.f) << "the side comes from the sign of leftOrRight";
    for (size_t i = 0; i <= lastMove; ++i) EXPECT_TRUE(active[i]) << "frame " << i;
    // The panel must still be active in the frame that makes the final move and off in the very
    // next one; switching it off earlier would cut the slide short on screen.
    EXPECT_FALSE(active[lastMove + 1]);
}

TEST(UIManagerModal, SecondWindowSendsTheFirstHomeAsFirstChildInactive) {
    UIWorld u;
    Entity* holder = u.ui->modalWindowHolder.Get();
    Entity* home = u.Panel("Home", u.canvas);
    // Takes index 0 in Home, which puts First at index 1. Finding First at index 0 later shows
    // that it went back as first child and not to its old place.
    u.Panel("Before", home);
    Entity* first = u.Panel("First", home, false);
    Entity* close = u.Panel("Close", first);
    auto* closeButton = close->AddComponent<Button>();
    Entity* otherHome = u.Panel("OtherHome", u.canvas);
    Entity* second = u.Panel("Second", otherHome, false);

    u.ui->ShowModalWindow(first, nullptr, closeButton);
    EXPECT_TRUE(holder->activeSelf());
    EXPECT_EQ(first->parent(), holder);
    EXPECT_TRUE(first->activeSelf());
    EXPECT_TRUE(holder->GetComponent<Image>()->enabled()) << "no background of its own: the holder dims";
    EXPECT_EQ(holder->GetSiblingIndex(), static_cast<int>(u.canvas->children().size()) - 1) << "the holder draws on top";

    // Capturing starts after the first window is open, so the warning can come only from the
    // second call, which passes no button.
    LogCapture log;
    u.ui->ShowModalWindow(second, nullptr, nullptr);
    EXPECT_TRUE(log.Contains("Modal window does not have a designated 'Close' button", LogLevel::Warning));
    EXPECT_EQ(first->parent(), home);
    EXPECT_EQ(first->GetSiblingIndex(), 0);
    EXPECT_FALSE(first->activeSelf());
    EXPECT_EQ(second->parent(), holder);
    // Swapping windows must not leave the holder off: closing the first one happens inside the
    // call that shows the second.
    EXPECT_TRUE(holder->activeSelf());

    u.ui->CloseModalWindow();
    EXPECT_EQ(second->parent(), otherHome);
    EXPECT_FALSE(second->activeSelf());
    EXPECT_FALSE(holder->activeSelf());
    EXPECT_FALSE(holder->GetComponent<Image>()->enabled());

    // A second close, and a stale close button, find no open window and change nothing.
    u.ui->CloseModalWindow();
    closeButton->Press();
    EXPECT_EQ(second->parent(), otherHome);
    EXPECT_EQ(first->parent(), home);
    EXPECT_FALSE(holder->activeSelf());
}

TEST(UIManagerModal, CloseButtonClosesAndABackgroundReplacesTheDimming) {
    UIWorld u;
    Entity* holder = u.ui->modalWindowHolder.Get();
    Entity* home = u.Panel("Home", u.canvas);
    Entity* window = u.Panel("Window", home, false);
    Entity* bg = u.Panel("Backdrop", u.canvas, false);
    auto* closeButton = u.Panel("Close", window)->AddComponent<Button>();

    u.ui->ShowModalWindow(window, bg, closeButton);
    EXPECT_EQ(bg->parent(), holder);
    EXPECT_TRUE(bg->activeSelf());
    EXPECT_FALSE(holder->GetComponent<Image>()->enabled());
    // An assertion rather than an expectation, because the next line indexes child 1. Later
    // siblings draw over earlier ones, so the window has to follow its background.
    ASSERT_EQ(holder->children().size(), 2u);
    EXPECT_EQ(holder->children()[1].get(), window) << "the window goes in after its background";
    // Presses the button instead of calling CloseModalWindow, which tests the listener that
    // ShowModalWindow attached.
    closeButton->Press();
    EXPECT_FALSE(holder->activeSelf());
}

TEST(UIManagerModal, WindowWithoutAParentIsDestroyedOnClose) {
    UIWorld u;
    Entity* loose = Entity::Create("Loose");
    loose->AddComponent<RectTransform>();
    // The Ref turns false when the entity is destroyed; the raw pointer could not be tested after
    // that.
    Ref<Entity> ref(loose);
    u.ui->ShowModalWindow(loose, nullptr, nullptr);
    // An empty original parent is what marks the window as having no home to return to.
    EXPECT_FALSE(u.ui->modalElementOriginalParent);
    u.ui->CloseModalWindow();
    EXPECT_FALSE(ref);
}

TEST(UIManagerFade, FadesOnTheTopCanvasAndRecreatesAMissingScreen) {
    UIWorld u;
    // Brings in a second canvas, so the fade has to choose between sorting orders 50 and 0.
    ASSERT_NE(u.w.engine.scenes().LoadSceneNow("MainMenu", LoadSceneMode::Additive), nullptr);
    ASSERT_TRUE(u.ui->fadingScreenObj);
    EXPECT_EQ(u.ui->fadingScreenObj->Name(), "FadingScreen");
    EXPECT_EQ(u.ui->fadingScreenObj->parent(), &u.ui->entity());

    // Zero: nothing happens at all.
    u.ui->StartRoutine(u.ui->ScreenFade(0.f));
    EXPECT_EQ(u.ui->fadingScreenObj->parent(), &u.ui->entity());

    // Removes the screen and lets a frame pass, so the next fade has to build a new one before it
    // can start.
    Destroy(u.ui->fadingScreenObj.Get());
    u.w.Frames(1);
    EXPECT_FALSE(u.ui->fadingScreenObj);
    // A negative duration fades towards opaque, as the rising alpha below shows, and its size
    // gives the length. The checks that follow run without a frame in between, so the routine must
    // do its setup as soon as it is started.
    u.ui->StartRoutine(u.ui->ScreenFade(-0.25f));
    ASSERT_TRUE(u.ui->fadingScreenObj);
    EXPECT_EQ(u.ui->fadingScreenObj->Name(), "FadingScreen");
    EXPECT_EQ(u.ui->fadingScreenObj->parent(), u.canvas) << "sorting order 50 beats the menu's 0";
    auto* rt = u.ui->fadingScreenObj->GetComponent<RectTransform>();
    // Anchors from 0 to 1 with a zero sizeDelta stretch the image over its whole parent, whatever
    // the canvas size.
    EXPECT_EQ(rt->anchorMin, Vec2(0.f));
    EXPECT_EQ(rt->anchorMax, Vec2(1.f));
    EXPECT_EQ(rt->sizeDelta, Vec2(0.f));
    Image* image = u.FadeImage();
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(Vec3(image->color), Vec3(0.f));
    float last = image->color.a;
    int frames = 0;
    // The limit of 100 frames turns a fade that never finishes into a failed check instead of a
    // hang.
    while (image->color.a < 1.f && frames < 100) {
        u.w.Frames(1);
        ++frames;
        EXPECT_GE(image->color.a, last);
        last = image->color.a;
    }
    EXPECT_FLOAT_EQ(image->color.a, 1.f);
    EXPECT_NEAR(frames * u.w.frameTime(), 0.25f, 2 * u.w.frameTime()) << "a fade lasts |duration| seconds";
}

struct LoadTrace {
    // Pairs a bar value with the scenes that were loaded at the moment it was set, so the values
    // can be sorted into load phases afterwards.
    struct Sample {
        float value;
        bool mission, script;
    };
    std::vector<Sample> bar;
};

TEST(UIManagerLoad, MissionLoadFadesShowsTheLoadingScreenAndSplitsTheBar) {
    UIWorld u;
    ASSERT_NE(u.w.engine.scenes().LoadSceneNow("MainMenu", LoadSceneMode::Additive), nullptr);
    LoadTrace trace;
    u.ui->loadingBar->onValueChanged.AddListener([&](float v) {
        trace.bar.push_back({v, u.w.Loaded("Alpha"), u.w.Loaded("Alpha_stagehand")});
    });
    // Set to true first, so that finding it false after the call proves LoadScene switched it off.
    u.w.net.automaticallySyncScene = true;
    u.ui->LoadScene("Alpha", true, LoadSceneMode::Single, 1.f, 0.5f, true, false);
    EXPECT_FALSE(u.w.net.automaticallySyncScene);

    int fadeFrames = 0;
    // The predicate doubles as the frame counter and also counts the call that finds the loading
    // screen up; the two-frame tolerance below absorbs that.
    ASSERT_TRUE(u.w.RunUntil([&] {
        ++fadeFrames;
        if (!u.ui->loadingScreen->activeInHierarchy()) {
            EXPECT_EQ(u.ui->fadingScreenObj->parent(), u.canvas);
            return false;
        }
        return true;
    }));
    EXPECT_NEAR(fadeFrames * u.w.frameTime(), 0.5f, 2 * u.w.frameTime());
    // The loading screen is shown as a modal window, so it sits in the holder for now and has to
    // be back on the canvas at the end.
    EXPECT_EQ(u.ui->loadingScreen->parent(), u.ui->modalWindowHolder.Get());
    EXPECT_EQ(u.ui->fadingScreenObj->parent(), &u.ui->entity()) << "out of every canvas while loading";

    ASSERT_TRUE(u.w.RunUntil([&] { return u.w.Loaded("Alpha_stagehand"); }));
    // Leaves time after the last load for the fade back and for the holder to close, since the
    // checks at the end describe the resting state.
    u.w.Frames(75);

    // Both flags need a value strictly inside their half, so a bar that only ever showed 0.5 would
    // fail.
    bool lowFirst = false, highSecond = false;
    for (auto& s : trace.bar) {
        if (!s.mission) {
            EXPECT_LE(s.value, 0.5f);
            lowFirst |= s.value < 0.5f;
        } else {
            // Nothing may move the bar once the script scene counts as loaded.
            EXPECT_FALSE(s.script);
            EXPECT_GE(s.value, 0.5f);
            highSecond |= s.value > 0.5f;
        }
    }
    EXPECT_TRUE(lowFirst);
    EXPECT_TRUE(highSecond);

    EXPECT_FALSE(u.w.Loaded("MainMenu"));
    EXPECT_EQ(u.w.engine.scenes().GetActiveScene()->name(), "Alpha");
    EXPECT_FALSE(u.ui->modalWindowHolder->activeSelf());
    EXPECT_EQ(u.ui->loadingScreen->parent(), u.canvas);
    EXPECT_FALSE(u.ui->loadingScreen->activeSelf());
    ASSERT_TRUE(u.ui->fadingScreenObj);
    EXPECT_EQ(u.ui->fadingScreenObj->parent(), &u.ui->entity());
    EXPECT_FLOAT_EQ(u.FadeImage()->color.a, 0.f);
}

TEST(UIManagerLoad, TheLoadingScreenStaysUpLongEnoughToReadItsHint) {
    struct Case {
        const char* what;
        const char* hint; // null: the loading screen has none
        float seconds;    // at least this long on screen: 1 s to find the hint, 0.3 s a word
    };
    // Tags are not words: Throttle, up, with, Left, Shift, pull, up, with and S make nine, so 1 +
    // 9 × 0.3 = 3.7 s, and "Hold on" gives 1 + 2 × 0.3 = 1.6 s. Text without words gets 0, not the
    // 1 s for finding the hint.
    const Case cases[] = {
        {"no hint", nullptr, 0.f},
        {"an empty hint", "", 0.f},
        {"nine words in colour markup",
         "Throttle up with <color=#E8A24A>Left Shift</color>, pull up with <color=#E8A24A>S</color>", 3.7f},
        {"two words", "Hold on", 1.6f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_FLOAT_EQ(UIManager::ReadingTime(c.hint ? c.hint : ""), c.seconds);
        UIWorld u;
        if (c.hint) {
            Entity* hint = Entity::Create("Hint", u.ui->loadingScreen.Get());
            hint->AddComponent<RectTransform>();
            u.ui->loadingHint = hint->AddComponent<Text>();
            u.ui->loadingHint->text = c.hint;
        }
        // Zero fade times leave only the loads and the hint to decide how long the screen stays
        // up.
        u.ui->LoadScene("Alpha", true, LoadSceneMode::Single, 0.f, 0.f, true, false);
        EXPECT_TRUE(u.ui->IsChangingScene());
        int up = 0;
        bool loaded = false;
        for (int i = 0; i < 600; ++i) {
            u.w.Frames(1);
            // Latched, because the loop may end only when the screen is down after the load; the
            // screen being down before it first appears must not stop the count.
            loaded |= u.w.Loaded("Alpha_stagehand");
            if (u.ui->loadingScreen->activeInHierarchy()) ++up;
            else if (loaded) break;
        }
        ASSERT_TRUE(loaded);
        const float shown = up * FlowWorld::dt;
        // One frame of slack for rounding to whole frames. The upper bound has a floor of 0.25 s,
        // so cases with no reading time still have room for the loads themselves.
        EXPECT_GE(shown, c.seconds - FlowWorld::dt);
        // The loads themselves take a few frames; the hint adds no more than its reading time.
        EXPECT_LE(shown, std::max(c.seconds, 0.25f) + 2 * FlowWorld::dt);
        if (c.seconds > 0.f) EXPECT_FLOAT_EQ(u.ui->loadingBar->value(), 1.f) << "the bar shows the load is done";
        u.w.Frames(2);
        EXPECT_FALSE(u.ui->IsChangingScene());
    }
}

TEST(UIManagerLoad, AMissingMissionSceneLeavesThePlayerWhereTheyWere) {
    UIWorld u;
    ASSERT_NE(u.w.engine.scenes().LoadSceneNow("MainMenu", LoadSceneMode::Additive), nullptr);
    std::vector<std::string> loads;
    // Subscribed after the menu is in, so the list would hold only scenes brought in by the call
    // under test.
    u.w.engine.scenes().sceneLoaded.Subscribe([&](Scene& s, LoadSceneMode) { loads.push_back(s.name()); });
    LogCapture log;
    u.ui->LoadScene("Nowhere", true, LoadSceneMode::Single, 1.f, 0.5f, true, false);
    // A fixed run, as there is no loaded scene to wait for; it has to cover the fade, the failed
    // load and the return.
    u.w.Frames(150);
    EXPECT_TRUE(loads.empty());
    EXPECT_TRUE(log.Contains("'Nowhere' did not load; its script scene is skipped", LogLevel::Warning));
    EXPECT_TRUE(u.w.Loaded("MainMenu"));
    EXPECT_FALSE(u.ui->modalWindowHolder->activeSelf());
    EXPECT_EQ(u.ui->fadingScreenObj->parent(), &u.ui->entity());
}

TEST(UIManagerLoad, GotoNextMissionGoesToTheMenuOrTheStoryScene) {
    // The word "none" in any of three spellings leads to the menu behind the loading screen;
    // another name gets "_story" appended, so "Alpha" leads to "Alpha_story", and the loading
    // screen stays away.
    struct Case {
        const char* next;
        const char* scene;
        bool loadingScreen;
    } cases[] = {{"none", "MainMenu", true}, {"NONE", "MainMenu", true}, {"None", "MainMenu", true},
                 {"Alpha", "Alpha_story", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.next);
        UIWorld u;
        ASSERT_NE(u.w.engine.scenes().LoadSceneNow("Alpha", LoadSceneMode::Additive), nullptr);
        std::vector<std::pair<std::string, LoadSceneMode>> loads;
        u.w.engine.scenes().sceneLoaded.Subscribe(
            [&](Scene& s, LoadSceneMode m) { loads.emplace_back(s.name(), m); });
        bool sawLoading = false;
        // Mission scripts reach it by name.
        Value arg[] = {Value(c.next)};
        std::string err;
        ASSERT_TRUE(CallOperation(*u.ui, "GotoNextMission", arg, &err)) << err;
        ASSERT_TRUE(u.w.RunUntil([&] {
            // Latched, because the loading screen may already be gone in the frame where the scene
            // is found loaded.
            sawLoading |= u.ui->loadingScreen->activeInHierarchy();
            return u.w.Loaded(c.scene);
        }));
        // Gives a wrongly queued script scene time to arrive before the loads are counted.
        u.w.Frames(70);
        ASSERT_EQ(loads.size(), 1u) << "a story or menu scene brings no script scene";
        EXPECT_EQ(loads[0].second, LoadSceneMode::Single);
        EXPECT_FALSE(u.w.Loaded("Alpha"));
        EXPECT_EQ(sawLoading, c.loadingScreen);
        EXPECT_EQ(u.w.engine.scenes().GetActiveScene()->name(), c.scene);
    }
}

} // namespace
} // namespace vel
