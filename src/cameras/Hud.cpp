/*
 * Turns flight data into on-screen readings. SimpleHUD and HorizonHeadingLadder read the shared
 * SimpleOutputManager, while CockpitHUD reads the AircraftFlight found among its parents. Start
 * looks the source up, and Update does nothing while it is absent. Speeds and heights come in
 * metres and seconds and pass through the same two conversion functions before display. World
 * points are projected through the main camera before an element is moved. Display elements are
 * tested before use, so a layout may leave some out.
 */
#include "cameras/Hud.h"


#include "awareness/NoticeBoard.h"
#include "flight/SimpleOutputManager.h"
#include "platform/core/Time.h"
#include "platform/math/Format.h"
#include "platform/physics/Physics.h"
#include "platform/render/Camera.h"
#include "platform/ui/Controls.h"
#include "platform/ui/Graphics.h"
#include "platform/ui/RectTransform.h"

namespace vel {

// The factors start from metres per second: 100 becomes 360 km/h or 194 knots, and mps passes
// through unchanged.
float ConvertSpeed(float v, SpeedUnit unit) {
    switch (unit) {
    case SpeedUnit::kmph: return v * 3.6f;
    case SpeedUnit::knots: return v * 1.94f;
    case SpeedUnit::mps: break;
    }
    return v;
}
float ConvertHeight(float h, HeightUnit unit) { return unit == HeightUnit::feet ? h * 3.28f : h; }
const char* SpeedLabel(SpeedUnit unit) {
    switch (unit) {
    case SpeedUnit::kmph: return "(km/h)";
    case SpeedUnit::knots: return "(knt)";
    case SpeedUnit::mps: break;
    }
    return "(m/s)";
}
const char* HeightLabel(HeightUnit unit) { return unit == HeightUnit::feet ? "(feet)" : "(mtr)"; }

namespace {
void SetScreenPosition(Component& element, Vec2 screen) {
    if (auto* rt = element.GetComponent<RectTransform>()) rt->SetPosition(screen);
}
// An element without a RectTransform is moved through its plain transform instead; both paths set
// the local z to 0.
void SetLocalUiPosition(Component& element, Vec2 local) {
    if (auto* rt = element.GetComponent<RectTransform>()) rt->SetLocalPosition(Vec3(local, 0.f));
    else element.transform().SetLocalPosition(Vec3(local, 0.f));
}
} // namespace

// ---------------------------------------------------------------- SimpleHUD

void SimpleHUD::WriteUnitLabels() {
    if (speedText) speedText->SetText(SpeedLabel(speedUnit));
    if (heightText) heightText->SetText(HeightLabel(heightUnit));
}

void SimpleHUD::Start() {
    som = SimpleOutputManager::instance();
    WriteUnitLabels();
    // The remembered units match the labels just written, so Update rewrites the labels only after
    // a later change.
    oldSpeedUnit = speedUnit;
    oldHeightUnit = heightUnit;
    // Until this delay ends, Update leaves the stall flasher's text alone.
    Invoke("InitDelayOver", initDelay);
}

void SimpleHUD::Update() {
    SimpleOutputManager* out = som.Get();
    if (!out) return;
    fetchedSpeed = ConvertSpeed(out->aircraftSpeed, speedUnit);
    fetchedHeight = ConvertHeight(out->aircraftHeight(), heightUnit);
    // The converted figure is compared, not the raw one, so a unit switch that changes the number
    // also refreshes the digits.
    if (speedValue && shownSpeed_.Moved(fetchedSpeed)) speedValue->SetText(FormatNumber(fetchedSpeed, "000"));
    if (heightValue && shownHeight_.Moved(fetchedHeight)) heightValue->SetText(FormatNumber(fetchedHeight, "00000"));
    if (headingText && shownHeading_.Moved(out->aircraftHeading))
        headingText->SetText(FormatNumber(out->aircraftHeading, "000"));

    // The aim point lies drawDistance ahead along the nose, not along the flight path.
    Vec3 boresight = out->aircraftPosition + Quaternion::Euler(out->aircraftRotation) * Vec3(0, 0, 1) * drawDistance;
    Camera* cam = Camera::main();
    if (crossHair && cam) SetScreenPosition(*crossHair, Vec2(cam->WorldToScreenPoint(boresight)));
    if (horizonLine && cam) {
        // Keeping x and z but setting y to 0 puts the line at world height zero beneath the aim
        // point, so it shifts against the crosshair as the aircraft pitches.
        SetScreenPosition(*horizonLine, Vec2(cam->WorldToScreenPoint(Vec3(boresight.x, 0, boresight.z))));
        // The opposite of the camera's roll keeps the line level with the world when the view
        // banks.
        horizonLine->transform().SetRotation(Quaternion::Euler(0, 0, -cam->transform().eulerAngles().z));
    }
    // With the default multiplier of 0.25, a health of 2 gives a fill of 0.5.
    if (healthCircle) healthCircle->SetFillAmount(out->health * healthDisplayMuliplier);
    if (speedUnit != oldSpeedUnit || heightUnit != oldHeightUnit) WriteUnitLabels();
    // An empty text stands for no warning, and being on deck suppresses the warning even while the
    // stall flag is set.
    if (initDelayDone && stallFlasher)
        stallFlasher->flashText = out->isStalling && !out->isOnDeck ? "STALL" : "";
    // Stored after the comparison above; storing earlier would hide the unit change and leave
    // stale labels.
    oldSpeedUnit = speedUnit;
    oldHeightUnit = heightUnit;
}

// ---------------------------------------------------------------- CockpitHUD

void CockpitHUD::Start() { af = GetComponentInParent<AircraftFlight>(); }

// Goes from world to screen through the main camera, then from screen to this rectangle's local
// space through the detached cockpit camera if one is set. On false, local must not be used.
bool CockpitHUD::CanvasPoint(Vec3 world, Vec2& local) const {
    Camera* main = Camera::main();
    auto* rect = GetComponent<RectTransform>();
    if (!main || !rect) return false;
    Vec2 screen(main->WorldToScreenPoint(world));
    const Camera* view = cockpitCameraIfDetached ? cockpitCameraIfDetached.Get() : main;
    return ScreenPointToLocalPointInRectangle(*rect, screen, view, local);
}

void CockpitHUD::Update() {
    AircraftFlight* f = af.Get();
    if (!f) return;
    float dt = Time::deltaTime();
    Transform& body = f->transform();
    float s = f->acSpeed;
    float h = f->height;
    // Taken before s is converted, because the divisor is the speed of sound in metres per second:
    // 171.5 m/s gives 0.5.
    float mach = s / 343.f;
    float aoa = Vector3::Angle(body.forward(), f->velocity);
    float g = Vector3::Magnitude(Physics::gravity());
    // Change of velocity per second, in multiples of gravity and along world axes. With gravity
    // 9.81 and a 0.02 s frame, a change of 0.3924 m/s reads 2. Steady flight reads 0, and a zero
    // time step or zero gravity gives 0 instead of a division by zero.
    Vec3 load = dt > 0 && g > 0 ? (f->velocity - lastVel) / (dt * g) : Vec3(0.f);
    s = ConvertSpeed(s, speedUnit);
    h = ConvertHeight(h, heightUnit);

    if (speedValue) speedValue->SetText(FormatGeneral(s));
    if (altitudeValue) altitudeValue->SetText(FormatGeneral(h));
    if (headingValue) headingValue->SetText(FormatGeneral(f->heading));
    if (timeValue) timeValue->SetText(FormatGeneral(static_cast<float>(Time::timeSinceLevelLoad())));
    if (machFraction) machFraction->SetText(FormatGeneral(mach));
    if (engineSlider) engineSlider->SetValue(f->engine);
    if (AoA) AoA->SetText(FormatNumber(aoa, "00.0"));
    if (gForce) gForce->SetText(FormatVector(load, "0.0"));

    // The offset counts texture heights in the displayed unit: a speed of 50 with a ladder height
    // of 20 scrolls by 2.5. Changing the unit therefore calls for a matching ladder height.
    if (speedVerticalLadder) speedVerticalLadder->uvRect = Vec4(0, s / speedLadderHeightinSpeedUnit, 1, 1);
    if (altitudeVerticalLadder) altitudeVerticalLadder->uvRect = Vec4(0, h / altLadderHeightinAltUnit, 1, 1);
    // A full circle is one texture width, so heading 90 adds 0.25 to the offset.
    if (headingLadder) headingLadder->uvRect = Vec4(headingLadderUVoffset + f->heading / 360.f, 0, 1, 1);

    Vec3 pos = body.position();
    Vec2 local;
    if (levelIndicator && CanvasPoint(pos + body.forward() * projectionDistance, local)) {
        SetLocalUiPosition(*levelIndicator, local);
        levelIndicator->transform().SetLocalRotation(Quaternion::Euler(0, 0, -body.eulerAngles().z));
    }
    if (velocityVector) {
        // Only the direction matters for the projection. At 10 m/s or less the velocity gives no
        // steady direction, so the marker falls back to the nose.
        Vec3 v = Vector3::Magnitude(f->velocity) > 10.f ? pos + f->velocity * projectionDistance
                                                         : pos + body.forward() * 100.f;
        if (CanvasPoint(v, local)) SetLocalUiPosition(*velocityVector, local);
    }
    if (pitchLadder) {
        float pitch = body.eulerAngles().x;
        // The sine makes angles just below 360 act as small negative ones: with radius 300, 30
        // degrees gives 150 and 350 degrees gives about -52.
        SetLocalUiPosition(*pitchLadder, Vec2(0, radiusPitchLadderCircle * std::sin(pitch * Mathf::Deg2Rad)));
    }
    // Must stay after the load calculation, which needs the previous frame's velocity.
    lastVel = f->velocity;
}

// ---------------------------------------------------------------- HorizonHeadingLadder

void HorizonHeadingLadder::Start() {
    som = SimpleOutputManager::instance();
    // Replaces any reference set through the registered field with the image on this component's
    // own entity.
    headingLadder = GetComponent<RawImage>();
}

void HorizonHeadingLadder::Update() {
    if (!som || !headingLadder) return;
    headingLadder->uvRect = Vec4(som->aircraftHeading / 360.f + headingLadderUVoffset, 0, 1, 1);
}

// ---------------------------------------------------------------- registration

VEL_REGISTER(SimpleHUD) {
    // The output manager, the remembered units and the shown spans are not registered, since Start
    // and Update maintain them.
    VEL_FIELD(speedText);
    VEL_FIELD(speedValue);
    VEL_FIELD(heightText);
    VEL_FIELD(heightValue);
    VEL_FIELD(headingText);
    VEL_FIELD(stallFlasher);
    VEL_FIELD(crossHair);
    VEL_FIELD(horizonLine);
    VEL_FIELD(healthCircle);
    VEL_FIELD(healthDisplayMuliplier);
    VEL_FIELD(speedUnit);
    VEL_FIELD(heightUnit);
    VEL_FIELD(drawDistance);
    VEL_FIELD(fetchedSpeed);
    VEL_FIELD(fetchedHeight);
    VEL_FIELD(initDelay);
    VEL_FIELD(initDelayDone);
    // Start schedules this operation by the same string, so both must be renamed together.
    t.Operation("InitDelayOver", &SimpleHUD::InitDelayOver);
}

VEL_REGISTER(CockpitHUD) {
    // The flight reference and last velocity are left out here because Start and Update set them.
    VEL_FIELD(levelIndicator);
    VEL_FIELD(velocityVector);
    VEL_FIELD(speedValue);
    VEL_FIELD(altitudeValue);
    VEL_FIELD(timeValue);
    VEL_FIELD(headingValue);
    VEL_FIELD(engineSlider);
    VEL_FIELD(AoA);
    VEL_FIELD(machFraction);
    VEL_FIELD(gForce);
    VEL_FIELD(speedUnit);
    VEL_FIELD(heightUnit);
    VEL_FIELD(projectionDistance);
    VEL_FIELD(speedVerticalLadder);
    VEL_FIELD(speedLadderHeightinSpeedUnit);
    VEL_FIELD(altitudeVerticalLadder);
    VEL_FIELD(altLadderHeightinAltUnit);
    VEL_FIELD(pitchLadder);
    VEL_FIELD(radiusPitchLadderCircle);
    VEL_FIELD(headingLadder);
    VEL_FIELD(headingLadderUVoffset);
    VEL_FIELD(cockpitCameraIfDetached);
}

VEL_REGISTER(HorizonHeadingLadder) {
    VEL_FIELD(headingLadder);
    VEL_FIELD(headingLadderUVoffset);
}

} // namespace vel
