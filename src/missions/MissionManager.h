#pragma once
// One per mission scene: brings in the scene's shared services and mission content when
// the scene starts and, in single-player play, spawns the player's aircraft by networked
// creation (offline, so the local player owns it).
#include <vector>

#include "platform/core/Entity.h"
#include "platform/core/Scene.h"

namespace vel {

class AircraftListSO;

class MissionManager : public Component {
    VEL_OBJECT(MissionManager, Component)
public:
    bool selectableAircraft = false;
    Ref<AircraftListSO> spawnableAircraft;
    TemplateRef aircraftPrefab;
    std::vector<TemplateRef> missionPrefabs;
    TemplateRef masterAudio;
    TemplateRef dynSoundGrpCreator;
    TemplateRef playlistController;
    TemplateRef eventSystem;

    // Seconds from the player's aircraft going down to a new one spawned here; 0: never.
    float respawnDelay = 0;

    // The aircraft spawned here (none online, or when the spawn failed).
    Ref<Entity> spawnedAircraft;

    void Awake() override;
    void Start() override;
    void Update() override;

private:
    void SpawnPlayerAircraft();
    bool spawned_ = false;
    float downFor_ = 0; // seconds the spawned aircraft has been down
};

} // namespace vel
