#pragma once
// Everything fired: the projectile base the pool and the damage model rely on, the straight
// flying projectile (gun rounds, rockets) and the falling bomb.
#include <string>
#include <vector>

#include "flight/AircraftRoles.h"
#include "platform/core/Entity.h"
#include "platform/math/Math.h"

namespace vel {

class NetworkView;
class RigidBody;
class Seeker;

// What a projectile hands its impacts to. The damage subsystem's DoDamage derives from it, so
// weapons reach the damage model without depending on it.
class ImpactDamage : public Component {
    VEL_OBJECT(ImpactDamage, Component)
public:
    // Resolves an impact on the client that owns the projectile: damages what was hit (may be
    // none) and shows the impact effect on every copy.
    virtual void ResolveCollision(Entity* hit, Vec3 collisionNormal) = 0;
    // Shows the impact effect here only.
    virtual void ShowDestroyEffect(Vec3 collisionNormal) = 0;
    // For one flight: only entities with one of these tags take damage (an empty tag matches none).
    virtual void LimitToTags(std::vector<std::string> tags) = 0;
};

class Projectile : public FiredProjectile {
    VEL_OBJECT(Projectile, FiredProjectile)
public:
    bool firedByMpNpc = false; // fired by a computer-controlled unit in a match
    std::string npcName;       // that unit's root entity's name

    // Set by whoever launches this copy, cleared at the end of its life.
    // A copy of a shot another client fired: it flies and shows its impact here, never deals damage.
    bool remoteShot = false;
    // Not pooled: destroyed at the end of its life instead of waiting to be used again.
    bool destroyAtEnd = false;

    // Ends the flight and returns the copy to the pool. Derived projectiles call this first.
    virtual void EndOfLife();
    // A copy that must not deal damage: another player's networked copy, or a remote shot.
    bool IsRemoteCopy() const;

protected:
    // Deactivates the entity, or destroys it when it is not pooled.
    void Retire();
};

// Flies straight along its forward axis at constant speed and hits by ray test; a seeker's
// target may trigger its proximity fuse.
class SimpleProjectile : public Projectile {
    VEL_OBJECT(SimpleProjectile, Projectile)
public:
    float speed = 100; // m/s along the forward axis
    float life = 2;    // seconds from activation to the automatic end of life
    bool proximityFuse = false;       // forced on in online play
    float proximityFuseDistance = 0;  // metres; 5 in online play
    Ref<Entity> smokeTrailObj;        // a child in the template; left behind at the end of life
    Ref<RigidBody> rigidBdy;
    Ref<ImpactDamage> doDmg;
    Vec3 smokeTrailLocalPos{0.f};
    Quat smokeTrailLocalRot{1.f, 0.f, 0.f, 0.f};
    Ref<NetworkView> photonView;
    Ref<Seeker> seeker;

    void Awake() override;
    void OnEnable() override;
    void Update() override;
    void EndOfLife() override;

protected:
    struct Impact {
        Vec3 point{0.f};
        Vec3 normal{0.f};
        Entity* hit = nullptr;
    };
    // What the projectile meets on its way this frame (or the fuse fires); false when nothing.
    bool FindImpact(float dt, Impact& impact);
    // At the impact point: the owner resolves and ends the shot; a networked remote copy waits
    // for the owner's end; a remote shot with no view of its own shows the effect and ends.
    void OnImpact(const Impact& impact);
    void OnDisable() override;
    bool stopped_ = false; // met something and stays there until its end
};

// Falls under the physics engine; each physics step it looks along its velocity for what it
// is about to meet. It resolves one hit per activation, and the hit ends it.
class SimpleBomb : public SimpleProjectile {
    VEL_OBJECT(SimpleBomb, SimpleProjectile)
public:
    void Awake() override;
    void OnEnable() override;
    void FixedUpdate() override;

private:
    bool hitThisLife_ = false;
};

} // namespace vel
