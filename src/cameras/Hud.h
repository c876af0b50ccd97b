/*
 * Declares three independent display components and the unit helpers they draw on. Each component
 * finds its data source in Start and refreshes its elements in Update, so nothing needs to push
 * values into it. The chase view also keeps the last shown numbers and units to avoid needless
 * text updates, while the cockpit view keeps the last velocity to derive its load reading.
 */
#pragma once
// The flight displays: the chase-view HUD, the cockpit head-up display and the heading tape.
#include "flight/AircraftRoles.h"
#include "platform/math/Format.h"

namespace vel {

class Text;
class Image;
class RawImage;
class Slider;
class Camera;
class SimpleOutputManager;
class SubNoticeFlasher;

// The numbers are repeated in the VEL_ENUM tables at the end, so both places must change together.
enum class SpeedUnit { mps = 0, kmph = 1, knots = 2 };
enum class HeightUnit { meter = 0, feet = 1 };

// Unit conversions and labels shared by the displays.
float ConvertSpeed(float metresPerSecond, SpeedUnit unit);
// Takes metres; 100 becomes 328 feet.
float ConvertHeight(float metres, HeightUnit unit);
const char* SpeedLabel(SpeedUnit unit);
const char* HeightLabel(HeightUnit unit);

class SimpleHUD : public Component {
    VEL_OBJECT(SimpleHUD, Component)
public:
    Ref<Text> speedText, speedValue, heightText, heightValue, headingText;
    Ref<SubNoticeFlasher> stallFlasher;
    Ref<Image> crossHair, horizonLine, healthCircle;
    float healthDisplayMuliplier = 0.25f;
    SpeedUnit speedUnit = SpeedUnit::mps;
    HeightUnit heightUnit = HeightUnit::meter;
    // Metres ahead of the aircraft at which the crosshair's aim point is placed.
    float drawDistance = 5000;
    Ref<SimpleOutputManager> som;
    float fetchedSpeed = 0, fetchedHeight = 0;
    float initDelay = 0.5f;
    bool initDelayDone = false;
    // Units at the end of the previous Update; a difference triggers new labels.
    SpeedUnit oldSpeedUnit = SpeedUnit::mps;
    HeightUnit oldHeightUnit = HeightUnit::meter;

    void Start() override;
    void Update() override;
    void InitDelayOver() { initDelayDone = true; }

private:
    void WriteUnitLabels();
    WholeNumberSpan shownSpeed_, shownHeight_, shownHeading_; // formatted only when they move
};

class CockpitHUD : public Component {
    VEL_OBJECT(CockpitHUD, Component)
public:
    Ref<Image> levelIndicator, velocityVector;
    Ref<Text> speedValue, altitudeValue, timeValue, headingValue;
    Ref<Slider> engineSlider;
    Ref<Text> AoA, machFraction, gForce;
    SpeedUnit speedUnit = SpeedUnit::mps;
    HeightUnit heightUnit = HeightUnit::meter;
    float projectionDistance = 1000;
    Ref<RawImage> speedVerticalLadder;
    // Speed span, in the chosen speedUnit, that scrolls the ladder by one whole texture. It is a
    // divisor, so it must not be 0.
    float speedLadderHeightinSpeedUnit = 20;
    Ref<RawImage> altitudeVerticalLadder;
    float altLadderHeightinAltUnit = 20;
    Ref<Image> pitchLadder;
    float radiusPitchLadderCircle = 300;
    Ref<RawImage> headingLadder;
    float headingLadderUVoffset = 0;
    // When unset, the main camera also serves for the screen-to-canvas step.
    Ref<Camera> cockpitCameraIfDetached;
    Vec3 lastVel{0.f};
    Ref<AircraftFlight> af;

    void Start() override;
    void Update() override;

private:
    bool CanvasPoint(Vec3 world, Vec2& local) const;
};

class HorizonHeadingLadder : public Component {
    VEL_OBJECT(HorizonHeadingLadder, Component)
public:
    Ref<RawImage> headingLadder;
    // A fraction of the texture width, not degrees: 0.5 shifts the tape by half a turn.
    float headingLadderUVoffset = 0;
    Ref<SimpleOutputManager> som;

    void Start() override;
    void Update() override;
};

} // namespace vel

VEL_ENUM(vel::SpeedUnit, {{"mps", 0}, {"kmph", 1}, {"knots", 2}})
VEL_ENUM(vel::HeightUnit, {{"meter", 0}, {"feet", 1}})
