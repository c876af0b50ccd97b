/*
 * Finds the nearest aircraft that a unit's scanner can pick out. While enabled, Update keeps one
 * scan routine going: it collects the tagged aircraft afresh, Identify narrows them by range,
 * angles and, on request, line of sight, and the first one left goes out through the event. The
 * isScanning flag ties Update to the routine and stays set until the pause after a scan is over. A
 * codec reads and writes the debug records as JSON.
 */
#include "weapons/Scanner.h"

#include <algorithm>

#include "flight/AircraftRoles.h"
#include "flight/PlaneParameters.h"
#include "flight/SimpleFlight.h"
#include "platform/core/Json.h"
#include "platform/core/Log.h"
#include "platform/core/Reflect.h"
#include "platform/physics/Physics.h"
#include "weapons/Weaponry.h"

namespace vel {

namespace {
// Degrees within which a target counts as on a bound of the field of view, and so outside it:
// float rounding would put a target placed exactly on a bound a hair to either side.
constexpr float kOnTheBound = 1e-3f;

// The unit a scanner belongs to: the body it flies with, else its own entity. Its rays pass
// through the unit's own colliders.
const Entity& UnitOf(const Component& c) {
    if (auto* body = c.GetComponentInParent<RigidBody>()) return body->entity();
    return c.entity();
}
} // namespace

// 350 becomes -10; 180 stays 180.
float SimpleScanner::CyclicToPositiveNegativeAngles(float angle) { return angle > 180.f ? angle - 360.f : angle; }

void SimpleScanner::OnEnable() {
    // A scan cut short by deactivation may leave the flag set, and Update would then never start
    // another.
    isScanning = false;
    if (!InOnlinePlay()) return;
    auto* sws = GetComponentInParent<SimpleWeaponSwitcher>();
    if (!sws) {
        // A ground or ship defence's radar has no weapon switcher to ask: it keeps its own radius.
        if (GetComponentInParent<DefenceTurret>()) return;
        Log::Warning("Could not find SimpleWeaponSwitcher to set missile lock range", &entity());
        return;
    }
    // The match loadout, whether or not the switcher has taken it up yet.
    const SOweaponParameters* loadout = sws->mpLoadout ? sws->mpLoadout.Get() : sws->weaponParameters.Get();
    if (loadout) radius = loadout->missileLockRange;
}

void SimpleScanner::Update() {
    if (!isScanning) StartRoutine(ScanRoutine());
}

// Without this, listeners would be left with the last target reported while the scanner is off.
void SimpleScanner::OnDisable() { topTargetInformation.Invoke(nullptr); }

Vec2 SimpleScanner::AnglesTo(Vec3 worldPoint) const {
    Vec3 local = transform().InverseTransformPoint(worldPoint);
    // Pitch counts downwards and runs from 0 to 360, so a point 10 degrees above comes out as 350,
    // is turned into -10 and negated to 10.
    Vec3 e = Quaternion::EulerAngles(Quaternion::LookRotation(local, Vector3::Up()));
    return Vec2(CyclicToPositiveNegativeAngles(e.y), -CyclicToPositiveNegativeAngles(e.x));
}

bool SimpleScanner::InSight(Entity& candidate) const {
    Vec3 from = transform().position();
    RaycastHit hit;
    bool any = Physics::RaycastExcept(UnitOf(*this), from, candidate.transform().position() - from, hit,
                                      Mathf::Infinity, Physics::DefaultRaycastLayers);
    if (any && debugTargets) Log::Info(hit.entity->Name(), &entity());
    // The first thing hit has to be the candidate itself. A ray that hits nothing counts as no
    // sight, so a candidate without a collider on these layers is not seen.
    return any && hit.entity.Get() == &candidate;
}

void SimpleScanner::Identify() {
    Transform& self = transform();
    const Vec3 at = self.position();
    struct Near {
        Entity* e;
        float distance;
    };
    std::vector<Near> inRange;
    for (const Ref<Entity>& r : scannedTargets) {
        Entity* e = r.Get();
        // Leaves out entities that are gone, the scanner itself and its direct children.
        if (!e || &e->transform() == &self || e->transform().parent() == &self) continue;
        float d = Vector3::Distance(e->transform().position(), at);
        if (d < radius) inRange.push_back({e, d});
    }
    // The later steps keep this order, so the front of the result is the nearest; equal distances
    // stay in the order of the tag search.
    std::stable_sort(inRange.begin(), inRange.end(), [](const Near& a, const Near& b) { return a.distance < b.distance; });
    targetsIdentified.clear();
    for (const Near& n : inRange) {
        Vec2 a = AnglesTo(n.e->transform().position());
        // Both elevation bounds are signed. With a HorizontalFOV of 60, a bearing of 29 passes to
        // either side and 30 does not.
        if (ElevationFOVdown + kOnTheBound < a.y && a.y < ElevationFOVup - kOnTheBound &&
            std::fabs(a.x) < HorizontalFOV * 0.5f - kOnTheBound)
            targetsIdentified.emplace_back(n.e);
    }
    if (checkLOS)
        std::erase_if(targetsIdentified, [this](const Ref<Entity>& e) { return !e || !InSight(*e); });
}

Routine SimpleScanner::ScanRoutine() {
    isScanning = true;
    scannedTargets.clear();
    for (Entity* e : FindEntitiesWithTag(tag4targets))
        if (e->GetComponent<AircraftFlight>() || e->GetComponent<AircraftAiPilot>()) scannedTargets.emplace_back(e);
    // An empty scan waits one frame but then goes on, so listeners still get the report of no
    // target.
    if (scannedTargets.empty()) {
        targetsIdentified.clear();
        co_await NextFrame();
    }
    Identify();
    Entity* top = targetsIdentified.empty() ? nullptr : targetsIdentified.front().Get();
    topTargetInformation.Invoke(top ? &top->transform() : nullptr);
    // Candidates that range or angles ruled out are recorded too, so their figures show why.
    if (debugTargets) {
        targetRangeFOV.clear();
        for (const Ref<Entity>& r : scannedTargets) {
            if (!r) continue;
            Vec2 a = AnglesTo(r->transform().position());
            targetRangeFOV.push_back({r, Vector3::Distance(r->transform().position(), transform().position()), a.x, a.y});
        }
    }
    // The flag stays set through the pause: with 0.2 s there are at most five scans a second.
    co_await Seconds(scanRate);
    isScanning = false;
}

// ---------------------------------------------------------------- registration

template <> struct FieldCodec<SimpleScanner::TargetRangeFOV> {
    using Record = SimpleScanner::TargetRangeFOV;
    // A missing key leaves its member as it was; the first value that fails ends the reading, and
    // the error names its key.
    static bool Read(const Json& j, Record& v, LoadContext& ctx, std::string& err) {
        if (!j.is_object()) {
            err = std::string("expected an object, got ") + detail::JsonTypeName(j);
            return false;
        }
        std::string e;
        if (j.contains("target") && !FieldCodec<Ref<Entity>>::Read(j["target"], v.target, ctx, e)) {
            err = "target: " + e;
            return false;
        }
        for (auto [key, member] : {std::pair{"range", &Record::range}, {"angleX", &Record::angleX}, {"angleY", &Record::angleY}})
            if (j.contains(key) && !FieldCodec<float>::Read(j[key], v.*member, ctx, e)) {
                err = std::string(key) + ": " + e;
                return false;
            }
        return true;
    }
    static Json Write(const Record& v, LoadContext* ctx) {
        return Json{{"target", FieldCodec<Ref<Entity>>::Write(v.target, ctx)},
                    {"range", v.range},
                    {"angleX", v.angleX},
                    {"angleY", v.angleY}};
    }
};

VEL_REGISTER(Scanner) {
    VEL_FIELD(radius);
    VEL_FIELD(HorizontalFOV);
    VEL_FIELD(ElevationFOVup);
    VEL_FIELD(ElevationFOVdown);
    VEL_FIELD(targetsIdentified);
    VEL_FIELD(drawArcs);
    VEL_FIELD(drawRays);
}

// scannedTargets and isScanning are registered beside the settings, though a scan overwrites both.
VEL_REGISTER(SimpleScanner) {
    VEL_FIELD(tag4targets);
    VEL_FIELD(scanRate);
    VEL_FIELD(scannedTargets);
    VEL_FIELD(topTargetInformation);
    VEL_FIELD(checkLOS);
    VEL_FIELD(debugTargets);
    VEL_FIELD(targetRangeFOV);
    VEL_FIELD(isScanning);
}

} // namespace vel
