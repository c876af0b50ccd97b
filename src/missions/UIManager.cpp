/*
 * Runs fades, modal windows, sliding panels and scene changes, the timed ones as routines that
 * advance once a frame. LoadScene starts LoadSceneAsync, which chains the fade to black, the
 * loading screen, the scene, its script scene, the wait for the hint and the fade back. Two things
 * are shared between these steps. The modal holder shows one window at a time, and the loading
 * screen is such a window, so it pushes out an open one. The fading image moves between this
 * entity and the topmost canvas, and has to be parked here before anything else may be seen.
 */
#include "missions/UIManager.h"

#include <cctype>
#include <cmath>

#include "missions/SceneNames.h"
#include "platform/audio/AudioManager.h"
#include "platform/core/Engine.h"
#include "platform/core/Log.h"
#include "platform/core/Reflect.h"
#include "platform/core/Time.h"
#include "platform/net/NetClient.h"
#include "platform/ui/Controls.h"
#include "platform/ui/Graphics.h"
#include "platform/ui/RectTransform.h"

namespace vel {

namespace {

// The tolerance is a millionth of the larger value: 1e-6 near 1. Against 0 it shrinks to about
// 1e-37, so practically nothing but 0 itself matches 0.
bool Approximately(float a, float b) {
    return std::fabs(b - a) < std::fmax(1e-6f * std::fmax(std::fabs(a), std::fabs(b)), 1.2e-38f * 8.f);
}

bool EqualsIgnoreCase(const std::string& a, const std::string& b) {
    if (a.size() != b.size()) return false;
    // The casts matter: tolower is undefined for a negative char, which a non-ASCII byte can be.
    for (size_t i = 0; i < a.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    return true;
}

// The local position of a UI element is its pivot relative to the parent's pivot.
Vec3 LocalPosition(Transform& t) {
    if (auto* rt = t.GetComponent<RectTransform>()) return rt->localPosition();
    return t.localPosition();
}
void SetLocalPosition(Transform& t, Vec3 p) {
    if (auto* rt = t.GetComponent<RectTransform>()) rt->SetLocalPosition(p);
    else t.SetLocalPosition(p);
}

} // namespace

// Counts a word at each step from space to non-space. inWord is left alone inside a tag, so markup
// in the middle of a word does not split it. "Pull up now" has three words and gives 1.9 s.
float UIManager::ReadingTime(const std::string& text) {
    int words = 0;
    bool inWord = false, inTag = false;
    for (char ch : text) {
        if (ch == '<') inTag = true;
        if (inTag) {
            if (ch == '>') inTag = false;
            continue;
        }
        const bool space = std::isspace(static_cast<unsigned char>(ch));
        if (!space && !inWord) ++words;
        inWord = !space;
    }
    return words == 0 ? 0.f : 1.f + 0.3f * static_cast<float>(words);
}

void UIManager::Awake() { DontDestroyOnLoad(&entity()); }

void UIManager::Start() { CreateNewFadingScreen(); }

// The image starts opaque and without a canvas; ScreenFade gives it its place, size and alpha.
void UIManager::CreateNewFadingScreen() {
    Entity* fs = Entity::Create("FadingScreen", &entity());
    if (!fs) return;
    fs->AddComponent<RectTransform>();
    auto* image = fs->AddComponent<Image>();
    image->color = Color(0.f, 0.f, 0.f, 1.f);
    fadingScreenObj = fs;
}

// This entity survives single-mode loads, whereas an image left under a scene's canvas is
// destroyed together with it.
void UIManager::ParkFadingScreen() {
    if (fadingScreenObj) fadingScreenObj->SetParent(&entity(), false);
}

void UIManager::SetLoadingBar(float value) {
    if (loadingBar) loadingBar->SetValue(value);
}

void UIManager::ShowUIElement(Entity* uiElement, bool additive, bool bringToFront) {
    if (IsNone(uiElement)) {
        Log::Warning("ShowUIElement: no element to show", &entity());
        return;
    }
    if (!additive) {
        if (Entity* parent = uiElement->parent()) {
            // The children are copied as refs first, since switching one off can run code that
            // changes the child list or destroys a sibling.
            std::vector<Ref<Entity>> siblings;
            for (auto& c : parent->children()) siblings.emplace_back(c.get());
            for (auto& s : siblings)
                if (s) s->SetActive(false);
        }
    }
    // Has to follow the loop above, which switched this element off with its siblings.
    uiElement->SetActive(true);
    if (bringToFront) uiElement->transform().SetAsLastSibling();
}

void UIManager::ShowModalWindow(Entity* uiElement, Entity* background, Button* closeButton) {
    // There is room for one original parent only, so the open window must go home before the field
    // is overwritten below. It is closed even if the new one then turns out to be unusable.
    CloseModalWindow();
    // Just a warning: the loading screen is shown without a button and LoadSceneAsync closes it.
    if (IsNone(closeButton)) Log::Warning("Modal window does not have a designated 'Close' button", &entity());
    if (IsNone(uiElement) || !modalWindowHolder) {
        Log::Warning("ShowModalWindow: no window or no holder to show it in", &entity());
        return;
    }
    Entity* holder = modalWindowHolder.Get();
    // Must be read before SetParent, after which the parent is the holder.
    modalElementOriginalParent = uiElement->transform().parent();
    if (!IsNone(background)) {
        background->SetParent(holder, false);
        background->transform().SetAsLastSibling();
        background->SetActive(true);
    } else if (auto* dim = holder->GetComponent<Image>()) {
        dim->SetEnabled(true);
    }
    uiElement->SetParent(holder, false);
    uiElement->transform().SetAsLastSibling();
    uiElement->SetActive(true);
    // Listeners pile up over showings; a click with no window open finds the holder inactive.
    if (!IsNone(closeButton))
        closeButton->onClick.AddListener([self = Ref<UIManager>(this)] {
            if (self) self->CloseModalWindow();
        });
    // Additive, so the panels next to the holder stay visible behind the window.
    ShowUIElement(holder, true, true);
}

void UIManager::CloseModalWindow() {
    Entity* holder = modalWindowHolder.Get();
    // An inactive holder means that nothing is open. This makes extra calls harmless, such as
    // those from several listeners on one button.
    if (!holder || !holder->activeSelf()) return;
    Entity* first = nullptr;
    for (auto& c : holder->children())
        if (!c->IsDestroyed()) {
            first = c.get();
            break;
        }
    if (first) {
        // Without a recorded parent, or when that parent is gone, the child has no place to return
        // to and is destroyed.
        if (Transform* home = modalElementOriginalParent.Get()) {
            first->SetParent(&home->entity(), false);
            first->transform().SetAsFirstSibling();
            first->SetActive(false);
        } else {
            Destroy(first);
        }
    }
    // ShowModalWindow only ever switches this image on, so it has to go off here, or a later
    // window with its own background would get both.
    if (auto* dim = holder->GetComponent<Image>()) dim->SetEnabled(false);
    holder->SetActive(false);
}

void UIManager::SlideIntoView(Entity* uiElement, int leftOrRight, float duration) {
    if (IsNone(uiElement)) return;
    StartRoutine(SlideUIElement(&uiElement->transform(), 1, leftOrRight, duration));
}

void UIManager::SlideOutOfView(Entity* uiElement, int leftOrRight, float duration) {
    if (IsNone(uiElement)) return;
    StartRoutine(SlideUIElement(&uiElement->transform(), -1, leftOrRight, duration));
}

// Moves x alone, easing out with t * (2 - t): halfway through, e is 0.75, so a panel coming from
// the right is already at x = 480 of 1920. A duration of zero or less reaches the end on the first
// pass. The element is held by a Ref and tested after each frame because it may be destroyed
// during the slide.
Routine UIManager::SlideUIElement(Ref<Transform> uiElement, int inOrOut, int leftOrRight, float duration) {
    if (!uiElement) co_return;
    if (inOrOut == 1) uiElement->entity().SetActive(true);
    const double start = Time::time();
    const float side = static_cast<float>(leftOrRight * uiRefResWidth);
    float t = 0.f;
    while (t < 1.f) {
        if (!uiElement) co_return;
        t = duration > 0.f ? static_cast<float>((Time::time() - start) / duration) : 1.f;
        float e = t * (2.f - t);
        if (inOrOut == 1 || inOrOut == -1) {
            float x = inOrOut == 1 ? Mathf::Lerp(side, 0.f, e) : Mathf::Lerp(0.f, side, e);
            Vec3 p = LocalPosition(*uiElement);
            SetLocalPosition(*uiElement, Vec3(x, p.y, 0.f));
        }
        co_await NextFrame();
    }
    // Hidden only once it is out of view, or the slide would not be seen.
    if (inOrOut == -1 && uiElement) uiElement->entity().SetActive(false);
}

Routine UIManager::ScreenFade(float duration) {
    // Zero would also be a division by zero in the alpha step below.
    if (Approximately(duration, 0.f)) co_return;
    Canvas* top = nullptr;
    for (Canvas* c : FindObjectsOfType<Canvas>())
        if (!top || c->sortingOrder > top->sortingOrder) top = c;
    // The image may have been destroyed with the canvas of an unloaded scene, for example after a
    // change without a loading screen, which does not park it before the load.
    if (!fadingScreenObj) CreateNewFadingScreen();
    Ref<Entity> screen = fadingScreenObj;
    if (!screen) co_return;
    if (top) {
        screen->SetParent(&top->entity(), false);
        screen->transform().SetAsLastSibling();
        if (auto* rt = screen->GetComponent<RectTransform>()) {
            // Anchors in opposite corners and no extra size stretch the image over the whole
            // canvas at any resolution.
            rt->anchorMin = Vec2(0.f, 0.f);
            rt->anchorMax = Vec2(1.f, 1.f);
            rt->pivot = Vec2(0.5f, 0.5f);
            rt->sizeDelta = Vec2(0.f, 0.f);
            rt->anchoredPosition = Vec2(0.f, 0.f);
        }
        screen->transform().SetLocalScale(Vec3(1.f));
        screen->transform().SetLocalPosition(Vec3(0.f));
    }
    Ref<Image> image = screen->GetComponent<Image>();
    const float target = duration < 0.f ? 1.f : 0.f;
    float alpha = duration < 0.f ? 0.f : 1.f;
    if (image) image->SetAlpha(alpha);
    while (!Approximately(alpha, target)) {
        // With duration -0.5 and a frame of 0.02 s, alpha rises by 0.04 and is full after about 25
        // frames. The clamp makes it land exactly on 0 or 1, which the loop condition needs in
        // order to end.
        alpha = Mathf::Clamp01(alpha + (-1.f / duration) * Time::deltaTime());
        if (!image) co_return;
        image->SetAlpha(alpha);
        co_await NextFrame();
    }
}

// The caller goes on while the routine runs. Mind the argument order: fadeInTime comes first
// although that fade runs last.
void UIManager::LoadScene(std::string sceneName, bool isMissionScene, LoadSceneMode loadSceneMode, float fadeInTime,
                          float fadeOutTime, bool showLoadingScreen, bool isMpScene) {
    // Written for every change, so a single-player load also clears what a multiplayer one had
    // set.
    if (NetClient* net = NetClient::Current()) net->automaticallySyncScene = isMpScene;
    AudioManager::FireEvent("SceneTransition", transform().position());
    StartRoutine(LoadSceneAsync(std::move(sceneName), isMissionScene, loadSceneMode, fadeInTime, fadeOutTime,
                                showLoadingScreen, isMpScene));
}

Routine UIManager::LoadSceneAsync(std::string sceneName, bool isMissionScene, LoadSceneMode loadSceneMode,
                                  float fadeInTime, float fadeOutTime, bool showLoadingScreen, bool isMpScene) {
    // Counts until the routine ends, however it ends (the manager may be gone by then).
    struct Changing {
        // A count and not a flag, because changes can overlap; IsChangingScene holds until the
        // last has ended.
        Ref<UIManager> ui;
        explicit Changing(UIManager* m) : ui(m) { ++m->sceneChanges_; }
        ~Changing() {
            if (ui) --ui->sceneChanges_;
        }
    } changing(this);
    if (fadeOutTime > 0.f) co_await ScreenFade(-fadeOutTime);
    // Taken after the fade-out, when the loading screen appears, and in unscaled time, so a
    // changed time scale does not alter the reading time.
    const double loadingShownAt = Time::unscaledTime();
    if (showLoadingScreen) {
        // Otherwise the black image would still cover the loading screen.
        ParkFadingScreen();
        ShowModalWindow(loadingScreen.Get(), nullptr, nullptr);
    }
    SceneManager& scenes = Engine::Current()->scenes();
    NetClient* net = isMpScene ? NetClient::Current() : nullptr;
    // If the client does not take the load, the scene is loaded locally. If it does, the bar
    // stands still until the message queue runs.
    if (net && net->LoadLevel(sceneName)) {
        co_await Until([net] { return net->IsMessageQueueRunning(); });
    } else {
        auto load = scenes.LoadSceneAsync(sceneName, loadSceneMode);
        while (!load->isDone()) {
            // A mission's own scene fills at most half of the bar, and its script scene moves it
            // on from there: progress 0.8 shows as 0.5 here and as 0.8 in the second loop.
            SetLoadingBar(isMissionScene ? std::fmin(0.5f, load->progress()) : load->progress());
            co_await NextFrame();
        }
    }
    if (isMissionScene) {
        if (!scenes.GetSceneByName(sceneName)) {
            // The engine has said why; without its mission the script scene has nothing to drive.
            Log::Warning("'" + sceneName + "' did not load; its script scene is skipped", &entity());
        } else {
            auto script = scenes.LoadSceneAsync(SceneNames::Stagehand(sceneName), LoadSceneMode::Additive);
            while (!script->isDone()) {
                SetLoadingBar(std::fmax(0.5f, script->progress()));
                co_await NextFrame();
            }
        }
    }
    if (showLoadingScreen && loadingHint && loadingHint->IsActiveAndEnabled()) {
        // A quick load would take the hint away before anyone could read it.
        const double readUntil = loadingShownAt + ReadingTime(loadingHint->text);
        // A ten-word hint needs 4 s, so after a load of 3 s the full bar stays for one more
        // second.
        SetLoadingBar(1.f);
        co_await Until([readUntil] { return Time::unscaledTime() >= readUntil; });
    }
    // Runs with or without a loading screen, so a window left open from before is closed as well.
    CloseModalWindow();
    if (fadeInTime > 0.f) co_await ScreenFade(fadeInTime);
    // Takes the image off the canvas again, which also uncovers the screen when there is no
    // fade-in.
    ParkFadingScreen();
    // Looked up again by name: after a failed load there is nothing to find and the active scene
    // stays as it is.
    if (Scene* loaded = scenes.GetSceneByName(sceneName)) scenes.SetActiveScene(loaded);
}

void UIManager::GotoNextMission(std::string nextMissionName) {
    if (EqualsIgnoreCase(nextMissionName, "None"))
        LoadScene(SceneNames::MainMenu, false, LoadSceneMode::Single, 1.f, 0.5f, true, false);
    else
        ShowStoryScene(std::move(nextMissionName));
}

void UIManager::ShowStoryScene(std::string nextMissionName) {
    // Half a second to black and one second back, with no loading screen between.
    LoadScene(SceneNames::Story(nextMissionName), false, LoadSceneMode::Single, 1.f, 0.5f, false, false);
}

// sceneChanges_ is not registered: it counts running routines and means nothing beyond them.
VEL_REGISTER(UIManager) {
    VEL_FIELD(modalWindowHolder);
    VEL_FIELD(loadingScreen);
    VEL_FIELD(loadingBar);
    VEL_FIELD(loadingHint);
    VEL_FIELD(modalElementOriginalParent);
    VEL_FIELD(fadingScreenObj);
    t.Operation("ShowUIElement", &UIManager::ShowUIElement);
    t.Operation("ShowModalWindow", &UIManager::ShowModalWindow);
    t.Operation("CloseModalWindow", &UIManager::CloseModalWindow);
    t.Operation("SlideIntoView", &UIManager::SlideIntoView);
    t.Operation("SlideOutOfView", &UIManager::SlideOutOfView);
    t.Operation("LoadScene", &UIManager::LoadScene);
    t.Operation("GotoNextMission", &UIManager::GotoNextMission);
    t.Operation("ShowStoryScene", &UIManager::ShowStoryScene);
}

} // namespace vel
