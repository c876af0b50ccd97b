#pragma once
// The AI pilot and its label. The pilot flies its entity directly (no flight model): forward
// at a speed that follows a desired speed, turning toward a desired rotation, both smoothed.
// Its objective decides how: none, it circles to the right (loiter); a leader's tag, it holds a
// station on the leader's wing (wing); a chased target's tag, it sits on its tail (tail); any
// other entity, it flies there (vector) and circles once it arrives.
#include <string>

#include "flight/AircraftRoles.h"
#include "platform/math/Format.h"
#include "platform/core/Routine.h"
#include "platform/math/Curve.h"

namespace vel {

class Text;

class AiFlying : public AircraftAiPilot {
    VEL_OBJECT(AiFlying, AircraftAiPilot)
public:
    enum class FlyingType { loiter = 0, wing = 1, tail = 2, vector = 3 };

    // speed (m/s, the present speed) comes from AircraftAiPilot.
    std::string tailTag;                // objectives with this tag are chased
    Vec3 tailOffset{0.f};               // station in the chased objective's frame
    std::string wingtag;                // objectives with this tag are escorted
    Vec3 offsetWingman{0.f};            // station in the leader's frame
    float thresholdDistance = 10000;    // metres at which the station-keeping curves reach their far end
    bool autoVector2Loiter = true;      // drop a vector objective once within vector2loiterThresh
    float vector2loiterThresh = 500;    // metres
    Ref<Entity> objective;              // none: loiter
    FlyingType flyingType = FlyingType::loiter; // follows the objective every frame
    float cruiseSpeed = 0;              // m/s for loiter and vector, and at the start
    float maxSpeed = 0;                 // m/s, the fastest station-keeping speed
    float minSpeed = 0;                 // m/s with the station behind, and while evading
    AnimationCurve speedAdjustmentCurve; // station-keeping speed blend over the distance fraction 0..1
    float speedAgility = 1;             // per second, the speed smoothing's rate
    AnimationCurve turnAdjustmentCurve; // station-keeping heading blend over the distance fraction 0..1
    float turnAgility = 1;              // per second, the rotation smoothing's rate
    float loiterYawRate = 5;            // degrees the loiter heading is set ahead of the present one, each frame
    bool doLimit = false;               // apply the pitch and ceiling limiter
    float limitPitchUpDown = 60;        // degrees, the steepest pitch up or down
    float limitServiceCeiling = 3000;   // metres, the highest world height
    float limitSensitivity = 0.5f;      // per second, the limiter's correction factor
    float evasiveDuration = 0.5f;       // seconds of one evasive action
    Quat evasiveRot{1.f, 0.f, 0.f, 0.f}; // unused
    Ref<Transform> avoidanceRaycastOrigin; // where the collision-ahead ray starts and points; the unit when not set
    float collideRayCastDistance = 200; // metres
    bool doDebug = false;               // editor drawing only
    bool isTargetOFfsetInFront = false; // the station point is ahead
    bool isAlignedWithTarget = false;   // the objective points the same way (for inspection)
    bool isEvading = false;
    bool collisionAhead = false;        // the avoidance ray met something this frame
    float desiredSpeed = 0;             // m/s
    Quat desiredRot{1.f, 0.f, 0.f, 0.f};
    Vec3 targetOffset{0.f};             // the station point in the world
    float dist2TargetOffset = 0;        // metres to it
    float distFraction = 0;             // dist2TargetOffset / thresholdDistance, 0.01..1
    Vec3 self2TargetOffset{0.f};        // from the pilot to the station point
    Vec3 offset{0.f};                   // the station offset in use

    // Exponential smoothing: a + (b - a) * (1 - e^(-lambda * dt)), the factor clamped to 0..1.
    static float Damp(float a, float b, float lambda, float dt);
    static Quat Damp(const Quat& a, const Quat& b, float lambda, float dt);

    void ReceiveTarget(Entity* target);
    // The scanner's top-target event: none sends the pilot back to loiter.
    void ReceiveTarget(Transform* target);
    // A random jink, unless an evasive action is running.
    void EvadeRandom();

    void Start() override;
    void Update() override;

private:
    void ObjectiveCheck();
    void Assessment();
    void SpeedManagement();
    void TurnManagement();
    void Limiter(float dt);
    void Avoidance();
    Routine EvasiveAction(std::string action);
};

// The label beside an AI aircraft: its speed, its height and what it flies relative to.
class EnemyAirplaneHUD : public Component {
    VEL_OBJECT(EnemyAirplaneHUD, Component)
public:
    Ref<Text> speedValue, heightValue, targetValue;
    Ref<AiFlying> aif; // the pilot of the label's aircraft

    void Start() override;
    void Update() override;

private:
    WholeNumberSpan shownHeight_; // the height is formatted only when it moves
    // The speed last shown, formatted again only when it changes (a cruising pilot holds it).
    float shownSpeed_ = 0.f;
    Ref<Text> speedShownOn_;
};

} // namespace vel

VEL_ENUM(vel::AiFlying::FlyingType, {{"loiter", 0}, {"wing", 1}, {"tail", 2}, {"vector", 3}})
