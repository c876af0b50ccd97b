/*
 * Picks one aircraft template at Start, creates it above the spawner and raises it by its own
 * type's spawn height.
 */
#include "missions/FreeFlightSpawner.h"

#include "flight/PlaneParameters.h"
#include "flight/SimpleFlight.h"
#include "platform/core/Engine.h"
#include "platform/core/Log.h"
#include "platform/core/Reflect.h"

namespace vel {

void FreeFlightSpawner::Start() {
    if (aircraft.empty()) {
        Log::Warning("FreeFlightSpawner has no aircraft to spawn", &entity());
        return;
    }
    const TemplateRef* pick = &aircraft.front();
    const auto& options = Engine::Current()->config().launchOptions;
    if (auto it = options.find("aircraft"); it != options.end()) {
        const TemplateRef* named = nullptr;
        // The search does not stop at a match, so the last of several equal names wins. An unknown
        // name keeps the first template.
        for (auto& a : aircraft)
            if (a.name == it->second) named = &a;
        if (named) pick = named;
        else Log::Warning("No free-flight aircraft named '" + it->second + "'; flying " + pick->name, &entity());
    }
    // The type's height can be read only from the created aircraft, hence two steps: spawner at
    // 100, spawnHeight 50 and type height 20 give 150, then 170.
    Vec3 at = transform().position() + Vec3(0, spawnHeight, 0);
    spawned = Instantiate(*pick, at, transform().rotation());
    if (!spawned) return;
    // The aircraft type's own spawn height lifts it further.
    if (auto* flight = spawned->GetComponent<AircraftFlight>(); flight && flight->planeParameters)
        spawned->transform().SetPosition(at + Vec3(0, flight->planeParameters->spawnHeight, 0));
}

VEL_REGISTER(FreeFlightSpawner) {
    t.Field("aircraft", &FreeFlightSpawner::aircraft);
    t.Field("spawnHeight", &FreeFlightSpawner::spawnHeight);
}

} // namespace vel
