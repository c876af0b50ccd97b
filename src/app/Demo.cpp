#include "app/Demo.h"

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>

#include "app/GameModules.h"
#include "avatar/AvatarCamera.h"
#include "avatar/FaceModule.h"
#include "cameras/CameraRig.h"
#include "damage/HealthAndDamage.h"
#include "weapons/Countermeasures.h"
#include "flight/SimpleFlight.h"
#include "menus/IngameMenu.h"
#include "menus/MainMenu.h"
#include "menus/MissionPanels.h"
#include "missions/FlowStates.h"
#include "platform/core/Engine.h"
#include "platform/core/Json.h"
#include "platform/core/Log.h"
#include "platform/core/Reflect.h"
#include "platform/core/Scene.h"
#include "platform/core/Time.h"
#include "platform/input/Input.h"
#include "platform/prefs/Prefs.h"
#include "platform/render/Renderer.h"
#include "platform/render/ScreenCapture.h"
#include "platform/ui/Controls.h"
#include "settings/PrefKeys.h"

namespace vel {

namespace {
constexpr float kDt = 1.f / 60.f;

// The headless screen's size, as a window of that size would give it.
void SetScreen(GameModules& modules, int w, int h) {
    if (modules.renderer()) modules.renderer()->SetSize(w, h);
    if (modules.input()) modules.input()->SetScreenSize(Vec2(static_cast<float>(w), static_cast<float>(h)));
}

// Steps the camera rig of the flown aircraft to its next mount.
void NextMount() {
    if (auto* rig = FindObjectOfType<SimpleCameraSwitch>()) rig->IndexCamera();
}

// The target of the demo's gun run, and where the run starts: 420 m out on a 20 degree dive.
constexpr const char* kGunRunTarget = "Bunker 1";
constexpr float kGunRunDistance = 420.f;

// Puts the flown aircraft on the gun run's dive at the target and plays the run's input.
bool StartGunRun(GameModules& modules, Entity& plane, const Entity& target) {
    Vec3 aim = target.transform().position() + Vec3(0, 2, 0);
    Vec3 from = aim + glm::normalize(Vec3(-0.3f, 0.36f, -1.f)) * kGunRunDistance;
    plane.transform().SetPositionAndRotation(from, Quaternion::LookRotation(aim - from));
    // The flight model measures its velocity from where it was a frame ago.
    if (auto* f = plane.GetComponent<SimpleFlight>()) f->oldPos = from;
    std::string error;
    if (!modules.input() ||
        !modules.input()->LoadScript(Engine::Current()->contentRoot() + "/demo/GunRunDemo.json", &error)) {
        Log::Warning("The demo's gun run has no input: " + error);
        return false;
    }
    return true;
}

// The demo's look at an enemy: the flown aircraft level over the sea with a fighter 95 m ahead,
// below and to its left, in the chase view.
bool StartEnemyShowcase(GameModules& modules, Entity& plane, Ref<Entity>& fighter) {
    const Vec3 at(-600, 700, -2400);
    const Quat level = Quaternion::Euler(0, 20, 0);
    plane.transform().SetPositionAndRotation(at, level);
    if (auto* f = plane.GetComponent<SimpleFlight>()) f->oldPos = at;
    // Well below the aircraft, so the chase view sees its wings from above.
    fighter = Engine::Current()->scenes().Instantiate("EnemyFighter", at + level * Vec3(-62, -34, 95), level);
    std::string error;
    if (!fighter || !modules.input() ||
        !modules.input()->LoadScript(Engine::Current()->contentRoot() + "/demo/EnemyShowcase.json", &error)) {
        Log::Warning("The demo's enemy showcase could not start: " + error);
        return false;
    }
    return true;
}

// A fighter far ahead of the flown aircraft, to the right of and above its line, where the chase view
// keeps it, and then its falling wreck and smoke, in sight.
Entity* FighterAhead(const Entity& plane) {
    const Transform& t = plane.transform();
    return Engine::Current()->scenes().Instantiate("EnemyFighter", t.position() + t.rotation() * Vec3(40, 14, 190),
                                                   t.rotation());
}
// The demo's crash: the flown aircraft put over the open sea in a steep dive, the sea-dive
// input holding it down until it strikes the water.
bool StartCrash(GameModules& modules, Entity& plane) {
    const Vec3 at(-3000, 160, -2400);
    plane.transform().SetPositionAndRotation(at, Quaternion::Euler(40, 20, 0));
    if (auto* f = plane.GetComponent<SimpleFlight>()) f->oldPos = at;
    std::string error;
    if (!modules.input() ||
        !modules.input()->LoadScript(Engine::Current()->contentRoot() + "/demo/SeaDive.json", &error)) {
        Log::Warning("The demo's crash has no input: " + error);
        return false;
    }
    return true;
}
} // namespace

// The game's start as a returning player sees it: the splash with its loading bar, the main
// menu, the loading screen of free flight, and the pause menu over the flight (Escape).
static bool ShootStartup(const std::string& outDir, const std::string& contentRoot, DemoResult& result) {
    PrefsStore prefs(outDir + "/demo-startup-prefs.json");
    (void)prefs.Load();
    prefs.SetString(PrefKeys::firstLaunch, "no");
    PlayerPrefs::SetStore(&prefs);
    bool ok = true;
    {
        EngineConfig cfg;
        cfg.contentRoot = contentRoot;
        Engine engine(cfg);
        GameModules modules;
        if (!modules.Install(engine, {}, &result.error) || !engine.scenes().LoadSceneNow("Startup")) {
            if (result.error.empty()) result.error = "the start-up scene could not be loaded";
            ok = false;
        } else {
            auto shot = [&](FlowState state, const char* name) {
                if (RunUntilFlowState(engine, state, kDt, 1200) < 0) {
                    Log::Warning(std::string("The demo never reached the screen for ") + name);
                    ok = false;
                    return;
                }
                std::string path = outDir + "/" + name;
                if (RenderSceneToPng(engine, path, 1280, 720)) result.files.push_back(path);
                else ok = false;
            };
            engine.RunFrames(12, kDt);
            shot(FlowState::Splash, "demo-splash.png");
            shot(FlowState::MainMenu, "demo-menu.png");
            if (auto* menu = FindObjectOfType<UI_MainMenu>();
                menu && menu->btn_FreeFlight && menu->panel_FreeFlight && menu->panel_FreeFlight->startButton) {
                // The aircraft choice, then take-off in the first aircraft.
                menu->btn_FreeFlight->Press();
                engine.RunFrames(2, kDt);
                menu->panel_FreeFlight->startButton->Press();
                shot(FlowState::LoadingScreen, "demo-loading.png");
            } else {
                Log::Warning("The demo found no free-flight button on the main menu");
                ok = false;
            }
            // Into the flight, and Escape.
            for (int i = 0; i < 1200 && InFlowState(FlowState::LoadingScreen); ++i) engine.Frame(kDt);
            engine.RunFrames(120, kDt);
            auto* ingame = FindObjectOfType<UI_Ingame>();
            if (ingame && modules.input()) {
                modules.input()->KeyEvent(Key::Escape, true);
                engine.Frame(kDt);
                modules.input()->KeyEvent(Key::Escape, false);
                engine.RunFrames(2, kDt);
            }
            if (ingame && ingame->isPaused()) {
                std::string path = outDir + "/demo-pause.png";
                if (RenderSceneToPng(engine, path, 1280, 720)) result.files.push_back(path);
                else ok = false;
                ingame->OnResumeButtonClicked();
            } else {
                Log::Warning("The demo could not pause the free flight");
                ok = false;
            }
        }
        engine.scenes().Shutdown();
        modules.Shutdown();
    }
    PlayerPrefs::SetStore(nullptr);
    return ok;
}

// The first combat mission through the menus: the combat list (one mission open, the others
// locked), its briefing, the flight with every drone brought down in turn (the demo's pilot
// never misses), the result screen with its stars, and the story screen of the next mission.
static bool ShootMissions(const std::string& outDir, const std::string& contentRoot, DemoResult& result) {
    std::error_code ec;
    std::filesystem::remove(outDir + "/demo-missions-prefs.json", ec); // a fresh player each run
    PrefsStore prefs(outDir + "/demo-missions-prefs.json");
    prefs.SetString(PrefKeys::firstLaunch, "no");
    PlayerPrefs::SetStore(&prefs);
    bool ok = true;
    {
        EngineConfig cfg;
        cfg.contentRoot = contentRoot;
        Engine engine(cfg);
        GameModules modules;
        auto shot = [&](const char* name) {
            std::string path = outDir + "/" + name;
            if (RenderSceneToPng(engine, path, 1280, 720)) result.files.push_back(path);
            else ok = false;
        };
        auto fail = [&](const std::string& why) {
            Log::Warning("The demo's combat mission: " + why);
            ok = false;
        };
        UI_MainMenu* menu = nullptr;
        if (!modules.Install(engine, {}, &result.error) || !engine.scenes().LoadSceneNow("Startup") ||
            RunUntilFlowState(engine, FlowState::MainMenu, kDt, 1200) < 0 || !(menu = FindObjectOfType<UI_MainMenu>())) {
            fail("the main menu did not come up");
        } else {
            engine.RunFrames(60, kDt); // the menu's fade in
            menu->btn_Singleplayer->Press();
            engine.RunFrames(2, kDt);
            shot("demo-missions.png");
            auto* list = menu->panel_MissionSelection->GetComponentInChildren<UI_MissionsPanel>(true);
            UI_MissionButton* first = list && !list->missionButtons.empty() ? list->missionButtons[0].Get() : nullptr;
            UI_BriefingPanel* briefing = first ? first->briefingPnl.Get() : nullptr;
            if (!first || !briefing) {
                fail("no mission button");
            } else {
                first->GetComponent<Button>()->Press();
                engine.RunFrames(2, kDt);
                shot("demo-briefing.png");
                briefing->missionStartButton->Press();
                Entity* resultScreen = nullptr;
                for (int i = 0; i < 60 * 120 && !resultScreen; ++i) {
                    engine.Frame(kDt);
                    if (i % 30 != 0) continue;
                    for (const char* drone : {"Drone 1", "Second Wave/Drone 2", "Second Wave/Drone 3"})
                        if (Entity* d = FindEntity(drone))
                            if (auto* hp = d->GetComponent<SimpleHealthAndDamage>(); hp && !hp->IsDead())
                                hp->ForceDestroy(false);
                    resultScreen = FindEntity("Result");
                }
                if (!resultScreen) {
                    fail("the result screen never showed");
                } else {
                    engine.RunFrames(30, kDt);
                    shot("demo-result.png");
                    for (int i = 0; i < 60 * 30 && !engine.scenes().GetSceneByName("SP01_story"); ++i) engine.Frame(kDt);
                    if (!engine.scenes().GetSceneByName("SP01_story")) {
                        fail("the next mission's story did not follow");
                    } else {
                        engine.RunFrames(120, kDt); // its fade in
                        shot("demo-story.png");
                    }
                }
            }
        }
        engine.scenes().Shutdown();
        modules.Shutdown();
    }
    PlayerPrefs::SetStore(nullptr);
    return ok;
}

// The avatar screen reached from the main menu, before and after the pilot's face is changed to
// the one in front of the camera (by default the stand-in picture), and both side by side.
static bool ShootAvatar(const std::string& outDir, const std::string& contentRoot, const std::string& camera,
                        DemoResult& result) {
    PrefsStore prefs(outDir + "/demo-avatar-prefs.json");
    (void)prefs.Load();
    prefs.SetString(PrefKeys::firstLaunch, "no");
    prefs.SetString(PrefKeys::Username, "KESTREL");
    PlayerPrefs::SetStore(&prefs);
    bool ok = false;
    {
        EngineConfig cfg;
        cfg.contentRoot = contentRoot;
        cfg.launchOptions["camera"] = camera;
        Engine engine(cfg);
        GameModules modules;
        GameModulesConfig mc;
        mc.offscreen = true;
        auto frames = [&](int n) { engine.RunFrames(n, kDt); };
        auto shoot = [&](Picture& p) {
            // The avatar camera draws on demand: once more, so the shot is current.
            if (auto* cam = FindObjectOfType<AvatarCameraRender>()) cam->OnClickOnSharingTab();
            frames(1);
            return modules.renderer() && modules.renderer()->RenderToPicture(1280, 720, p);
        };
        Picture before, after;
        FaceChangeControl* change = nullptr;
        if (!modules.Install(engine, mc, &result.error) || !engine.scenes().LoadSceneNow("Startup") ||
            RunUntilFlowState(engine, FlowState::MainMenu, kDt, 1200) < 0) {
            Log::Warning("The demo never reached the main menu for the avatar screen");
        } else if (auto* panel = FindObjectOfType<UI_MainMenu>(); !panel || !panel->btn_Avatar) {
            Log::Warning("The demo found no avatar button on the main menu");
        } else {
            panel->btn_Avatar->Press();
            for (int i = 0; i < 1200 && (!(change = FaceChangeControl::Find()) ||
                                         InFlowState(FlowState::LoadingScreen));
                 ++i)
                frames(1);
            frames(90); // the fade in
            if (!change || !change->faceChangeAvailable()) {
                Log::Warning("The demo's avatar screen has no face change (is the landmark model installed?)");
            } else if (shoot(before)) {
                change->DoFaceChange();
                for (int i = 0; i < 120 && change->changesApplied() == 0; ++i) frames(1);
                if (change->changesApplied() == 0) Log::Warning("The demo's face change found no face");
                else ok = shoot(after);
            }
        }
        if (ok) {
            Picture both;
            both.width = before.width + after.width;
            both.height = before.height;
            both.rgba.resize(static_cast<size_t>(both.width) * both.height * 4);
            for (int y = 0; y < both.height; ++y) {
                std::copy_n(&before.rgba[static_cast<size_t>(y) * before.width * 4], before.width * 4,
                            &both.rgba[static_cast<size_t>(y) * both.width * 4]);
                std::copy_n(&after.rgba[static_cast<size_t>(y) * after.width * 4], after.width * 4,
                            &both.rgba[(static_cast<size_t>(y) * both.width + before.width) * 4]);
            }
            for (auto& [name, pic] : {std::pair<const char*, const Picture*>{"demo-avatar-before.png", &before},
                                      {"demo-avatar-after.png", &after}, {"demo-avatar-swap.png", &both}}) {
                std::string path = outDir + "/" + name;
                if (ScreenCapture::SavePng(*pic, path)) result.files.push_back(path);
                else ok = false;
            }
        }
        engine.scenes().Shutdown();
        modules.Shutdown();
    }
    PlayerPrefs::SetStore(nullptr);
    return ok;
}

// Guided missiles in free flight: the Falcon's missile in flight with its camera's view in the
// top-right corner, and the Bison's hand-steered missile flown from its nose on the full screen.
static int ShootMissiles(const std::string& outDir, const std::string& contentRoot, DemoResult& result) {
    struct Run {
        const char* aircraft;
        const char* script;
        float seconds; // from the start of the flight to the picture
        const char* picture;
    };
    const Run runs[] = {{"Falcon", "MissileKill.json", 4.8f, "demo-missile.png"},
                        {"Bison", "HandSteered.json", 5.5f, "demo-hand-steered.png"}};
    int written = 0;
    for (const Run& run : runs) {
        EngineConfig cfg;
        cfg.contentRoot = contentRoot;
        cfg.launchOptions["aircraft"] = run.aircraft;
        Engine engine(cfg);
        GameModules modules;
        GameModulesConfig mc;
        mc.inputScript = engine.contentRoot() + "/demo/" + run.script;
        std::string error;
        if (!modules.Install(engine, mc, &error) || !engine.scenes().LoadSceneNow("FreeFlight")) {
            Log::Warning("The demo's missile flight could not start: " + error);
        } else {
            engine.RunFrames(static_cast<int>(run.seconds / kDt + 0.5f), kDt);
            std::string path = outDir + "/" + run.picture;
            if (RenderSceneToPng(engine, path, 1280, 720)) {
                result.files.push_back(path);
                ++written;
            } else {
                Log::Warning("The demo could not write " + path);
            }
        }
        engine.scenes().Shutdown();
        modules.Shutdown();
    }
    return written;
}

// The defended area: the Falcon set 1.2 km from the surface-to-air site, 300 m up and passing
// it; the site launches at it (its smoke trail climbing toward the chase view), the warning
// flashes, and a flare release breaks the lock.
static int ShootDefences(const std::string& outDir, const std::string& contentRoot, DemoResult& result) {
    EngineConfig cfg;
    cfg.contentRoot = contentRoot;
    cfg.launchOptions["aircraft"] = "Falcon";
    Engine engine(cfg);
    GameModules modules;
    std::string error;
    int written = 0;
    auto shot = [&](const char* picture) {
        std::string path = outDir + "/" + picture;
        if (RenderSceneToPng(engine, path, 1280, 720)) {
            result.files.push_back(path);
            ++written;
        } else {
            Log::Warning("The demo could not write " + path);
        }
    };
    if (!modules.Install(engine, {}, &error) || !engine.scenes().LoadSceneNow("FreeFlight")) {
        Log::Warning("The demo's defences flight could not start: " + error);
    } else {
        engine.RunFrames(2, kDt);
        for (Entity* e : FindEntitiesWithTag("Enemy")) e->SetActive(false);
        Entity* plane = FindWithTag("PlayerAircraft");
        Entity* site = FindEntity("SAM Site");
        SimpleAircraftCMD* cmd = plane ? plane->GetComponent<SimpleAircraftCMD>() : nullptr;
        if (plane && site && cmd) {
            const Vec3 at = site->transform().position();
            const Vec3 from = at + Vec3(-500, 300, -1100);
            // The site 12 degrees right of the nose, clear of the aircraft in the chase view.
            const Vec3 toSite = Vec3(at.x, from.y, at.z) - from;
            plane->transform().SetPositionAndRotation(
                from, Quaternion::LookRotation(Quaternion::AngleAxis(-12, Vector3::Up()) * toSite));
            int frames = 0;
            while (!cmd->isBeingTracked && frames++ < 600) engine.Frame(kDt);
            engine.RunFrames(28, kDt);
            // The launch from the side, a few hundred metres off: the site, the missile climbing
            // toward the aircraft and its smoke trail. The chase view takes over again next frame.
            Projectile2CMD* missile = cmd->tracker.Get();
            MainCameraFollow* follow = MainCameraFollow::instance();
            if (missile && follow) {
                Transform& cam = follow->transform();
                const Vec3 m = missile->transform().position();
                const Vec3 d = m - at;
                const Vec3 look = at + d * 0.5f;
                const Vec3 side = Vector3::Normalized(Vector3::Cross(Vector3::Up(), Vec3(d.x, 0, d.z)));
                const Vec3 eye = look + side * std::max(150.f, Vector3::Magnitude(d) * 0.6f) + Vec3(0, 10, 0);
                cam.SetPositionAndRotation(eye, Quaternion::LookRotation(look - eye));
            }
            shot("demo-sam-launch.png");
            engine.RunFrames(2, kDt);
            cmd->OnDeployCMDInput();
            engine.RunFrames(2, kDt);
            shot("demo-flares.png");
        }
    }
    engine.scenes().Shutdown();
    modules.Shutdown();
    return written;
}

DemoFlight FlyDemo(const std::string& scene, const std::string& aircraft,
                   const std::function<void(Engine&, const std::string& picture, int width, int height)>& atShot,
                   const std::string& contentRoot) {
    DemoFlight flight;
    EngineConfig cfg;
    cfg.contentRoot = contentRoot;
    if (!aircraft.empty()) cfg.launchOptions["aircraft"] = aircraft;
    Engine engine(cfg);
    GameModules modules;
    GameModulesConfig mc;
    mc.inputScript = engine.contentRoot() + "/demo/FreeFlightDemo.json";
    if (!modules.Install(engine, mc, &flight.error)) return flight;
    if (!engine.scenes().LoadSceneNow(scene)) {
        flight.error = "the scene '" + scene + "' could not be loaded";
    } else {
        auto sample = [&] {
            Entity* plane = FindWithTag("PlayerAircraft");
            SimpleFlight* f = plane ? plane->GetComponent<SimpleFlight>() : nullptr;
            if (!f) return;
            flight.samples.push_back({Time::time(), plane->transform().position(), plane->transform().eulerAngles(),
                                      f->aircraftSpeed, f->aircraftHeading, f->engineReponse, !f->inEffect});
        };
        auto fly = [&](float seconds) {
            int frames = static_cast<int>(seconds / kDt + 0.5f);
            for (int i = 0; i < frames; ++i) {
                engine.Frame(kDt);
                if (Time::frameCount() % 30 == 0) sample();
            }
        };
        auto shot = [&](const std::string& picture, int w, int h) {
            if (atShot) atShot(engine, picture, w, h);
        };
        fly(4.f);
        shot("demo-chase.png", 1280, 720);
        // The HUD keeps its proportions on other screen shapes: a 4:3 screen and a letterbox.
        // The game runs a frame on a screen of that shape first, so the HUD lays itself out
        // as it would there.
        for (auto [w, h] : {std::pair{800, 600}, std::pair{1280, 400}}) {
            SetScreen(modules, w, h);
            engine.Frame(kDt);
            shot("demo-chase-" + std::to_string(w) + "x" + std::to_string(h) + ".png", w, h);
        }
        SetScreen(modules, 1280, 720);
        NextMount();
        fly(1.f);
        shot("demo-cockpit.png", 1280, 720);
        NextMount();
        fly(2.f);
        shot("demo-orbit.png", 1280, 720);
        NextMount();
        fly(3.f);

        // The gun run: the target's hit points go to zero, it explodes and leaves its wreck.
        Entity* plane = FindWithTag("PlayerAircraft");
        Entity* target = FindEntity(kGunRunTarget);
        auto* health = target ? target->GetComponent<SimpleHealthAndDamage>() : nullptr;
        if (plane && health && StartGunRun(modules, *plane, *target)) {
            flight.gunRunTarget = target->Name();
            const double start = Time::time();
            int afterBlast = -1;
            for (int i = 0; i < 360 && afterBlast < 40; ++i) {
                engine.Frame(kDt);
                if (i % 6 == 0 || (health->health <= 0 && !flight.targetDestroyed))
                    flight.gunRun.push_back({Time::time() - start, health->health});
                if (!flight.targetDestroyed && health->IsDead()) flight.targetDestroyed = true;
                if (flight.targetDestroyed && ++afterBlast == 22) shot("demo-gunrun.png", 1280, 720);
            }
            if (!flight.targetDestroyed) shot("demo-gunrun.png", 1280, 720);
        }

        // An enemy fighter with its label in the chase view, and its wreck falling in smoke.
        Ref<Entity> fighter;
        if (plane && StartEnemyShowcase(modules, *plane, fighter)) {
            engine.RunFrames(30, kDt);
            shot("demo-enemy.png", 1280, 720);
            if (fighter) Destroy(fighter.Get());
            fighter = FighterAhead(*plane);
            engine.RunFrames(6, kDt); // flying, so its wreck sets off at its speed
            if (auto* h = fighter ? fighter->GetComponent<SimpleHealthAndDamage>() : nullptr) h->ForceDestroy(false);
            engine.RunFrames(90, kDt);
            shot("demo-wreck.png", 1280, 720);
            flight.enemyShown = true;
        }

        // A crash into the sea: the aircraft strikes the water, explodes and leaves its wreck.
        if (plane && StartCrash(modules, *plane)) {
            for (int i = 0; i < 600 && plane->activeSelf(); ++i) engine.Frame(kDt);
            if (!plane->activeSelf()) {
                engine.RunFrames(8, kDt); // the fireball grows
                shot("demo-crash.png", 1280, 720);
                flight.crashShown = true;
            }
        }
        flight.ok = true;
    }
    engine.scenes().Shutdown();
    modules.Shutdown();
    return flight;
}

bool FrameUntil(const std::function<void()>& frame, const std::function<bool()>& done, double seconds,
                const std::string& what) {
    auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (std::chrono::steady_clock::now() < end) {
        frame();
        if (done()) return true;
    }
    Log::Warning("The demo waited in vain for " + what);
    return false;
}

DemoResult RunDemo(const std::string& outDir, const std::string& scene, const std::string& aircraft,
                   const std::string& contentRoot, const std::string& camera) {
    DemoResult result;
    if (ContentLocation content = FindContent(contentRoot); !content.found) {
        result.error = content.Problem();
        return result;
    }
    std::error_code ec;
    std::filesystem::create_directories(outDir, ec);
    bool startupOk = ShootStartup(outDir, contentRoot, result);
    bool missionsOk = ShootMissions(outDir, contentRoot, result);
    std::string cameraSource = camera.empty() ? FindContent(contentRoot).root + "/camera/StandInFace.png" : camera;
    bool avatarOk = ShootAvatar(outDir, contentRoot, cameraSource, result);
    // The demo keeps its preferences to itself.
    PrefsStore prefs(outDir + "/demo-prefs.json");
    (void)prefs.Load();
    PlayerPrefs::SetStore(&prefs);
    DemoFlight flight = FlyDemo(scene, aircraft, [&](Engine& engine, const std::string& picture, int w, int h) {
        std::string path = outDir + "/" + picture;
        if (RenderSceneToPng(engine, path, w, h)) result.files.push_back(path);
        else Log::Warning("The demo could not write " + path);
    }, contentRoot);
    const int missileShots = flight.ok ? ShootMissiles(outDir, contentRoot, result) : 0;
    const int defenceShots = flight.ok ? ShootDefences(outDir, contentRoot, result) : 0;
    PlayerPrefs::SetStore(nullptr);
    if (!flight.ok) {
        result.error = flight.error;
        return result;
    }
    Json samples = Json::array();
    for (const DemoSample& s : flight.samples)
        samples.push_back({{"time", s.time},
                           {"position", {s.position.x, s.position.y, s.position.z}},
                           {"attitude", {s.attitude.x, s.attitude.y, s.attitude.z}},
                           {"speed", s.speed},
                           {"heading", s.heading},
                           {"engine", s.engine},
                           {"stalled", s.stalled}});
    Json gunRun = Json::array();
    for (const TargetSample& s : flight.gunRun) gunRun.push_back({{"time", s.time}, {"health", s.health}});
    Json doc{{"scene", scene}, {"dt", kDt}, {"samples", samples}};
    if (!flight.gunRunTarget.empty())
        doc["gunRun"] = {{"target", flight.gunRunTarget}, {"destroyed", flight.targetDestroyed}, {"samples", gunRun}};
    std::string dump = outDir + "/demo-flight.json";
    std::ofstream out(dump, std::ios::trunc);
    out << doc.dump(2) << '\n';
    if (out) result.files.push_back(dump);
    // The combat mission's four pictures, the two missile views, the crash and the two of the
    // defences beside the others.
    const size_t expected = (flight.gunRunTarget.empty() ? 17 : 18) + (flight.enemyShown ? 2 : 0) + 2 +
                            (flight.crashShown ? 1 : 0) + 2;
    result.ok = startupOk && missionsOk && avatarOk && missileShots == 2 && defenceShots == 2 &&
                result.files.size() == expected;
    if (!result.ok) result.error = "some demo output could not be written";
    return result;
}

} // namespace vel
