// The world has no edge in sight: flown far from the island, in any direction and height,
// below the horizon there is sea out to the far plane, and past it the sky wears the fog's
// colour, so neither the end of the water nor the grey underside of the sky shows.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "app/GameModules.h"
#include "cameras/CameraRig.h"
#include "platform/core/Engine.h"
#include "platform/core/Log.h"
#include "platform/core/Scene.h"
#include "platform/render/Camera.h"
#include "platform/render/Components.h"
#include "platform/render/Procedural.h"
#include "platform/math/Ray.h"
#include "platform/render/Renderer.h"
#include "platform/render/ScreenCapture.h"
#include "support/TempPrefs.h"

namespace vel {
namespace {

// Loads each scene, flies a bare camera to 48 poses around the island and renders every pose
// twice: once as it is, once with the sky painted magenta. Sampled pixels below the horizon are
// traced to the sea plane at y = 0 and sorted by their depth against the far plane. Nearer ones
// are checked in the painted picture for sky showing through, further ones in the true picture for
// the fog's colour. Both pictures must come from the same engine frame, so that only the sky
// differs between them.
constexpr int kW = 320, kH = 180;

// The float colour is scaled from 0..1 to 0..255 first, so the result is in byte steps; alpha is
// left out.
float Distance(Color32 a, Color b) {
    float dr = a.r - b.r * 255.f, dg = a.g - b.g * 255.f, db = a.b - b.b * 255.f;
    return std::sqrt(dr * dr + dg * dg + db * db);
}

// A margin rather than an exact match, so tinted magenta still counts: (200, 120, 200) passes,
// (180, 120, 200) does not.
bool Magenta(Color32 c) { return c.r > c.g + 60 && c.b > c.g + 60; }

TEST(WorldEdge, TheSeaReachesTheFarPlaneAndTheFogHidesWhereItStops) {
    for (const char* name : {"FreeFlight", "Training"}) {
        SCOPED_TRACE(name);
        TempPrefs prefs;
        Engine engine;
        GameModules modules;
        Log::SetConsoleLevel(LogLevel::Error);
        std::string err;
        ASSERT_TRUE(modules.Install(engine, {}, &err)) << err;
        Scene* scene = engine.scenes().LoadSceneNow(name);
        ASSERT_NE(scene, nullptr);
        engine.RunFrames(2, 1.f / 60.f);
        // The camera on its own, the HUD and the aircraft out of the picture.
        if (Entity* hud = scene->FindRoot("HUD")) hud->SetActive(false);
        // Left running, the follow script could move the camera off the poses set below.
        if (auto* follow = FindObjectOfType<MainCameraFollow>()) follow->SetEnabled(false);
        if (Entity* aircraft = FindWithTag("PlayerAircraft")) aircraft->SetActive(false);
        Camera* cam = Camera::main();
        auto* terrain = FindObjectOfType<Terrain>();
        auto* sky = FindObjectOfType<SkyDome>();
        RenderSettings* rs = RenderSettings::Active();
        ASSERT_TRUE(cam && terrain && sky && rs && rs->fog);
        EXPECT_LE(rs->fogEndDistance, cam->farClipPlane) << "the fog is thick before the far plane";
        const Vec3 island = terrain->transform().position();
        // Copies taken before any painting; paintSky(false) puts these back before the next pose
        // is rendered.
        const Color skyAsIs[] = {sky->topColor, sky->horizonColor, sky->bottomColor};
        const Color settingsAsIs[] = {rs->skyTopColor, rs->skyHorizonColor, rs->skyGroundColor};
        // Sky painted magenta, so any sky showing where the sea should be stands out.
        auto paintSky = [&](bool magenta) {
            const Color m(1.f, 0.f, 1.f, 1.f);
            sky->topColor = magenta ? m : skyAsIs[0];
            sky->horizonColor = magenta ? m : skyAsIs[1];
            sky->bottomColor = magenta ? m : skyAsIs[2];
            sky->Rebuild();
            rs->skyTopColor = magenta ? m : settingsAsIs[0];
            rs->skyHorizonColor = magenta ? m : settingsAsIs[1];
            rs->skyGroundColor = magenta ? m : settingsAsIs[2];
        };

        auto gl = CreateGLRenderer({.width = kW, .height = kH, .vsync = false, .hidden = true}, &err);
        ASSERT_TRUE(gl) << err;
        int bad = 0, water = 0, beyond = 0;
        // Counts every bad pixel but reports only the first six per scene, so one broken pose does
        // not flood the log.
        auto fail = [&](const std::string& what) {
            if (bad++ < 6) ADD_FAILURE() << what;
        };
        for (float away : {5800.f, 9000.f, 16000.f})
            for (float height : {600.f, 2500.f})
                for (float heading = 0.f; heading < 360.f; heading += 45.f) {
                    // Out from the island, looking further out and a little down.
                    const float a = heading * Mathf::Deg2Rad;
                    // Matches the camera's yaw: heading 0 looks along +z, heading 90 along +x.
                    const Vec3 out(std::sin(a), 0.f, std::cos(a));
                    const Vec3 eye = island + out * away + Vec3(0.f, height, 0.f);
                    cam->transform().SetPosition(eye);
                    cam->transform().SetRotation(Quaternion::Euler(8.f, heading, 0.f));
                    // Run after the camera is placed, so the scene is updated for this pose before
                    // either picture is taken.
                    engine.Frame(1.f / 60.f);
                    Picture seen, painted;
                    ASSERT_TRUE(gl->RenderToPicture(kW, kH, seen));
                    paintSky(true);
                    ASSERT_TRUE(gl->RenderToPicture(kW, kH, painted));
                    paintSky(false);
                    const Vec3 forward = cam->transform().forward();
                    for (int y = 0; y < kH; y += 3)
                        for (int x = 0; x < kW; x += 6) {
                            Ray ray = cam->ViewportPointToRay(Vec3((x + 0.5f) / kW, (y + 0.5f) / kH, 0.f));
                            // Nearly level rays are dropped too, as the division below would put
                            // their sea point absurdly far off or blow up.
                            if (ray.direction.y >= -1e-3f) continue; // at or above the horizon
                            // Where the ray meets y = 0: from 2500 m up with a slope of -0.1 it is
                            // 25000 units along the ray.
                            const Vec3 onSea = ray.origin + ray.direction * (-ray.origin.y / ray.direction.y);
                            // Measured along the view direction, not along the ray, because the
                            // far plane is flat and square to that direction.
                            const float depth = glm::dot(onSea - eye, forward);
                            const std::string at = std::to_string(int(away)) + " m out at " + std::to_string(int(height)) +
                                                   " m, heading " + std::to_string(int(heading)) + ", pixel " +
                                                   std::to_string(x) + "," + std::to_string(y);
                            // Pixels within 5% of the far plane on either side are not judged,
                            // since rounding could put them on either side.
                            if (depth < 0.95f * cam->farClipPlane) {
                                ++water;
                                // Viewport y counts up from the bottom and picture rows down from
                                // the top, so y = 0 reads row 179.
                                if (Magenta(painted.At(x, kH - 1 - y))) fail(at + ": the sky shows where the sea should be");
                            } else if (depth > 1.05f * cam->farClipPlane) {
                                ++beyond;
                                Color32 c = seen.At(x, kH - 1 - y);
                                if (Distance(c, rs->fogColor) > 30.f)
                                    fail(at + ": past the far plane the sky is " + std::to_string(c.r) + "," +
                                         std::to_string(c.g) + "," + std::to_string(c.b) + ", not the fog");
                            }
                        }
                }
        // Without these minimum counts the test could pass by having sampled next to nothing.
        EXPECT_GT(water, 1000);
        EXPECT_GT(beyond, 100);
        EXPECT_EQ(bad, 0) << "of " << water << " pixels on the sea and " << beyond << " past the far plane";
        engine.scenes().Shutdown();
        modules.Shutdown();
    }
}

} // namespace
} // namespace vel
