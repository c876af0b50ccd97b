/*
 * Drives the player's input and settings components through engine frames and checks what comes
 * out: raw axes become aircraft commands, stored preferences become component fields, and changed
 * fields go back into the store. The tests put the managers on an entity of their own and run a
 * frame before they write the values under test, so that the components have started and found
 * each other. What a test stores before that frame stands for the preferences of an earlier
 * session. Results that need no further frame are read straight after the call, which pins the
 * notification and the calibration as immediate.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <limits>

#include "FlightTestUtil.h"
#include "platform/input/Input.h"
#include "settings/PrefKeys.h"

using namespace vel;

// The axis moves the setting by 1 per second at full deflection: from 0.2, half a second at 1
// gives 0.7. Two seconds from there would reach 2.7 and two seconds at -1 would then go below
// zero, so both ends of the 0 to 1 range are really hit. The 0.02 tolerance leaves room for about
// one frame of movement.
TEST(PlayerInput, ThrottleIsARateControlThatHoldsItsSetting) {
    FlightWorld w({.input = true});
    InputModule& input = *w.input();
    auto* sim = Entity::Create("Managers")->AddComponent<SimpleInputManager>();
    sim->throttleAxis = 0.2f;
    w.Frame(); // the manager finds its player before its first frame
    // Set again so that the count starts from exactly 0.2, whatever the first frame did to the
    // field.
    sim->throttleAxis = 0.2f;
    ASSERT_TRUE(input.GetPlayer(0)->SetAxisRaw("Throttle", 1.f));
    w.RunSeconds(0.5f);
    EXPECT_NEAR(sim->throttleAxis, 0.7f, 0.02f);
    ASSERT_TRUE(input.GetPlayer(0)->SetAxisRaw("Throttle", 0.f));
    w.RunSeconds(0.5f);
    EXPECT_NEAR(sim->throttleAxis, 0.7f, 0.02f) << "releasing keeps the setting";
    ASSERT_TRUE(input.GetPlayer(0)->SetAxisRaw("Throttle", 1.f));
    w.RunSeconds(2.f);
    EXPECT_FLOAT_EQ(sim->throttleAxis, 1.f) << "never above 1";
    ASSERT_TRUE(input.GetPlayer(0)->SetAxisRaw("Throttle", -1.f));
    w.RunSeconds(2.f);
    EXPECT_FLOAT_EQ(sim->throttleAxis, 0.f) << "never below 0";
}

// Roll and yaw get different sizes and signs so that each output tells which axis fed it: 0.5 *
// 0.7 = 0.35 can only come from roll, and -1 * 0.7 = -0.7 only from yaw.
TEST(PlayerInput, StickMappingFollowsTheControlScheme) {
    struct Case {
        bool triAxis, swapX, invertY;
        float roll, pitch, yaw;    // the manager's axes
        float expRoll, expPitch, expYaw;
    };
    // Sensitivity 0.7 throughout.
    const Case cases[] = {
        {false, false, false, 0.5f, 0.f, -1.f, 0.35f, 0.f, 0.35f},   // two-axis: yaw follows the roll stick
        {false, true, false, 0.5f, 0.f, -1.f, -0.7f, 0.f, -0.7f},    // swapped: the yaw axis drives both
        {true, false, false, 0.5f, 0.f, -1.f, 0.35f, 0.f, -0.7f},    // three-axis: separate roll and yaw
        {true, true, false, 0.5f, 0.f, -1.f, -0.7f, 0.f, 0.35f},     // three-axis swapped
        {false, false, true, 0.f, 0.5f, 0.f, 0.f, -0.35f, 0.f},      // invertY negates pitch only
    };
    for (const Case& c : cases) {
        FlightWorld w;
        auto* sim = Entity::Create("Managers")->AddComponent<SimpleInputManager>(); // no input module: fields stay
        Entity* a = w.MakeAircraft();
        auto* in = a->GetComponent<SimpleInput>();
        // The components start in this frame. The scheme flags are set after it, so that nothing
        // done at start can replace them.
        w.Frame();
        in->sensitivity = 0.7f;
        in->triAxis = c.triAxis;
        in->swapX = c.swapX;
        in->invertY = c.invertY;
        sim->rollAxis = c.roll;
        sim->pitchAxis = c.pitch;
        sim->yawAxis = c.yaw;
        sim->throttleAxis = 0.4f;
        sim->fireButton = true;
        w.Frame();
        SCOPED_TRACE(testing::Message() << "triAxis " << c.triAxis << " swapX " << c.swapX << " invertY " << c.invertY);
        EXPECT_NEAR(in->rollInput, c.expRoll, 1e-5f);
        EXPECT_NEAR(in->pitchInput, c.expPitch, 1e-5f);
        EXPECT_NEAR(in->yawInput, c.expYaw, 1e-5f);
        EXPECT_FLOAT_EQ(in->throttleInput, 0.4f) << "no sensitivity on the throttle";
        EXPECT_TRUE(in->fireInput);
    }
}

// Two keys are stored beforehand with values unlike the component's own, and the other six are
// absent. One start must therefore both read and write: it keeps the stored 1 and 0.9 and fills in
// the rest from the component's defaults.
TEST(PlayerSettings, FirstStartWritesEveryKeyAndChangesReachTheAircraft) {
    FlightWorld w;
    LogCapture log;
    PlayerPrefs::SetInt(PrefKeys::invertY, 1);
    PlayerPrefs::SetFloat(PrefKeys::playerSensitivity, 0.9f);
    Entity* m = Entity::Create("Managers");
    auto* sps = m->AddComponent<SimplePlayerSettings>();
    Entity* a = w.MakeAircraft();
    w.Frame();
    EXPECT_TRUE(log.Contains("player settings saved.. ", LogLevel::Info));
    const char* keys[] = {PrefKeys::triAxis,     PrefKeys::invertY,          PrefKeys::swapX,
                          PrefKeys::playerSensitivity, PrefKeys::musicVolume, PrefKeys::audioEffectsVolume,
                          PrefKeys::forwardRestAngle,  PrefKeys::forwardTiltLimit};
    for (const char* k : keys) EXPECT_TRUE(PlayerPrefs::HasKey(k)) << k;
    EXPECT_EQ(PlayerPrefs::GetInt(PrefKeys::triAxis), 0);
    EXPECT_FLOAT_EQ(PlayerPrefs::GetFloat(PrefKeys::forwardRestAngle), 40.f);
    EXPECT_FLOAT_EQ(PlayerPrefs::GetFloat(PrefKeys::forwardTiltLimit), 25.f);
    EXPECT_TRUE(sps->invertY) << "stored values win over the component's";
    EXPECT_FLOAT_EQ(sps->playerSensitivity, 0.9f);

    auto* in = a->GetComponent<SimpleInput>();
    EXPECT_TRUE(in->invertY) << "the aircraft took the settings before its first frame";
    EXPECT_FLOAT_EQ(in->sensitivity, 0.9f);
    // Changing the field alone tells nobody; the call below stores it and notifies. The aircraft
    // is checked with no frame in between, so the subscribers have to be called from inside that
    // call.
    sps->triAxis = true;
    sps->SaveSettingsAndFireNotificationEvent();
    EXPECT_TRUE(in->triAxis) << "subscribers hear of every change";
    EXPECT_EQ(PlayerPrefs::GetInt(PrefKeys::triAxis), 1);
}

// A stored float that is not a number would carry into the flight model: it falls back to the
// component's own value, says so, and the good value is stored in its place.
TEST(PlayerSettings, AStoredFloatThatIsNotFiniteFallsBackToItsDefault) {
    // Both kinds of non-finite value are tried because they fail differently: a NaN slips through
    // ordinary range comparisons, while an infinity does not.
    const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
    struct Case {
        const char* key;
        float stored;
        float SimplePlayerSettings::*field;
        float expected;
    } cases[] = {
        {PrefKeys::playerSensitivity, nan, &SimplePlayerSettings::playerSensitivity, 0.7f},
        {PrefKeys::playerSensitivity, inf, &SimplePlayerSettings::playerSensitivity, 0.7f},
        {PrefKeys::musicVolume, -inf, &SimplePlayerSettings::musicVolume, 1.f},
        {PrefKeys::forwardRestAngle, nan, &SimplePlayerSettings::forwardRestAngle, 40.f},
        {PrefKeys::forwardTiltLimit, inf, &SimplePlayerSettings::forwardTiltLimit, 25.f},
    };
    // The field is a pointer to member, so one loop can check whichever setting the case has
    // spoiled.
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.key << " = " << c.stored);
        FlightWorld w;
        LogCapture log;
        PlayerPrefs::SetFloat(c.key, c.stored);
        auto* sim = Entity::Create("Managers")->AddComponent<SimpleInputManager>();
        auto* sps = sim->entity().AddComponent<SimplePlayerSettings>();
        Entity* a = w.MakeAircraft();
        w.Frame();
        EXPECT_FLOAT_EQ(sps->*c.field, c.expected);
        EXPECT_TRUE(log.Contains(c.key, LogLevel::Warning));
        EXPECT_FLOAT_EQ(PlayerPrefs::GetFloat(c.key), c.expected) << "the bad value is replaced";
        // A deflected stick makes the sensitivity count: 0.5 times NaN or infinity would reach the
        // flight commands, and within the second of flight below the position would stop being
        // finite.
        sim->rollAxis = 0.5f;
        w.RunSeconds(1.f);
        Vec3 p = a->transform().position();
        EXPECT_TRUE(std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z));
    }
    // The calibration widget reads the tilt limit itself.
    FlightWorld w;
    // This world has no SimplePlayerSettings to repair the value first, so the 25 and the warning
    // must come from the widget itself.
    LogCapture log;
    PlayerPrefs::SetFloat(PrefKeys::forwardTiltLimit, nan);
    auto* cal = Entity::Create("Calibration")->AddComponent<CalibrateArtificialHorizon>();
    w.Frame();
    EXPECT_FLOAT_EQ(cal->maxVerticalTiltAngle, 25.f);
    EXPECT_TRUE(log.Contains(PrefKeys::forwardTiltLimit, LogLevel::Warning));
}

// Success is logged only when the settings reached the file.
TEST(PlayerSettings, SavedIsLoggedOnlyWhenTheSaveWorked) {
    FlightWorld w;
    // A folder that cannot be made: its parent is a regular file.
    std::ofstream(w.prefs()->dir / "blocker") << "x";
    // Creating the folder fails because "blocker" already exists as a file, so every save through
    // this store fails as well, without any need to change permissions.
    PrefsStore blocked((w.prefs()->dir / "blocker" / "prefs.json").string());
    PlayerPrefs::SetStore(&blocked);
    LogCapture log;
    Entity::Create("Managers")->AddComponent<SimplePlayerSettings>();
    w.Frame();
    EXPECT_TRUE(log.Contains("could not be saved", LogLevel::Warning));
    EXPECT_FALSE(log.Contains("player settings saved.. ", LogLevel::Info));
    // PlayerPrefs holds a bare pointer to the local store, which is destroyed before the world is.
    // Putting the world's own store back keeps that pointer valid during the teardown.
    PlayerPrefs::SetStore(w.prefs()->store.get());
}

// The new rest angle is rest + pitch * limit, held so that a full tilt from it stays within 90
// degrees. 40 + 0.4 * 25 = 50 fits; 60 + 1.2 * 25 = 90 is cut to 65, since 65 + 25 = 90; -50 - 25
// = -75 is cut to -65 in the same way.
TEST(PlayerSettings, CalibrationMakesThePresentPitchNeutral) {
    struct Case {
        float rest, limit, pitch, expected;
    };
    const Case cases[] = {{40, 25, 0.4f, 50}, {60, 25, 1.2f, 65}, {-50, 25, -1.f, -65}};
    for (const Case& c : cases) {
        FlightWorld w;
        PlayerPrefs::SetFloat(PrefKeys::forwardRestAngle, c.rest);
        PlayerPrefs::SetFloat(PrefKeys::forwardTiltLimit, c.limit);
        auto* sps = Entity::Create("Managers")->AddComponent<SimplePlayerSettings>();
        auto* cal = Entity::Create("Calibration")->AddComponent<CalibrateArtificialHorizon>();
        w.Frame();
        // Written after the frame and used at once, so that no update of the widget comes between
        // the reading and the calibration.
        cal->pitch = c.pitch; // what the device reads now
        cal->Calibrate();
        EXPECT_FLOAT_EQ(cal->newRestAngle, c.expected);
        EXPECT_FLOAT_EQ(sps->forwardRestAngle, c.expected);
        EXPECT_FLOAT_EQ(PlayerPrefs::GetFloat(PrefKeys::forwardRestAngle), c.expected);
    }
}

// The part turns from its own rest pose by maxRotation times the sine of input * 90 degrees. Half
// input therefore gives 10 + 30 * sin 45, about 31.2, and not the 25 of a straight line. Full
// negative input gives 10 - 30 = -20, which reads back as 340 because Euler angles come out
// between 0 and 360.
TEST(PlayerInput, ModelPartsTurnWithTheirInput) {
    FlightWorld w;
    Entity* a = w.MakeAircraft();
    // Left enabled, it would write its own commands over the pitchInput set in the loop.
    a->GetComponent<SimpleInput>()->SetEnabled(false);
    Entity* stick = Entity::Create("Stick", a);
    // The 10 degrees are set before the component is added, so that it meets this pose as its
    // neutral one.
    stick->transform().SetLocalEulerAngles({10, 0, 0});
    auto* rot = stick->AddComponent<AircraftInputRotate>();
    rot->matchInput = AircraftInputRotate::MatchInput::pitch;
    rot->maxRotation = 30;
    rot->rotationAxis = Vec3(1, 0, 0);
    w.Frame();
    auto* in = a->GetComponent<AircraftInput>();
    struct Case {
        float input, expected;
    };
    for (Case c : {Case{0.f, 10.f}, Case{1.f, 40.f}, Case{0.5f, 10.f + 30.f * std::sin(45.f * Mathf::Deg2Rad)}, Case{-1.f, 340.f}}) {
        in->pitchInput = c.input;
        w.Frame();
        EXPECT_NEAR(stick->transform().localEulerAngles().x, c.expected, 0.01f) << "input " << c.input;
    }
}
