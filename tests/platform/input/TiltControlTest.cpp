// Tilt steering from a synthetic accelerometer.
#include "platform/core/TypeInfo.h"
#include "InputTestUtil.h"
#include "platform/input/TiltControl.h"

namespace vel::testing {
namespace {

// Feeds a tilt control from angles instead of a device. The angles become an acceleration vector,
// and the control has to recover them from it, so each case tests the conversion in both
// directions.
class TiltControlTest : public InputTest {
protected:
    TiltControl* MakeTilt() { return Entity::Create("Tilt")->AddComponent<TiltControl>(); }
    void HoldDevice(float pitch, float bank) {
        input.SetAcceleration(TiltControl::AccelerationFor(pitch, bank));
        Frame();
    }
};

TEST_F(TiltControlTest, RestAnglePlusLimitGivesFullDeflection) {
    TiltControl* tilt = MakeTilt();
    // The table below is worked out from these two defaults, so a changed default should stop the
    // test here and not fail every row.
    ASSERT_EQ(tilt->restAngle, 40.f);
    ASSERT_EQ(tilt->tiltLimit, 25.f);
    // Each axis is the angle away from rest divided by the limit, cut to -1..1. A pitch of 52.5
    // gives (52.5 - 40) / 25 = 0.5, and a bank of 10 gives 10 / 25 = 0.4, since bank rests at 0.
    struct Case {
        float pitch, bank;
        float pitchAxis, rollAxis;
    } cases[] = {
        {40.f, 0.f, 0.f, 0.f},       // at rest
        {65.f, 0.f, 1.f, 0.f},       // rest + limit
        {15.f, 0.f, -1.f, 0.f},      // rest - limit
        {52.5f, 0.f, 0.5f, 0.f},
        {85.f, 0.f, 1.f, 0.f},       // beyond the limit: clamped
        {40.f, 25.f, 0.f, 1.f},      // banked clockwise by the roll limit
        {40.f, -12.5f, 0.f, -0.5f},
        {65.f, 10.f, 1.f, 0.4f},
    };
    for (const auto& c : cases) {
        HoldDevice(c.pitch, c.bank);
        SCOPED_TRACE("pitch " + std::to_string(c.pitch) + " bank " + std::to_string(c.bank));
        EXPECT_NEAR(P0().GetAxisRaw("Pitch"), c.pitchAxis, 1e-4f);
        EXPECT_NEAR(P0().GetAxisRaw("Roll"), c.rollAxis, 1e-4f);
        EXPECT_NEAR(tilt->deviceAngles().x, c.pitch, 1e-3f);
        EXPECT_NEAR(tilt->deviceAngles().y, c.bank, 1e-3f);
    }
}

TEST_F(TiltControlTest, RestAngleAndLimitChangeAtRunTime) {
    TiltControl* tilt = MakeTilt();
    // The settings screen reaches the tilt control through its public operations.
    ASSERT_TRUE(CallOperation(*tilt, "SetRestAngle", std::vector<Value>{Value(50.f)}));
    ASSERT_TRUE(CallOperation(*tilt, "SetTiltLimit", std::vector<Value>{Value(10.f)}));
    HoldDevice(50.f, 0.f);
    EXPECT_NEAR(P0().GetAxisRaw("Pitch"), 0.f, 1e-4f);
    HoldDevice(60.f, 0.f);
    EXPECT_NEAR(P0().GetAxisRaw("Pitch"), 1.f, 1e-4f);
    // The new values are both in use: (45 - 50) / 10 = -0.5.
    HoldDevice(45.f, 0.f);
    EXPECT_NEAR(P0().GetAxisRaw("Pitch"), -0.5f, 1e-4f);
    // The smoothed value reaches full deflection too, at the map's rate.
    HoldDevice(60.f, 0.f);
    // HoldDevice has already run one frame, so the smoothed value gets 0.6 s in all to climb from
    // the negative side to 1.
    Frames(5);
    EXPECT_NEAR(P0().GetAxis("Pitch"), 1.f, 1e-4f);
}

TEST_F(TiltControlTest, NoAccelerometerFeedsNothing) {
    TiltControl* tilt = MakeTilt();
    Frame();
    EXPECT_EQ(P0().GetAxisRaw("Pitch"), 0.f);
    HoldDevice(65.f, 0.f);
    ASSERT_NEAR(P0().GetAxisRaw("Pitch"), 1.f, 1e-4f);
    // An empty value means that there is no accelerometer. The axis was brought to 1 first, so
    // this shows that the last reading is dropped and not held.
    input.SetAcceleration(std::nullopt);
    Frame();
    EXPECT_EQ(P0().GetAxisRaw("Pitch"), 0.f);
    EXPECT_EQ(tilt->pitch(), 0.f);
}

TEST_F(TiltControlTest, DisabledTiltStopsFeeding) {
    TiltControl* tilt = MakeTilt();
    HoldDevice(65.f, 25.f);
    ASSERT_NEAR(P0().GetAxisRaw("Roll"), 1.f, 1e-4f);
    // The acceleration stays set, so the axes can return to 0 only because the disabled control no
    // longer feeds them.
    tilt->SetEnabled(false);
    Frame();
    EXPECT_EQ(P0().GetAxisRaw("Pitch"), 0.f);
    EXPECT_EQ(P0().GetAxisRaw("Roll"), 0.f);
}

TEST(TiltMath, DeflectionAndDeviceAngles) {
    EXPECT_FLOAT_EQ(TiltControl::Deflection(40.f, 40.f, 25.f), 0.f);
    EXPECT_FLOAT_EQ(TiltControl::Deflection(65.f, 40.f, 25.f), 1.f);
    // (0 - 40) / 25 is -1.6 and is cut to -1.
    EXPECT_FLOAT_EQ(TiltControl::Deflection(0.f, 40.f, 25.f), -1.f);
    // A limit of zero gives no deflection at all instead of a division by zero.
    EXPECT_FLOAT_EQ(TiltControl::Deflection(50.f, 40.f, 0.f), 0.f);
    // Upright, lying face up, and an accelerometer reading in plain numbers.
    EXPECT_NEAR(TiltControl::DeviceAngles(Vec3(0, 1, 0)).x, 0.f, 1e-5f);
    EXPECT_NEAR(TiltControl::DeviceAngles(Vec3(0, 0, 1)).x, 90.f, 1e-5f);
    // The vector has length 1. Equal y and z mean a pitch of 45 degrees, and an x of -0.5 is the
    // sine of a 30 degree bank, so a negative x stands for a positive bank.
    Vec2 a = TiltControl::DeviceAngles(Vec3(-0.5f, 0.6123724f, 0.6123724f));
    EXPECT_NEAR(a.x, 45.f, 1e-3f);
    EXPECT_NEAR(a.y, 30.f, 1e-3f);
}

} // namespace
} // namespace vel::testing
