#pragma once
// Procedural art: terrain from a seed (a height grid that physics can turn into a
// heightfield collider, and a mesh coloured by height), a sea plane, a sky dome and
// parametric low-poly shapes that aircraft and units are assembled from in data.
#include <memory>
#include <string>
#include <vector>

#include "platform/core/Component.h"
#include "platform/render/Mesh.h"

namespace vel {

class Camera;

// Heights on a square grid centred on the terrain's origin; sample (0,0) is the corner at
// local (-size/2, -size/2) in x and z, rows run along +z.
struct Heightfield {
    int resolution = 0; // samples per side
    float size = 0.f;   // metres per side
    std::vector<float> heights;
    float minHeight = 0.f, maxHeight = 0.f;

    float cellSize() const { return resolution > 1 ? size / (resolution - 1) : 0.f; }
    float At(int x, int z) const;
    // Bilinear height at a local x, z (metres from the centre); the edge value outside.
    float Sample(float x, float z) const;
    Vec3 NormalAt(float x, float z) const;
};

struct TerrainSettings {
    int seed = 1;
    float size = 2000.f;
    int resolution = 129;
    float maxHeight = 220.f;
    float minHeight = -60.f;     // the deepest sea floor
    float featureSize = 700.f;   // metres across the largest hills
    int octaves = 5;
    float islandFalloff = 0.6f;  // 0: none; toward 1 the edges sink under the sea sooner
};

struct TerrainColors {
    Color seabed{0.55f, 0.5f, 0.36f, 1.f};
    Color sand{0.86f, 0.8f, 0.58f, 1.f};
    Color grass{0.33f, 0.55f, 0.24f, 1.f};
    Color forest{0.2f, 0.38f, 0.17f, 1.f};
    Color rock{0.47f, 0.43f, 0.4f, 1.f};
    Color snow{0.95f, 0.96f, 0.98f, 1.f};
};

Heightfield GenerateHeightfield(const TerrainSettings& settings);
// Colour bands follow the height above sea level, as a share of the highest point.
Color TerrainColorAt(float height, float seaLevel, float maxHeight, const TerrainColors& colors);
// How a terrain mesh is cut up: square tiles of cells, each at a few levels of detail (every
// level halves the samples along each side), with skirts under the tile edges so tiles at
// different levels meet without gaps.
struct TerrainMeshOptions {
    int tileCells = 16;
    int levels = 3;
    // Facets wholly below this height (local) are left out: under deep water a sea with a bed of
    // the seabed's colour looks the same, and costs less to draw.
    float omitBelow = Mathf::NegativeInfinity;
};
// The finest level of each tile holds the grid's two flat triangles per cell, as one mesh would.
std::shared_ptr<Mesh> BuildTerrainMesh(const Heightfield& field, float seaLevel, const TerrainColors& colors,
                                       const TerrainMeshOptions& options = {});
std::shared_ptr<Mesh> BuildSeaMesh(float size, int cells, const Color& color);
std::shared_ptr<Mesh> BuildSkyDome(float radius, const Color& top, const Color& horizon, const Color& bottom,
                                   int segments = 24, int rings = 12);
// How many of a sky dome's indices (from the first, its top ring) can show for an eye `height`
// metres above a flat opaque sea reaching at least `seaReach` metres around it in every direction,
// with the far plane at `farDistance`: the rings wholly below the dip at which the sea is sure to
// fill the view (plus a margin and `slack` radians) are left out. The whole dome when the sea
// cannot be counted on (height <= 0, or the far plane no further than the height).
uint32_t SkyDomeIndexCount(int segments, int rings, float height, float farDistance, float seaReach,
                           float slack = 0.f);
// The dip below the horizon (radians) past which a ray from an eye `height` metres above such a
// sea meets it inside the far plane and on the sea; 0 when the sea cannot be counted on.
float SeaFillsBelow(float height, float farDistance, float seaReach);

// Parameters of the shape builders; each shape reads the ones it needs.
struct ShapeParams {
    float length = 4.f;     // along z (fuselage, missile, cylinder, box)
    float width = 1.f;      // x (box)
    float height = 1.f;     // y (box, tail fin)
    float radius = 0.5f;    // fuselage, missile, cylinder, sphere, cone
    float span = 8.f;       // wing tip to tip (x)
    float chord = 1.6f;     // wing or fin depth at the root (z)
    float thickness = 0.12f;
    float sweep = 15.f;     // degrees the leading edge leans back
    float taper = 0.5f;     // tip chord as a share of the root chord
    float dihedral = 0.f;   // degrees the wings rise toward the tips
    float noseLength = 0.3f; // share of the length given to the nose taper
    float tailLength = 0.3f; // share of the length given to the tail taper
    int segments = 10;      // around round shapes
    int fins = 4;           // missile fins
    Color color{1.f};
};

// Shapes: "box", "cylinder", "sphere", "cone", "fuselage", "wing", "tail", "missile", "faceplate". Null with
// a reason for an unknown name.
std::shared_ptr<Mesh> BuildShape(const std::string& shape, const ShapeParams& params, std::string* error = nullptr);
const std::vector<std::string>& ShapeNames();

// A terrain built on Awake from its settings into this entity's mesh filter and renderer.
class Terrain final : public Component {
    VEL_OBJECT(Terrain, Component)
public:
    int seed = 1;
    float size = 2000.f;
    int resolution = 129;
    float maxHeight = 220.f;
    float minHeight = -60.f;
    float featureSize = 700.f;
    int octaves = 5;
    float islandFalloff = 0.6f;
    float seaLevel = 0.f; // local height of the water line (colours)
    // Metres under the water line below which the seabed is not drawn (0: all of it is), for a
    // sea whose bed has the seabed's colour: there the water shows the same.
    float hiddenDepth = 0.f;
    Color seabedColor = TerrainColors{}.seabed;
    Color sandColor = TerrainColors{}.sand;
    Color grassColor = TerrainColors{}.grass;
    Color forestColor = TerrainColors{}.forest;
    Color rockColor = TerrainColors{}.rock;
    Color snowColor = TerrainColors{}.snow;

