#pragma once
// The scene's object pool: inactive copies of projectile and effect templates, made up front
// and handed out on request; a copy goes back by deactivating itself. In a match the pool also
// holds this client's copies of other players' networked projectiles, found by view number,
// so that a shot announced by another player flies here on the copy it was mirrored to.
#include <string>
#include <vector>

#include "platform/core/Entity.h"
#include "platform/core/Scene.h"

namespace vel {

class ObjectPooler : public Component {
    VEL_OBJECT(ObjectPooler, Component)
public:
    struct ObjectPoolItem {
        int amountToPool = 0;      // copies made by Init
        TemplateRef objectToPool;  // its tag is the key of lookups
        bool shouldExpand = true;  // may make more copies when all are in use
    };

    // False: fills itself before its first frame. True: waits for the match services to call
    // Init once the client is in a room, where networked copies can be made.
    bool multiplayerMode = false;
    Ref<Transform> remoteObjectsParent; // the pool's own transform when not set
    std::vector<ObjectPoolItem> itemsToPool;
    std::vector<Ref<Entity>> pooledObjects; // every copy, local and remote, in the order added

    // The scene's pool: the last one created. A destroyed pool reads as none.
    static ObjectPooler* SharedInstance();

    void Init();
    Entity* SpawnObjectAndAddToPool(const ObjectPoolItem& item);
    // A free local copy of the tag: inactive, not held for an announced shot, and without a
    // network view or with one of ours. Makes one more when every copy is in use and an item
    // of the tag may expand; none (and an error) when none may.
    Entity* GetPooledObject(const std::string& tag);
    // The inactive copy of the tag whose network view has this number, whoever owns it.
    // Never expands.
    Entity* GetPooledObject(const std::string& tag, int projPvId);
    void AddRemoteObjectToPool(Entity* entity);
    // Ends every active pooled projectile; effects are left to end by themselves.
    void CleanupActiveProjectiles();

    // Holds a free copy for a shot whose view number was announced, from the announcement
    // until its activation: lookups by tag pass it by, the lookup by number still finds it.
    void Reserve(Entity* entity);
    void Release(Entity* entity);
    bool IsReserved(const Entity* entity) const;
    // The copy a weapon fires: the one announced with this view number (or, with no view
    // number, `kNoViewId`, any free copy of the projectile's tag), released from its hold and dropped from
    // the weapon's list of announced copies. None when the pool has none.
    Entity* TakeShot(const TemplateRef& projectile, int projPvId, std::vector<Ref<Entity>>& announced);

    // The tag of an item's template ("" when the template is missing).
    static std::string TagOf(const ObjectPoolItem& item);

    void Awake() override;
    void Start() override;

private:
    bool IsFree(const Entity& e) const;
    std::vector<Ref<Entity>> reserved_;
};

} // namespace vel
