/*
 * Sets a mission scene up in two steps: waking creates services and mission prefabs, and starting
 * spawns the player's aircraft, but only when the network client is offline. The aircraft comes
 * from a selectable list, by stored index or launch option, or from one fixed template. With a
 * positive respawnDelay, the frame update then watches that aircraft and replaces it once it has
 * been down long enough. First spawn and respawn share one method, which also resets the state the
 * watch reads.
 */
#include "missions/MissionManager.h"

#include "flight/AircraftRoles.h"
#include "flight/PlaneParameters.h"
#include "missions/MissionData.h"
#include "platform/audio/AudioComponents.h"
#include "platform/core/Engine.h"
#include "platform/core/Log.h"
#include "platform/core/Reflect.h"
#include "platform/core/Time.h"
#include "platform/net/NetClient.h"
#include "platform/prefs/Prefs.h"
#include "platform/ui/EventSystem.h"
#include "settings/PrefKeys.h"

namespace vel {

static void CreateFromTemplate(const TemplateRef& t) {
    if (Engine* engine = Engine::Current()) engine->scenes().Instantiate(t.name);
}

void MissionManager::Awake() {
    if (!FindObjectOfType<EventSystem>() && eventSystem) CreateFromTemplate(eventSystem);
    // The audio manager's presence in the scenes is its host; the engine module alone brings no sounds.
    if (!FindObjectOfType<AudioManagerHost>() && masterAudio) CreateFromTemplate(masterAudio);
    // Unlike the two services above, these are created whenever their template is set, with no
    // search for one already present.
    if (dynSoundGrpCreator) CreateFromTemplate(dynSoundGrpCreator);
    if (playlistController) CreateFromTemplate(playlistController);
    for (const TemplateRef& prefab : missionPrefabs) {
        if (prefab.empty()) {
            Log::Warning("Empty entry in mission prefabs list", &entity());
            continue;
        }
        CreateFromTemplate(prefab);
    }
}

void MissionManager::Start() {
    NetClient* net = NetClient::Current();
    if (!net) {
        Log::Warning("No multiplayer service: the player's aircraft is not spawned", &entity());
        return;
    }
    // Online, the match spawners create the players' aircraft.
    if (net->OfflineMode()) SpawnPlayerAircraft();
}

void MissionManager::SpawnPlayerAircraft() {
    Vec3 position = transform().position();
    std::string templateName;
    if (selectableAircraft) {
        if (!spawnableAircraft || spawnableAircraft->Count() == 0) {
            Log::Warning("spawnableAircraft has no aircraft to spawn", &entity());
            return;
        }
        int index = PlayerPrefs::GetInt(PrefKeys::spawnAircraftIndex, 0);
        // An aircraft named at launch (--aircraft) wins over the stored choice, without changing it.
        const auto& options = Engine::Current()->config().launchOptions;
        if (auto it = options.find("aircraft"); it != options.end()) {
            int named = -1;
            // The loop runs to the end, so of several equal names the last one wins. With no
            // match, named stays -1 and the stored index is kept.
            for (int i = 0; i < static_cast<int>(spawnableAircraft->aircraftList.size()); ++i)
                if (spawnableAircraft->aircraftList[i].name == it->second) named = i;
            if (named >= 0) index = named;
            else Log::Warning("No aircraft named '" + it->second + "' in the aircraft list", &entity());
        }
        // The stored index may not fit this list: with 3 aircraft, 5 or -1 becomes 0, which exists
        // because an empty list has already returned above.
        if (!spawnableAircraft->IsValidIndex(index)) {
            Log::Warning("Stored spawnAircraftIndex " + std::to_string(index) +
                             " is outside the aircraft list; spawning the first aircraft",
                         &entity());
            index = 0;
        }
        templateName = spawnableAircraft->aircraftList[index].name;
        if (SOplaneParameters* params = spawnableAircraft->PlaneParameters(index))
            position += Vec3(0.f, params->spawnHeight, 0.f);
    } else {
        if (aircraftPrefab.empty()) {
            Log::Warning("aircraftPrefab is null", &entity());
            return;
        }
        templateName = aircraftPrefab.name;
    }
    spawnedAircraft = NetClient::Current()->Instantiate(templateName, position, transform().rotation(), 0);
    // A failed creation leaves spawned_ false, which stops Update from counting and trying again.
    spawned_ = spawnedAircraft.Get() != nullptr;
    downFor_ = 0;
}

void MissionManager::Update() {
    // spawned_ tells an aircraft that has since vanished from one that was never created here;
    // spawnedAircraft is null in both cases.
    if (respawnDelay <= 0 || !spawned_) return;
    Entity* aircraft = spawnedAircraft.Get();
    const AircraftHealth* health = aircraft ? aircraft->GetComponent<AircraftHealth>() : nullptr;
    const bool down = !aircraft || !aircraft->activeSelf() || (health && health->IsDead());
    if (!down) {
        // Only unbroken down time counts: with a delay of 5, 3 seconds down and one frame up start
        // the count again from 0.
        downFor_ = 0;
        return;
    }
    downFor_ += Time::deltaTime();
    if (downFor_ < respawnDelay) return;
    Log::Info("Respawning the player's aircraft", &entity());
    // A dead or switched-off aircraft can still exist, and spawning only overwrites the reference
    // to it.
    if (aircraft) Destroy(aircraft);
    SpawnPlayerAircraft();
}

VEL_REGISTER(MissionManager) {
    VEL_FIELD(selectableAircraft);
    VEL_FIELD(spawnableAircraft);
    VEL_FIELD(aircraftPrefab);
    VEL_FIELD(missionPrefabs);
    VEL_FIELD(masterAudio);
    VEL_FIELD(dynSoundGrpCreator);
    VEL_FIELD(playlistController);
    VEL_FIELD(eventSystem);
    VEL_FIELD(respawnDelay);
    VEL_FIELD(spawnedAircraft);
}

} // namespace vel