    const Heightfield& heightfield() const { return field_; }
    // Ground height under a world point (world y).
    float SampleHeight(Vec3 worldPosition) const;
    void Rebuild();
    void Awake() override;

private:
    Heightfield field_;
};

// A flat square of water at the entity's height. Following the main camera across, it
// reaches the far plane in every direction however far the camera flies (size it to at
// least twice the far plane's reach).
class Sea final : public Component {
    VEL_OBJECT(Sea, Component)
public:
    float size = 6000.f;
    int cells = 16;
    Color color{0.12f, 0.32f, 0.5f, 0.85f};
    // The bed seen through the water where nothing (land) lies under it; alpha 0: none, the sky
    // shows through. With it no sea floor of its own is needed, and the water there is drawn
    // opaque, in the colour it shows over such a bed.
    Color bedColor{0.f};
    bool followCamera = false;
    void Rebuild();
    void Awake() override;
    void LateUpdate() override;
    void OnEnable() override;
    void OnDisable() override;
    static const std::vector<Sea*>& All();
};

// A coloured dome that stays centred on the main camera.
class SkyDome final : public Component {
    VEL_OBJECT(SkyDome, Component)
public:
    float radius = 4000.f;
    Color topColor{0.16f, 0.33f, 0.7f, 1.f};
    Color horizonColor{0.7f, 0.82f, 0.94f, 1.f};
    Color bottomColor{0.4f, 0.45f, 0.5f, 1.f};
    bool followCamera = true;
    void Rebuild();
    void Awake() override;
    void LateUpdate() override;
    void OnEnable() override;
    void OnDisable() override;
    // The index count to draw of this dome's mesh for `camera`: fewer than all when the camera is
    // the main one, the dome centred on it and an enabled sea below it sure to hide the lower
    // rings (`backdropsShown`: a renderer draws see-through water over empty bed opaque); 0: all.
    uint32_t IndicesToDraw(const Camera& camera, bool backdropsShown) const;
    // The dip below the horizon (radians) past which such a sea fills the main camera's view
    // from its eye, so no sky can show there; 0: none.
    static float SeaDip(const Camera& camera, bool backdropsShown);
    static const std::vector<SkyDome*>& All();
    static constexpr int kSegments = 24, kRings = 12;
};

// A shape built on Awake into this entity's mesh filter (a mesh renderer is added when missing).
class ProceduralMesh final : public Component {
    VEL_OBJECT(ProceduralMesh, Component)
public:
    std::string shape = "box";
    float length = 4.f, width = 1.f, height = 1.f, radius = 0.5f, span = 8.f, chord = 1.6f, thickness = 0.12f;
    float sweep = 15.f, taper = 0.5f, dihedral = 0.f, noseLength = 0.3f, tailLength = 0.3f;
    int segments = 10, fins = 4;
    Color color{1.f};
    bool mirrorX = false; // adds the mirror image across x = 0 (fin pairs)

    ShapeParams params() const;
    const std::shared_ptr<Mesh>& mesh() const { return mesh_; }
    // False (logged) for an unknown shape.
    bool Rebuild();
    void Awake() override;

private:
    std::shared_ptr<Mesh> mesh_;
};

} // namespace vel
