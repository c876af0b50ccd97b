#pragma once
// What renderers collect before drawing: world-space draw items for a camera, and
// screen-space 2D geometry (UI canvases, 3D text overlays) in pixels from the lower left.
#include <algorithm>
#include <memory>
#include <vector>

#include "platform/math/Frustum.h"
#include "platform/render/Camera.h"
#include "platform/render/Material.h"
#include "platform/render/Mesh.h"

namespace vel {

struct DrawItem {
    const Mesh* mesh = nullptr;
    Mat4 model{1.f};
    const Material* material = nullptr;
    float distance = 0.f; // from the camera: transparent items draw far to near, opaque ones near to far
    // A part of the mesh's index list (a tile at one level of detail); a count of 0 draws it all.
    uint32_t firstIndex = 0, indexCount = 0;
    float span = 0.f; // the longest triangle edge of that part in the world (metres); 0: unknown
    // A world box (centre, half size) that holds what is drawn; unknown when `bounded` is false.
    Vec3 center{0.f}, extents{0.f};
    bool bounded = false;
    const MeshPart* part = nullptr; // the mesh part drawn, when it is one
    uint32_t drawnIndexCount() const { return indexCount ? indexCount : static_cast<uint32_t>(mesh->triangles.size()); }
};

struct DrawSink {
    std::vector<DrawItem> items;
    // Temporary meshes built for this camera (billboards, ribbons); kept until the pass is drawn.
    std::vector<std::shared_ptr<Mesh>> scratch;
    // What the camera sees, for renderers to leave out what lies outside it.
    Frustum frustum;
    bool cull = false;
    Vec3 eye{0.f};
    // Pixels a metre spans at a distance of one metre (perspective) or anywhere (orthographic),
    // and the error in pixels a coarser level of detail may show.
    float pixelsPerMetre = 0.f;
    bool orthographic = false;
    float maxLodError = 1.f;
    // The error, in pixels, of `metres` at `distance` from the camera.
    float ErrorPixels(float metres, float distance) const {
        return orthographic ? metres * pixelsPerMetre : metres * pixelsPerMetre / std::max(distance, 1e-3f);
    }
    void Add(const Mesh* mesh, const Mat4& model, const Material* material, float distance = 0.f) {
        if (mesh && material && !mesh->triangles.empty()) items.push_back({mesh, model, material, distance});
    }
    void AddPart(const Mesh* mesh, const Mat4& model, const Material* material, float distance, uint32_t firstIndex,
                 uint32_t indexCount, float span) {
        if (mesh && material && indexCount > 0)
            items.push_back({mesh, model, material, distance, firstIndex, indexCount, span});
    }
    // The last item added holds within this world box.
    void SetLastBounds(Vec3 center, Vec3 extents) {
        if (items.empty()) return;
        items.back().center = center, items.back().extents = extents, items.back().bounded = true;
    }
    // Sets what the camera sees through a viewport: frustum, eye and scale of detail.
    void SetCamera(const Camera& camera, RectInt viewport);
    // Whether a world box (centre, half size) can be in view.
    bool Sees(Vec3 center, Vec3 extents) const { return !cull || frustum.IntersectsBox(center, extents); }
};

// Joins screen boxes where one box costs no more pixels than two, then the pairs that grow least
// until at most `most` are left (at least one). Every pixel of the boxes given stays covered.
void MergeScreenBoxes(std::vector<RectInt>& boxes, size_t most);

// The part of a viewport the sky can show in when every ray from `eye` dipping more than `dip`
// radians below the horizon meets the sea: the rows and columns at its edges that look down more
// steeply are left out. `viewProj` maps the world to the viewport.
RectInt SkyScreenBox(const Mat4& viewProj, Vec3 eye, RectInt viewport, float dip);

struct Vertex2D {
    Vec2 position;
    Vec2 uv;
    Color color;
};

struct DrawCmd2D {
    const Texture* texture = nullptr; // null: white
    uint32_t firstIndex = 0;
    uint32_t indexCount = 0;
    bool clipped = false;
    RectInt clip;
};

class DrawList2D {
public:
    std::vector<Vertex2D> vertices;
    std::vector<uint32_t> indices;
    std::vector<DrawCmd2D> commands;

    void Clear();
    void SetTexture(const Texture* texture);
    void PushClip(RectInt clip); // intersected with the current one
    void PopClip();
    // Corners a (lower left), b (upper left), c (upper right), d (lower right).
    void AddQuad(Vec2 a, Vec2 b, Vec2 c, Vec2 d, Vec2 uvA, Vec2 uvC, const Color& color);
    void AddRect(Vec2 min, Vec2 max, Vec2 uvMin, Vec2 uvMax, const Color& color);
    void AddTriangle(const Vertex2D& a, const Vertex2D& b, const Vertex2D& c);
    size_t triangleCount() const { return indices.size() / 3; }

    // Sum of the areas of the triangles drawn with this texture, in square pixels (tests and
    // layout checks).
    double CoveredArea() const;

private:
    DrawCmd2D& Current();
    std::vector<RectInt> clipStack_;
    const Texture* texture_ = nullptr;
};

// Something drawn in every camera's pass besides the renderer components (the UI's
// world-space canvases); it adds items as a renderer component does.
class SceneSource {
public:
    virtual ~SceneSource() = default;
    virtual void CollectScene(const Camera& camera, DrawSink& sink) = 0;
};

// Something drawn over all cameras in screen space (the UI). Lower order first.
class OverlaySource {
public:
    virtual ~OverlaySource() = default;
    virtual int overlayOrder() const { return 0; }
    virtual void BuildOverlay(DrawList2D& out, int screenWidth, int screenHeight) = 0;
};

} // namespace vel
