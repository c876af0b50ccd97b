/*
 * Keeps inactive copies of templates and hands them out by tag, so that shots and effects are
 * reused instead of created anew. Init fills the pool from the item list, from Start or, in
 * multiplayer mode, when something calls it. Copies that arrive from other clients join through
 * AddRemoteObjectToPool and are fetched by view number. A lookup returns a copy still inactive and
 * does not mark it as taken, so the caller must activate or reserve it before the next lookup,
 * which could otherwise return the same one.
 */
#include "weapons/ObjectPooler.h"

#include <algorithm>
#include <typeindex>

#include "platform/core/Engine.h"
#include "platform/core/Json.h"
#include "platform/core/Log.h"
#include "platform/core/Reflect.h"
#include "platform/net/NetClient.h"
#include "platform/net/NetworkView.h"
#include "platform/render/EffectLifetime.h"
#include "multiplayer/NetVocabulary.h"
#include "platform/audio/AudioComponents.h"
#include "weapons/Projectiles.h"

namespace vel {

ObjectPooler* ObjectPooler::SharedInstance() {
    Engine* engine = Engine::Current();
    return engine ? static_cast<ObjectPooler*>(engine->singleton(std::type_index(typeid(ObjectPooler)))) : nullptr;
}

void ObjectPooler::Awake() {
    // The last pool made takes the slot, unlike the first-wins scene singletons.
    if (Engine* engine = Engine::Current()) engine->singletonSlot(std::type_index(typeid(ObjectPooler))) = this;
}

void ObjectPooler::Start() {
    if (!multiplayerMode) Init();
}

// An unknown template gives an empty tag instead of an error.
std::string ObjectPooler::TagOf(const ObjectPoolItem& item) {
    const TemplateSummary* s = Summarize(item.objectToPool);
    return s ? s->tag : std::string();
}

// A failed spawn ends that item's loop, so a missing template is logged once and not once per
// copy; the next item still runs. Each call adds a full set, so a second call doubles the pool.
void ObjectPooler::Init() {
    for (const ObjectPoolItem& item : itemsToPool)
        for (int i = 0; i < item.amountToPool; ++i)
            if (!SpawnObjectAndAddToPool(item)) break;
}

Entity* ObjectPooler::SpawnObjectAndAddToPool(const ObjectPoolItem& item) {
    const TemplateSummary* summary = Summarize(item.objectToPool);
    if (!summary) {
        Log::Error("The pool has no template named '" + item.objectToPool.name + "'", &entity());
        return nullptr;
    }
    Entity* copy = nullptr;
    NetClient* net = NetClient::Current();
    // Records only the sounds that were on, so one authored as off stays off when the others are
    // restored.
    std::vector<EventSounds*> silenced;
    // Networked copies reach every other client of the room, where they adopt themselves into
    // that client's pool (a networked projectile switches its own sounds on once put away).
    // Offline this is a plain local creation.
    if (summary->RootHas(NetworkView::StaticType()) && net) {
        copy = net->Instantiate(item.objectToPool.name, Vec3(0.f), Quaternion::Identity(), 0);
    } else if (Engine* engine = Engine::Current()) {
        // A local copy is silent while it is made: an effect's sound belongs to its use.
        copy = engine->scenes().Instantiate(item.objectToPool.name, Vec3(0.f), Quaternion::Identity(), nullptr,
                                            [&silenced](Entity& root) {
                                                for (EventSounds* s : root.GetComponentsInChildren<EventSounds>(true))
                                                    if (s->soundsOn) {
                                                        s->soundsOn = false;
                                                        silenced.push_back(s);
                                                    }
                                            });
    }
    if (!copy) return nullptr;
    // The copy must be inactive before its sounds are switched back on; in the other order,
    // putting it into the pool could be heard.
    copy->SetActive(false);
    copy->SetParent(&entity(), true);
    for (EventSounds* s : silenced) s->SetSoundsOn(true);
    for (EffectLifetime* fx : copy->GetComponentsInChildren<EffectLifetime>(true)) fx->reuse = true;
    pooledObjects.push_back(copy);
    return copy;
}

// Deactivating a copy is all it takes to return it to the pool; there is no separate call for it.
bool ObjectPooler::IsFree(const Entity& e) const { return !e.activeInHierarchy(); }

Entity* ObjectPooler::GetPooledObject(const std::string& tag) {
    for (const Ref<Entity>& ref : pooledObjects) {
        Entity* e = ref.Get();
        // The tag first: it is the cheapest test and rules out most entries.
        if (!e || !e->CompareTag(tag) || !IsFree(*e) || IsReserved(e)) continue;
        NetworkView* view = e->GetComponent<NetworkView>();
        // A networked copy is handed out only to the client that owns its view; copies without a
        // view are free to all callers.
        if (!view || view->IsMine()) return e;
    }
    // Reached only when no copy is available. With four copies all in flight, a fifth request
    // makes a new one, which stays in the pool for later use.
    for (const ObjectPoolItem& item : itemsToPool)
        if (item.shouldExpand && TagOf(item) == tag) return SpawnObjectAndAddToPool(item);
    Log::Error("Could not find pooled object with tag '" + tag + "'", &entity());
    return nullptr;
}

// Finds the one copy that carries the given view number, so that clients act on the same shot. It
// never expands the pool, since a new copy would not have that number. Reservations are not
// checked, because the copy asked for may be the very one set aside.
Entity* ObjectPooler::GetPooledObject(const std::string& tag, int projPvId) {
    if (projPvId < 0) {
        Log::Error("Invalid view number " + std::to_string(projPvId) + " asked of the pool for tag '" + tag + "'",
                   &entity());
        return nullptr;
    }
    for (const Ref<Entity>& ref : pooledObjects) {
        Entity* e = ref.Get();
        if (!e) continue;
        NetworkView* view = e->GetComponent<NetworkView>();
        if (view && view->viewID == projPvId && e->CompareTag(tag) && IsFree(*e)) return e;
    }
    Log::Error("Could not find pooled object with tag '" + tag + "' and view number " + std::to_string(projPvId),
               &entity());
    return nullptr;
}

// Takes a specific copy when a view number is given, otherwise the next available one by tag. The
// shot then leaves both the reservations and the caller's announced list, where dead references
// are dropped too. It is returned inactive, and being no longer reserved it can be found again
// until the caller activates it.
Entity* ObjectPooler::TakeShot(const TemplateRef& projectile, int projPvId, std::vector<Ref<Entity>>& announced) {
    const TemplateSummary* summary = Summarize(projectile);
    if (!summary) return nullptr;
    Entity* shot = projPvId != kNoViewId ? GetPooledObject(summary->tag, projPvId) : GetPooledObject(summary->tag);
    if (!shot) return nullptr;
    Release(shot);
    std::erase_if(announced, [shot](const Ref<Entity>& e) { return !e || e.Get() == shot; });
    return shot;
}

// While another client owns the copy, the lookup by tag passes over it and only the one by view
// number returns it.
void ObjectPooler::AddRemoteObjectToPool(Entity* e) {
    if (IsNone(e)) return;
    Log::Info("Added remote object(" + e->Name() + ") to pool", &entity());
    Transform* parent = remoteObjectsParent ? remoteObjectsParent.Get() : &transform();
    e->SetParent(&parent->entity(), true);
    pooledObjects.push_back(e);
    e->SetActive(false);
}

void ObjectPooler::CleanupActiveProjectiles() {
    // Copied first: ending a projectile may change what is active.
    std::vector<Ref<Entity>> entries = pooledObjects;
    for (const Ref<Entity>& ref : entries) {
        Entity* e = ref.Get();
        if (!e || !e->activeInHierarchy()) continue;
        Projectile* p = e->GetComponent<Projectile>();
        // Pooled entries that are not projectiles, such as effects, are left running.
        if (!p) continue;
        NetworkView* view = e->GetComponent<NetworkView>();
        // A networked projectile is ended by a call to all clients, so that it ends for everyone;
        // the local call covers offline play and a call that could not be sent.
        if (!IsNetworked(view) || !view->RPC(RpcName::EndOfLife, RpcTarget::All)) p->EndOfLife();
    }
}

// Sets an inactive copy aside so that the lookup by tag skips it until Release. Null and repeated
// entries are ignored.
void ObjectPooler::Reserve(Entity* e) {
    if (!IsNone(e) && !IsReserved(e)) reserved_.push_back(e);
}

void ObjectPooler::Release(Entity* e) {
    std::erase_if(reserved_, [e](const Ref<Entity>& r) { return !r || r.Get() == e; });
}

bool ObjectPooler::IsReserved(const Entity* e) const {
    return std::any_of(reserved_.begin(), reserved_.end(), [e](const Ref<Entity>& r) { return r.Get() == e; });
}

// ---- data

template <> struct FieldCodec<ObjectPooler::ObjectPoolItem> {
    using Item = ObjectPooler::ObjectPoolItem;
    // An absent key leaves its field as it was, and an unknown key is only reported. A wrong type
    // or a negative amount fails the read with the field named, as in "amountToPool: expected 0 or
    // more, got -1"; fields read before the failure keep their new values.
    static bool Read(const Json& j, Item& v, LoadContext& ctx, std::string& err) {
        if (!j.is_object()) {
            err = std::string("expected an object, got ") + detail::JsonTypeName(j);
            return false;
        }
        for (auto it = j.begin(); it != j.end(); ++it)
            if (it.key() != "amountToPool" && it.key() != "objectToPool" && it.key() != "shouldExpand")
                ctx.Issue("unknown key '" + it.key() + "'");
        std::string e;
        if (j.contains("amountToPool") && !FieldCodec<int>::Read(j["amountToPool"], v.amountToPool, ctx, e)) {
            err = "amountToPool: " + e;
            return false;
        }
        if (j.contains("objectToPool") && !FieldCodec<TemplateRef>::Read(j["objectToPool"], v.objectToPool, ctx, e)) {
            err = "objectToPool: " + e;
            return false;
        }
        if (j.contains("shouldExpand") && !FieldCodec<bool>::Read(j["shouldExpand"], v.shouldExpand, ctx, e)) {
            err = "shouldExpand: " + e;
            return false;
        }
        if (v.amountToPool < 0) {
            err = "amountToPool: expected 0 or more, got " + std::to_string(v.amountToPool);
            return false;
        }
        return true;
    }
    // Writes the same three keys that Read accepts, so a new field has to be added to both, and to
    // Read's list of known keys.
    static Json Write(const Item& v, LoadContext* ctx) {
        return Json{{"amountToPool", v.amountToPool},
                    {"objectToPool", FieldCodec<TemplateRef>::Write(v.objectToPool, ctx)},
                    {"shouldExpand", v.shouldExpand}};
    }
};

VEL_REGISTER(ObjectPooler) {
    VEL_FIELD(multiplayerMode);
    VEL_FIELD(remoteObjectsParent);
    VEL_FIELD(itemsToPool);
    VEL_FIELD(pooledObjects);
    t.Operation("Init", &ObjectPooler::Init);
    t.Operation("CleanupActiveProjectiles", &ObjectPooler::CleanupActiveProjectiles);
}

} // namespace vel
