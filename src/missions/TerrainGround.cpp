/*
 * On waking, copies the height grid of a terrain into a heightfield collider on its own entity,
 * adding the collider if there is none. With no terrain or no usable grid it logs a warning and
 * adds nothing.
 */
#include "missions/TerrainGround.h"

#include "platform/core/Log.h"
#include "platform/core/Reflect.h"
#include "platform/physics/Collider.h"
#include "platform/render/Procedural.h"

namespace vel {

void TerrainGround::Awake() {
    if (!terrain) terrain = GetComponent<Terrain>();
    if (!terrain) {
        Log::Warning("TerrainGround has no terrain to follow", &entity());
        return;
    }
    const Heightfield& field = terrain->heightfield();
    // A cell needs two samples a side, so a smaller grid has no spacing to give.
    if (field.resolution < 2) {
        Log::Warning("TerrainGround: the terrain has no height grid", &entity());
        return;
    }
    auto* collider = GetComponent<HeightfieldCollider>();
    if (!collider) collider = entity().AddComponent<HeightfieldCollider>();
    if (!collider->SetHeights(field.resolution, field.resolution, field.heights)) return;
    collider->spacing = Vec2(field.cellSize());
    // The grid's first sample sits at the terrain's corner; the terrain is centred on its entity.
    collider->center = Vec3(-field.size * 0.5f, 0.f, -field.size * 0.5f);
    // Spacing and centre were written after the heights, so the refresh comes last.
    collider->Refresh();
}

VEL_REGISTER(TerrainGround) { VEL_FIELD(terrain); }

} // namespace vel
