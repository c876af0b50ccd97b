#pragma once
// Target scanning: a scanner searches the aircraft of one tag around its unit every so often
// and reports the nearest one in range and in its field of view (and in sight, when asked)
// through an event that radar displays, AI pilots and weapon controllers are bound to.
#include <string>
#include <vector>

#include "platform/core/Entity.h"
#include "platform/core/Event.h"
#include "platform/core/Routine.h"

namespace vel {

class Scanner : public Component {
    VEL_OBJECT(Scanner, Component)
public:
    float radius = 0;           // metres; in online play the loadout's missile lock range
    float HorizontalFOV = 0;    // full width, degrees; inside when the bearing is under half of it either way
    float ElevationFOVup = 0;   // degrees above the scanner's horizontal plane
    float ElevationFOVdown = 0; // degrees, signed: a negative value reaches below the plane
    std::vector<Ref<Entity>> targetsIdentified; // the last scan's result, nearest first
    bool drawArcs = true;       // editor drawing of the field of view; no effect in the game
    bool drawRays = true;
};

class SimpleScanner : public Scanner {
    VEL_OBJECT(SimpleScanner, Scanner)
public:
    // One candidate as the scanner saw it (filled with debugTargets).
    struct TargetRangeFOV {
        Ref<Entity> target;
        float range = 0;  // metres
        float angleX = 0; // bearing, degrees, -180..180, positive to the right
        float angleY = 0; // elevation, degrees, positive up
    };

    std::string tag4targets;
    float scanRate = 0.2f;                   // seconds from the end of one scan to the next
    std::vector<Ref<Entity>> scannedTargets; // the last scan's candidates before range and view
    // Raised after every scan with the nearest identified target, or none.
    BoundEvent<Transform*> topTargetInformation;
    bool checkLOS = false;
    bool debugTargets = false;
    std::vector<TargetRangeFOV> targetRangeFOV;
    bool isScanning = false;

    // The angle minus 360 when it exceeds 180, else unchanged.
    static float CyclicToPositiveNegativeAngles(float angle);

    void OnEnable() override;
    void Update() override;
    void OnDisable() override;

private:
    Routine ScanRoutine();
    void Identify();
    // Bearing (x) and elevation (y) of a point seen from the scanner, degrees.
    Vec2 AnglesTo(Vec3 worldPoint) const;
    bool InSight(Entity& candidate) const;
};

} // namespace vel
