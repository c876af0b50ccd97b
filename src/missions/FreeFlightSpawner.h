#pragma once
// Puts the player's aircraft into a free-flight scene: the first template of its list,
// or the one named by the "aircraft" launch option.
#include "platform/core/Entity.h"
#include "platform/core/Scene.h"

namespace vel {

class FreeFlightSpawner : public Component {
    VEL_OBJECT(FreeFlightSpawner, Component)
public:
    std::vector<TemplateRef> aircraft;
    float spawnHeight = 0;
    Ref<Entity> spawned;

    void Start() override;
};

} // namespace vel
