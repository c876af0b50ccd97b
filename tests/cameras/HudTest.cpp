/*
 * Feeds flight values to the HUD components, runs frames and reads back the texts, fills and tape
 * offsets they produce. The Hud fixture wires a SimpleHUD to its widgets; its tests write to the
 * SimpleOutputManager, step the world and compare the widgets. The heading tape reads the same
 * manager but gets a scene of its own. The cockpit HUD is driven by AircraftFlight instead, and
 * also needs a camera and a sized canvas to place its marker. A value must be written before the
 * frame that is to show it.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "awareness/NoticeBoard.h"
#include "cameras/Hud.h"
#include "flight/SimpleOutputManager.h"
#include "platform/math/Format.h"
#include "platform/render/Camera.h"
#include "platform/ui/Graphics.h"
#include "platform/ui/RectTransform.h"
#include "support/TestWorld.h"

using namespace vel;

namespace {
struct Hud {
    TestWorld world;
    SimpleOutputManager* som = nullptr;
    SimpleHUD* hud = nullptr;
    Text *speed = nullptr, *speedUnit = nullptr, *height = nullptr, *heightUnit = nullptr, *heading = nullptr,
         *stall = nullptr;
    SubNoticeFlasher* flasher = nullptr;
    Image* ring = nullptr;

    Hud(SpeedUnit su, HeightUnit hu) {
        som = Entity::Create("Managers")->AddComponent<SimpleOutputManager>();
        Entity* canvas = Entity::Create("HUD");
        auto text = [&](const char* name) { return Entity::Create(name, canvas)->AddComponent<Text>(); };
        speed = text("Speed");
        speedUnit = text("SpeedUnit");
        height = text("Height");
        heightUnit = text("HeightUnit");
        heading = text("Heading");
        stall = text("Stall");
        // Shares the entity with the stall Text, which is where its flashText appears; the HUD is
        // handed the flasher and not that text.
        flasher = stall->entity().AddComponent<SubNoticeFlasher>();
        ring = Entity::Create("Ring", canvas)->AddComponent<Image>();
        hud = canvas->AddComponent<SimpleHUD>();
        hud->speedValue = speed;
        hud->speedText = speedUnit;
        hud->heightValue = height;
        hud->heightText = heightUnit;
        hud->headingText = heading;
        hud->stallFlasher = flasher;
        hud->healthCircle = ring;
        hud->speedUnit = su;
        hud->heightUnit = hu;
    }
};
} // namespace

TEST(Hud, ReadOutsUseTheirUnitsAndFormats) {
    struct Case {
        SpeedUnit su;
        HeightUnit hu;
        float speed, height, heading;
        const char *speedText, *speedLabel, *heightText, *heightLabel, *headingText;
    };
    // Inputs are in m/s and metres. 100 m/s is 360 km/h or 194.4 knots, shown as 194. 1000 m reads
    // 3280 feet, so the factor is about 3.28; 3.28084 would round to 3281. A heading of 359.6
    // rounds up to 360 and is not wrapped to 000.
    const Case cases[] = {
        {SpeedUnit::mps, HeightUnit::meter, 100, 12.4f, 7, "100", "(m/s)", "00012", "(mtr)", "007"},
        {SpeedUnit::kmph, HeightUnit::feet, 100, 1000, 270, "360", "(km/h)", "03280", "(feet)", "270"},
        {SpeedUnit::knots, HeightUnit::meter, 100, 0, 359.6f, "194", "(knt)", "00000", "(mtr)", "360"},
    };
    for (const Case& c : cases) {
        Hud h(c.su, c.hu);
        h.som->aircraftSpeed = c.speed;
        h.som->_aircraftHeight = c.height;
        h.som->aircraftHeading = c.heading;
        h.world.Frame();
        EXPECT_EQ(h.speed->text, c.speedText);
        EXPECT_EQ(h.speedUnit->text, c.speedLabel);
        EXPECT_EQ(h.height->text, c.heightText);
        EXPECT_EQ(h.heightUnit->text, c.heightLabel);
        EXPECT_EQ(h.heading->text, c.headingText);
    }
}

// The read-outs are formatted again only when the rounded value changes: frame after frame
// each shows what formatting the value afresh shows, through ties, signs and odd values.
TEST(Hud, ReadOutsFollowEveryChangeOfTheShownValue) {
    // Metres and m/s need no conversion, so the raw value can be formatted directly for
    // comparison.
    Hud h(SpeedUnit::mps, HeightUnit::meter);
    // Picked to catch a stale text: 100.4 to 100.6 crosses from 100 to 101, the .5 values are
    // ties, and -0.2 rounds to zero from below. NaN equals nothing, itself included, so the 7
    // after it must still replace the text and the second 7 must leave it right.
    const float values[] = {100.f, 100.2f, 100.4f, 100.6f, 100.5f, 101.5f, 102.5f, 102.49f, 0.f, -0.2f, -0.6f,
                            0.4f, 359.6f, 359.4f, std::nanf(""), 7.f, 7.f};
    for (float v : values) {
        h.som->aircraftSpeed = v;
        h.som->_aircraftHeight = v;
        h.som->aircraftHeading = v;
        h.world.Frame();
        // Expected texts come from FormatNumber itself, so this test checks that the read-outs
        // keep up; the literal texts are checked in the test above.
        EXPECT_EQ(h.speed->text, FormatNumber(v, "000")) << v;
        EXPECT_EQ(h.height->text, FormatNumber(v, "00000")) << v;
        EXPECT_EQ(h.heading->text, FormatNumber(v, "000")) << v;
    }
}

TEST(Hud, StallWarningWaitsHalfASecondAndNeverShowsOnDeck) {
    Hud h(SpeedUnit::mps, HeightUnit::meter);
    h.som->isStalling = true;
    h.world.RunFrames(25); // 0.42 s
    EXPECT_EQ(h.flasher->flashText, "");
    EXPECT_EQ(h.stall->text, "");
    // 35 frames in all, 0.58 s, which is past the half second.
    h.world.RunFrames(10);
    EXPECT_EQ(h.flasher->flashText, "STALL");
    EXPECT_EQ(h.stall->text, "STALL") << "the flasher shows it";
    // isStalling stays true, so it is the deck flag that has to clear the warning.
    h.som->isOnDeck = true;
    h.world.Frame();
    // The request is gone after one frame, but a blink already running may still show its text, so
    // the label is checked a second later.
    EXPECT_EQ(h.flasher->flashText, "");
    h.world.RunFrames(60); // the running blink finishes and does not restart
    EXPECT_EQ(h.stall->text, "");
}

TEST(Hud, HealthRingFillsAQuarterAtFullHealth) {
    Hud h(SpeedUnit::mps, HeightUnit::meter);
    h.som->health = 1.f;
    h.world.Frame();
    EXPECT_FLOAT_EQ(h.ring->fillAmount, 0.25f);
    h.som->health = 0.5f;
    h.world.Frame();
    // Health is a fraction scaled by a quarter: 0.5 * 0.25 = 0.125.
    EXPECT_FLOAT_EQ(h.ring->fillAmount, 0.125f);
}

TEST(Hud, HeadingTapeMovesAQuarterWidthAtNinetyDegrees) {
    TestWorld world;
    auto* som = Entity::Create("Managers")->AddComponent<SimpleOutputManager>();
    Entity* tape = Entity::Create("Tape");
    auto* raw = tape->AddComponent<RawImage>();
    tape->AddComponent<HorizonHeadingLadder>();
    som->aircraftHeading = 90;
    world.Frame();
    // A full turn is one texture width: 90 / 360 = 0.25.
    EXPECT_FLOAT_EQ(raw->uvRect.x, 0.25f);
}

TEST(CockpitHud, ReadOutsTapesAndTheSlowFlightPathMarker) {
    TestWorld world;
    Entity* camEntity = Entity::Create("Main Camera");
    camEntity->SetTag("MainCamera");
    auto* cam = camEntity->AddComponent<Camera>();
    Entity* aircraft = Entity::Create("Aircraft");
    auto* af = aircraft->AddComponent<AircraftFlight>();
    // Camera and aircraft both sit at the origin facing +z, so a point 100 m ahead of the nose is
    // simply (0, 0, 100).
    camEntity->SetParent(aircraft, false); // the camera looks along the nose
    Entity* canvas = Entity::Create("Cockpit", aircraft);
    canvas->AddComponent<Canvas>();
    canvas->AddComponent<RectTransform>()->sizeDelta = Vec2(1920, 1080);
    auto* hud = canvas->AddComponent<CockpitHUD>();
    Entity* fpm = Entity::Create("FlightPath", canvas);
    fpm->AddComponent<RectTransform>();
    hud->velocityVector = fpm->AddComponent<Image>();
    Entity* tape = Entity::Create("SpeedTape", canvas);
    tape->AddComponent<RectTransform>();
    hud->speedVerticalLadder = tape->AddComponent<RawImage>();
    Entity* aoa = Entity::Create("AoA", canvas);
    aoa->AddComponent<RectTransform>();
    hud->AoA = aoa->AddComponent<Text>();
    hud->speedUnit = SpeedUnit::kmph;
    af->acSpeed = 100;
    af->velocity = Vec3(5, 0, 0); // slow and sideways: the marker still goes 100 m ahead of the nose
    world.Frame();
    // 100 m/s becomes 360 km/h, and 20 units make one texture height, giving 18; unconverted m/s
    // would give 5.
    EXPECT_FLOAT_EQ(hud->speedVerticalLadder->uvRect.y, 360.f / 20.f) << "the tape scrolls in the display unit";
    EXPECT_EQ(hud->AoA->text, "90.0") << "the nose points 90° off a sideways velocity";
    Vec2 local;
    // The expected place is worked out separately: the world point is projected to the screen,
    // then into the canvas's own coordinates. Without a hit on the canvas plane, local would mean
    // nothing, hence the ASSERT.
    ASSERT_TRUE(ScreenPointToLocalPointInRectangle(*canvas->GetComponent<RectTransform>(),
                                                   Vec2(cam->WorldToScreenPoint(Vec3(0, 0, 100))), cam, local));
    Vec3 at = fpm->GetComponent<RectTransform>()->localPosition();
    EXPECT_NEAR(at.x, local.x, 0.5f);
    EXPECT_NEAR(at.y, local.y, 0.5f);

    // About 11° to the right of the nose, since atan(20 / 100) is 11.3°. The earlier position was
    // copied into at, so it still holds the nose point for comparison.
    af->velocity = Vec3(20, 0, 100); // fast: the marker follows the velocity, right of the nose
    world.Frame();
    EXPECT_GT(fpm->GetComponent<RectTransform>()->localPosition().x, at.x + 10.f);
}
