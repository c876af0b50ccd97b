#pragma once
// Gives a procedural terrain its physical ground: a heightfield collider built from the
// terrain's own height grid, so aircraft, rays and wheels meet the hills they see.
#include "platform/core/Entity.h"

namespace vel {

class Terrain;

class TerrainGround : public Component {
    VEL_OBJECT(TerrainGround, Component)
public:
    Ref<Terrain> terrain; // the terrain on this entity when not set

    void Awake() override;
};

} // namespace vel
