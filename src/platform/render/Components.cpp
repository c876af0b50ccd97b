/*
 * Holds the state and registries that rendering reads: the screen size, the material library, and
 * the current engine's lists of renderers, lights, settings and cameras. Components enter their
 * list through their lifecycle methods, and lookups such as Light::Sun() search those lists on
 * each call. MeshRenderer::Collect turns one mesh into draw items for a camera, skipping what the
 * sink cannot see and choosing a detail level for each part. The registrations at the end tie
 * fields to their keys in scene data.
 */
#include "platform/render/Components.h"

#include <algorithm>
#include <map>
#include <mutex>

#include "platform/core/EngineList.h"
#include "platform/core/Entity.h"
#include "platform/render/Camera.h"
#include "platform/render/Codecs.h"
#include "platform/render/DrawList.h"
#include "platform/render/RenderEnums.h"
#include "platform/render/Screen.h"

namespace vel {

// ---------------------------------------------------------------- screen

namespace {
int gScreenW = 1280, gScreenH = 720;
float gDpi = 96.f;
bool gFull = false;
} // namespace
int Screen::width() { return gScreenW; }
int Screen::height() { return gScreenH; }
float Screen::dpi() { return gDpi; }
bool Screen::fullScreen() { return gFull; }
void Screen::SetSize(int w, int h) {
    // A size of 0, or a negative one, becomes 1, so code that divides by the width or height never
    // divides by zero.
    gScreenW = std::max(1, w);
    gScreenH = std::max(1, h);
}
void Screen::SetDpi(float d) { gDpi = d; }
void Screen::SetFullScreenFlag(bool on) { gFull = on; }

// ---------------------------------------------------------------- materials

namespace Materials {
namespace {
// Guards the library. Lib() takes no lock itself, so its callers must hold this one.
std::mutex gMutex;
std::map<std::string, Material>& Lib() {
    static std::map<std::string, Material> lib = [] {
        std::map<std::string, Material> m;
        Material d;
        d.name = "Default";
        m["Default"] = d;
        Material u;
        u.name = "Unlit";
        u.shader = "Unlit";
        m["Unlit"] = u;
        Material p;
        p.name = "Particle";
        p.shader = "Particle";
        p.blend = BlendMode::Additive;
        // Particles test against depth but do not write it, so they do not hide one another.
        p.depthWrite = false;
        p.doubleSided = true;
        p.fog = false;
        m["Particle"] = p;
        Material t;
        t.name = "Transparent";
        t.blend = BlendMode::Transparent;
        t.depthWrite = false;
        m["Transparent"] = t;
        return m;
    }();
    return lib;
}
} // namespace
// Returns a copy, so changing it does not alter the library. An unknown name gives Default, and
// found, which may be null, tells the two cases apart.
Material Get(const std::string& name, bool* found) {
    std::lock_guard lock(gMutex);
    auto& lib = Lib();
    auto it = lib.find(name);
    if (found) *found = it != lib.end();
    if (it == lib.end()) return lib["Default"];
    Material m = it->second;
    // The texture is filled in on the copy when asked for, and the stored entry stays without one.
    // Textures::Get runs while gMutex is held, so it must not call back into Materials on this
    // thread: the mutex is not recursive.
    if (m.shader == "Particle" && !m.texture) m.texture = Textures::Get("circle");
    return m;
}
void Register(const std::string& name, const Material& m) {
    std::lock_guard lock(gMutex);
    Lib()[name] = m;
    // The stored name has to match its key; a material copied from "Unlit" and registered as
    // "Glass" would otherwise still be called "Unlit".
    Lib()[name].name = name;
}
} // namespace Materials

// ---------------------------------------------------------------- registries

namespace {
// The current engine's enabled components of a kind.
template <class T>
std::vector<T*>& Registry() {
    return EngineList<T>::Current();
}
template <class T>
void Enlist(T* p) {
    EngineList<T>::Add(p);
}
template <class T>
void Delist(T* p) {
    EngineList<T>::Remove(p);
}
} // namespace

const std::vector<RendererComponent*>& RendererComponent::All() { return Registry<RendererComponent>(); }
void RendererComponent::OnEnable() { Enlist<RendererComponent>(this); }
void RendererComponent::OnDisable() { Delist<RendererComponent>(this); }

void MeshRenderer::Collect(const Camera& camera, DrawSink& sink) {
    auto* filter = GetComponent<MeshFilter>();
    if (!filter || !filter->mesh || !filter->mesh->drawable()) return;
    const Mesh& mesh = *filter->mesh;
    const Mat4 model = transform().localToWorldMatrix();
    Vec3 center, extents;
    // A mesh without parts is culled and drawn as a whole, with no choice of detail.
    if (mesh.parts.empty()) {
        TransformBox(model, mesh.bounds().center(), mesh.bounds().extents(), center, extents);
        if (!sink.Sees(center, extents)) return;
        // Transparent items sort by their middle, opaque ones by their nearest point.
        float dist = material.transparent() ? glm::length(center - sink.eye) : DistanceToBox(sink.eye, center, extents);
        const size_t before = sink.items.size();
        sink.Add(&mesh, model, &material, dist);
        // SetLastBounds works on the newest item, so it runs only if Add made the list grow;
        // otherwise the bounds would go to an item added earlier.
        if (sink.items.size() > before) sink.SetLastBounds(center, extents);
        return;
    }
    for (const MeshPart& part : mesh.parts) {
        if (part.levels.empty()) continue;
        TransformBox(model, part.bounds.center(), part.bounds.extents(), center, extents);
        if (!sink.Sees(center, extents)) continue;
        const float dist = DistanceToBox(sink.eye, center, extents);
        // Scaled parts stray further: the error grows with the largest scale.
        const float scale = std::max({glm::length(Vec3(model[0])), glm::length(Vec3(model[1])), glm::length(Vec3(model[2]))});
        // Starts at the finest level and moves on while the next one's error, in pixels, stays
        // within the limit. With errors of 0, 0.5 and 2 pixels and a limit of 1, level 1 is
        // chosen. The walk stops at the first level that is too coarse, so levels must be ordered
        // from fine to coarse; level 0 is used if no other fits.
        size_t level = 0;
        while (level + 1 < part.levels.size() &&
               sink.ErrorPixels(part.levels[level + 1].error * scale, dist) <= sink.maxLodError)
            ++level;
        const MeshPart::Range& r = part.levels[level];
        const size_t before = sink.items.size();
        // The detail choice used the nearest point for both kinds of material; only the sorting
        // distance changes to the middle for transparent ones.
        sink.AddPart(&mesh, model, &material, material.transparent() ? glm::length(center - sink.eye) : dist,
                     r.firstIndex, r.indexCount, r.span * scale);
        if (sink.items.size() > before) {
            sink.SetLastBounds(center, extents);
            // This points into mesh.parts, so that list must not change while the draw item is in
            // use.
            sink.items.back().part = &part;
        }
    }
}

void Light::OnEnable() { Enlist<Light>(this); }
void Light::OnDisable() { Delist<Light>(this); }
// Picks the brightest active directional light. The comparison is strict, so on a tie the one
// earlier in the list stays; null when there is none.
Light* Light::Sun() {
    Light* best = nullptr;
    for (Light* l : Registry<Light>())
        if (l->type == LightType::Directional && l->IsActiveAndEnabled() && (!best || l->intensity > best->intensity))
            best = l;
    return best;
}

void RenderSettings::OnEnable() { Enlist<RenderSettings>(this); }
void RenderSettings::OnDisable() { Delist<RenderSettings>(this); }
// The first active entry in the list wins, and any others have no effect.
RenderSettings* RenderSettings::Active() {
    for (RenderSettings* r : Registry<RenderSettings>())
        if (r->IsActiveAndEnabled()) return r;
    return nullptr;
}
// Never fails: without active settings it returns one shared set of defaults. Otherwise the
// reference is to a live component, so fetch it again rather than keeping it.
const RenderSettings& RenderSettings::Current() {
    if (RenderSettings* r = Active()) return *r;
    static RenderSettings defaults;
    return defaults;
}

// Cameras live in the same kind of registry.
const std::vector<Camera*>& Camera::Registered() { return Registry<Camera>(); }
void Camera::OnEnable() { Enlist<Camera>(this); }
void Camera::OnDisable() {
    // A disabled camera still renders on demand, so it stays registered until destroyed.
}
// Enlisting here covers a camera that has not been enabled but may still be asked to Render().
void Camera::Awake() { Enlist<Camera>(this); }
// The one place where a camera leaves the list; without it the list would keep a pointer to a
// destroyed object.
void Camera::OnDestroy() { Delist<Camera>(this); }

// ---------------------------------------------------------------- reflection

VEL_REGISTER(RendererComponent) {
    VEL_FIELD(material);
    VEL_FIELD(sortingOrder);
    t.Operation("SetColor", &RendererComponent::SetColor);
    t.Operation("SetEmissionColor", &RendererComponent::SetEmissionColor);
}
VEL_REGISTER(MeshFilter) { VEL_FIELD(mesh); }
VEL_REGISTER(MeshRenderer) {}
VEL_REGISTER(Light) {
    t.Field("lightType", &Light::type); // "type" names the component in data
    // Colours name their codec explicitly, which lets data use "orange", "#FFA500" or a list of
    // numbers.
    t.FieldAs<ColorCodec>("color", &Light::color);
    VEL_FIELD(intensity);
    VEL_FIELD(range);
}
VEL_REGISTER(RenderSettings) {
    // The quoted names are keys in scene data, so renaming one means changing the data that uses
    // it.
    t.FieldAs<ColorCodec>("ambientLight", &RenderSettings::ambientLight);
    VEL_FIELD(fog);
    VEL_FIELD(fogMode);
    t.FieldAs<ColorCodec>("fogColor", &RenderSettings::fogColor);
    VEL_FIELD(fogStartDistance);
    VEL_FIELD(fogEndDistance);
    VEL_FIELD(fogDensity);
    t.FieldAs<ColorCodec>("skyTopColor", &RenderSettings::skyTopColor);
    t.FieldAs<ColorCodec>("skyHorizonColor", &RenderSettings::skyHorizonColor);
    t.FieldAs<ColorCodec>("skyGroundColor", &RenderSettings::skyGroundColor);
}

} // namespace vel
