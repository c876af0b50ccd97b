#include "platform/render/Renderer.h"

#include <algorithm>

#include "platform/core/Log.h"
#include "platform/render/Components.h"
#include "platform/render/Font.h"
#include "platform/render/Quality.h"
#include "platform/render/Screen.h"
#include "platform/render/ScreenCapture.h"

namespace vel {

// ---------------------------------------------------------------- 2D draw lists

void DrawList2D::Clear() {
    vertices.clear();
    indices.clear();
    commands.clear();
    clipStack_.clear();
    texture_ = nullptr;
}

void DrawList2D::SetTexture(const Texture* texture) { texture_ = texture; }

void DrawList2D::PushClip(RectInt clip) {
    if (!clipStack_.empty()) {
        const RectInt& o = clipStack_.back();
        int x0 = std::max(o.x, clip.x), y0 = std::max(o.y, clip.y);
        int x1 = std::min(o.x + o.width, clip.x + clip.width), y1 = std::min(o.y + o.height, clip.y + clip.height);
        clip = {x0, y0, std::max(0, x1 - x0), std::max(0, y1 - y0)};
    }
    clipStack_.push_back(clip);
}

void DrawList2D::PopClip() {
    if (!clipStack_.empty()) clipStack_.pop_back();
}

DrawCmd2D& DrawList2D::Current() {
    bool clipped = !clipStack_.empty();
    RectInt clip = clipped ? clipStack_.back() : RectInt{};
    if (commands.empty() || commands.back().texture != texture_ || commands.back().clipped != clipped ||
        (clipped && !(commands.back().clip == clip))) {
        DrawCmd2D c;
        c.texture = texture_;
        c.firstIndex = static_cast<uint32_t>(indices.size());
        c.clipped = clipped;
        c.clip = clip;
        commands.push_back(c);
    }
    return commands.back();
}

void DrawList2D::AddQuad(Vec2 a, Vec2 b, Vec2 c, Vec2 d, Vec2 uvA, Vec2 uvC, const Color& color) {
    DrawCmd2D& cmd = Current();
    uint32_t i = static_cast<uint32_t>(vertices.size());
    vertices.push_back({a, uvA, color});
    vertices.push_back({b, {uvA.x, uvC.y}, color});
    vertices.push_back({c, uvC, color});
    vertices.push_back({d, {uvC.x, uvA.y}, color});
    indices.insert(indices.end(), {i, i + 1, i + 2, i, i + 2, i + 3});
    cmd.indexCount += 6;
}

void DrawList2D::AddRect(Vec2 mn, Vec2 mx, Vec2 uvMin, Vec2 uvMax, const Color& color) {
    AddQuad(mn, {mn.x, mx.y}, mx, {mx.x, mn.y}, uvMin, uvMax, color);
}

void DrawList2D::AddTriangle(const Vertex2D& a, const Vertex2D& b, const Vertex2D& c) {
    DrawCmd2D& cmd = Current();
    uint32_t i = static_cast<uint32_t>(vertices.size());
    vertices.insert(vertices.end(), {a, b, c});
    indices.insert(indices.end(), {i, i + 1, i + 2});
    cmd.indexCount += 3;
}

double DrawList2D::CoveredArea() const {
    double area = 0;
    for (size_t i = 0; i + 2 < indices.size(); i += 3) {
        Vec2 a = vertices[indices[i]].position, b = vertices[indices[i + 1]].position, c = vertices[indices[i + 2]].position;
        area += std::fabs((b.x - a.x) * (c.y - a.y) - (c.x - a.x) * (b.y - a.y)) * 0.5;
    }
    return area;
}

void MergeScreenBoxes(std::vector<RectInt>& boxes, size_t most) {
    most = std::max<size_t>(most, 1);
    auto area = [](const RectInt& r) { return static_cast<long long>(r.width) * r.height; };
    auto join = [](const RectInt& a, const RectInt& b) {
        const int x0 = std::min(a.x, b.x), y0 = std::min(a.y, b.y);
        const int x1 = std::max(a.x + a.width, b.x + b.width), y1 = std::max(a.y + a.height, b.y + b.height);
        return RectInt{x0, y0, x1 - x0, y1 - y0};
    };
    std::erase_if(boxes, [&](const RectInt& r) { return r.width <= 0 || r.height <= 0; });
    while (boxes.size() > 1) {
        size_t bi = 0, bj = 0;
        long long best = 0;
        bool found = false;
        for (size_t i = 0; i < boxes.size(); ++i)
            for (size_t j = i + 1; j < boxes.size(); ++j) {
                const long long growth = area(join(boxes[i], boxes[j])) - area(boxes[i]) - area(boxes[j]);
                if (!found || growth < best) best = growth, bi = i, bj = j, found = true;
            }
        if (best > 0 && boxes.size() <= most) break;
        boxes[bi] = join(boxes[bi], boxes[bj]);
        boxes.erase(boxes.begin() + static_cast<std::ptrdiff_t>(bj));
    }
}

// The rays dipping more steeply form a convex cone, and the rays through the viewport depend on
// the pixel affinely: a row or column of pixels lies wholly inside the cone when its corners do.
RectInt SkyScreenBox(const Mat4& viewProj, Vec3 eye, RectInt vp, float dip) {
    const Mat4 inverse = glm::inverse(viewProj);
    const float s = std::sin(dip);
    auto steep = [&](int px, int py) {
        const Vec4 p = inverse * Vec4(static_cast<float>(px - vp.x) / static_cast<float>(vp.width) * 2.f - 1.f,
                                      static_cast<float>(py - vp.y) / static_cast<float>(vp.height) * 2.f - 1.f, 1.f, 1.f);
        if (!(std::abs(p.w) > 1e-12f)) return false;
        const Vec3 d = Vec3(p) / p.w - eye;
        return d.y < -s * glm::length(d);
    };
    auto all = [&](int ax, int ay, int bx, int by) { return steep(ax, ay) && steep(bx, ay) && steep(ax, by) && steep(bx, by); };
    // For the same reason the rows (or columns) wholly inside form one run: when the edge row is
    // in it, the run's end is found by halving rather than row by row.
    auto runLength = [](int count, auto inside) {
        if (count <= 0 || !inside(0)) return 0;
        int lo = 1, hi = count; // the first `lo` are inside; from `hi` on they are not
        while (lo < hi) {
            const int mid = lo + (hi - lo) / 2;
            if (inside(mid)) lo = mid + 1;
            else hi = mid;
        }
        return lo;
    };
    int x0 = vp.x, x1 = vp.x + vp.width, y0 = vp.y, y1 = vp.y + vp.height;
    y0 += runLength(y1 - y0, [&](int i) { return all(x0, y0 + i, x1, y0 + i + 1); });
    y1 -= runLength(y1 - y0, [&](int i) { return all(x0, y1 - 1 - i, x1, y1 - i); });
    x0 += runLength(x1 - x0, [&](int i) { return all(x0 + i, y0, x0 + i + 1, y1); });
    x1 -= runLength(x1 - x0, [&](int i) { return all(x1 - 1 - i, y0, x1 - i, y1); });
    return {x0, y0, x1 - x0, y1 - y0};
}

void DrawSink::SetCamera(const Camera& cam, RectInt viewport) {
    frustum = Frustum::FromMatrix(cam.projectionMatrix() * cam.worldToCameraMatrix());
    cull = true;
    eye = cam.transform().position();
    orthographic = cam.orthographic;
    maxLodError = QualitySettings::current().detailError;
    const float h = static_cast<float>(viewport.height);
    pixelsPerMetre = cam.orthographic ? h / std::max(2.f * cam.orthographicSize, 1e-6f)
                                      : h / std::max(2.f * std::tan(glm::radians(cam.fieldOfView) * 0.5f), 1e-6f);
}

// ---------------------------------------------------------------- renderer bookkeeping

namespace {
std::vector<Renderer*>& Alive() {
    static std::vector<Renderer*> v;
    return v;
}
} // namespace

Renderer::Renderer(int w, int h) : width_(std::max(1, w)), height_(std::max(1, h)) {
    Alive().push_back(this);
    Screen::SetSize(width_, height_);
}

Renderer::~Renderer() { std::erase(Alive(), this); }

bool Renderer::IsAlive(const Renderer* r) { return std::find(Alive().begin(), Alive().end(), r) != Alive().end(); }

Renderer* Renderer::Current() { return Alive().empty() ? nullptr : Alive().back(); }

void Renderer::SetSize(int w, int h) {
    width_ = std::max(1, w);
    height_ = std::max(1, h);
    Screen::SetSize(width_, height_);
}

bool Renderer::MoveToBackground() {
    ++backgroundRequests_;
    return false;
}

bool Renderer::SetFullscreen(bool on) {
    fullscreen_ = on;
    Screen::SetFullScreenFlag(on);
    return true;
}

void Renderer::AddOverlay(OverlaySource* s) {
    if (s && std::find(overlays_.begin(), overlays_.end(), s) == overlays_.end()) overlays_.push_back(s);
}
void Renderer::RemoveOverlay(OverlaySource* s) { std::erase(overlays_, s); }

void Renderer::AddSceneSource(SceneSource* s) {
    if (s && std::find(sceneSources_.begin(), sceneSources_.end(), s) == sceneSources_.end()) sceneSources_.push_back(s);
}
void Renderer::RemoveSceneSource(SceneSource* s) { std::erase(sceneSources_, s); }

void Renderer::ForwardWindowEvent(const void* e) {
    OnWindowEvent(e);
    windowEvent.Raise(e);
}

void Renderer::OnInput() {
    if (pollEvents) PumpEvents();
}
void Renderer::OnRender() { RenderFrame(); }
void Renderer::OnEndOfFrame() { Present(); }

bool Renderer::RenderToPicture(int, int, Picture&) { return false; }
bool Renderer::ReadPixels(RectInt, Picture&) { return false; }

void Renderer::RenderFrame() {
    Screen::SetSize(width_, height_);
    if (isNull()) {
        // Nothing is drawn, so nothing is collected: a headless frame costs no rendering.
        long long frames = stats_.frames;
        stats_ = {};
        stats_.frames = frames + 1;
        return;
    }
    BeginFrame(width_, height_);
    RenderAll(width_, height_);
    EndFrame();
    ++stats_.frames;
}

void Renderer::CollectPass(Camera& cam, int, int, Pass& pass) {
    pass.camera = &cam;
    pass.view = cam.worldToCameraMatrix();
    pass.proj = cam.projectionMatrix();
    pass.eye = cam.transform().position();
    pass.viewport = cam.pixelRect();
    pass.target = cam.targetTexture.get();
    pass.sink.SetCamera(cam, pass.viewport);
    for (RendererComponent* r : RendererComponent::All()) {
        if (!r->IsActiveAndEnabled() || !cam.SeesLayer(r->entity().layer())) continue;
        r->Collect(cam, pass.sink);
    }
    for (SceneSource* s : sceneSources_) s->CollectScene(cam, pass.sink);
    for (const DrawItem& it : pass.sink.items) {
        const Material& m = *it.material;
        if (m.transparent()) {
            pass.transparent.push_back(&it);
            if (m.backdrop.a > 0.f) pass.backdrops.push_back(&it);
        }
        else if (m.depthWrite) pass.opaque.push_back(&it);
        else if (m.renderQueue < 0) pass.backgrounds.push_back(&it);
        else pass.late.push_back(&it);
    }
    // Near to far, so what lies behind nearer surfaces fails the depth test before it is shaded.
    std::stable_sort(pass.opaque.begin(), pass.opaque.end(), [](const DrawItem* a, const DrawItem* b) {
        if (a->material->renderQueue != b->material->renderQueue) return a->material->renderQueue < b->material->renderQueue;
        return a->distance < b->distance;
    });
    auto byQueue = [](const DrawItem* a, const DrawItem* b) { return a->material->renderQueue < b->material->renderQueue; };
    std::stable_sort(pass.backgrounds.begin(), pass.backgrounds.end(), byQueue);
    std::stable_sort(pass.late.begin(), pass.late.end(), byQueue);
    std::stable_sort(pass.transparent.begin(), pass.transparent.end(), [](const DrawItem* a, const DrawItem* b) {
        if (a->material->renderQueue != b->material->renderQueue) return a->material->renderQueue < b->material->renderQueue;
        return a->distance > b->distance;
    });
    if (QualitySettings::current().imageEffects)
        for (ImageEffect* e : cam.GetComponents<ImageEffect>())
            if (e->enabled()) pass.effects.push_back(e);
}

void Renderer::BuildOverlay(int w, int h) {
    std::vector<OverlaySource*> order = overlays_;
    std::stable_sort(order.begin(), order.end(),
                     [](OverlaySource* a, OverlaySource* b) { return a->overlayOrder() < b->overlayOrder(); });
    // A text drawing new glyphs can grow an atlas that texts added before it sample: their texture
    // coordinates then point into the atlas as it was. Built once more, every text lays out against
    // the grown atlas, which holds all their glyphs by then and does not grow again.
    for (int build = 0; build < 2; ++build) {
        const uint64_t growths = Font::AtlasGrowths();
        overlay_.Clear();
        for (OverlaySource* s : order) s->BuildOverlay(overlay_, w, h);
        if (Font::AtlasGrowths() == growths) break;
    }
}

void Renderer::Pass::Clear() {
    opaque.clear(), backgrounds.clear(), late.clear(), transparent.clear(), backdrops.clear(), effects.clear();
    sink.items.clear();
    sink.scratch.clear();
}

void Renderer::RenderAll(int w, int h) {
    long long frames = stats_.frames;
    stats_ = {};
    stats_.frames = frames;
    std::vector<Camera*> cams;
    for (Camera* c : Camera::Registered())
        if (c->entity().activeInHierarchy() && (c->enabled() || c->renderRequested())) cams.push_back(c);
    // Cameras that fill render textures go first, so screen cameras can show what they drew.
    std::stable_sort(cams.begin(), cams.end(), [](Camera* a, Camera* b) {
        bool ta = a->targetTexture != nullptr, tb = b->targetTexture != nullptr;
        if (ta != tb) return ta;
        return a->depth < b->depth;
    });
    auto collect = [&](Camera& cam) {
        const uint64_t growths = Font::AtlasGrowths();
        pass_.Clear();
        CollectPass(cam, w, h, pass_);
        // As in the overlay: 3D texts collected before a growth would draw from the atlas as it was.
        if (Font::AtlasGrowths() != growths) {
            pass_.Clear();
            CollectPass(cam, w, h, pass_);
        }
    };
    // The first pass is collected before anything is drawn, so a backend still showing the last
    // frame can shade it meanwhile (BeforeDrawing). Each other pass is collected once the one
    // before it is drawn: meshes written for the camera that collects them (particles face it)
    // are drawn as written for it.
    if (!cams.empty()) collect(*cams[0]);
    BeforeDrawing();
    for (size_t i = 0; i < cams.size(); ++i) {
        if (i > 0) collect(*cams[i]);
        DrawPass(pass_);
        cams[i]->ClearRenderRequest();
        ++stats_.cameras;
        stats_.drawCalls += static_cast<int>(pass_.sink.items.size());
        stats_.effects += static_cast<int>(pass_.effects.size());
        for (auto& it : pass_.sink.items) stats_.triangles += static_cast<int>(it.drawnIndexCount() / 3);
    }
    pass_.sink.scratch.clear(); // the temporary meshes are drawn; the lists keep their room
    BuildOverlay(w, h);
    DrawOverlay(overlay_, w, h);
    stats_.overlayTriangles = static_cast<int>(overlay_.triangleCount());
}

// ---------------------------------------------------------------- the null renderer

namespace {
class NullRenderer final : public Renderer {
public:
    explicit NullRenderer(const RendererConfig& c) : Renderer(c.width, c.height) { SetFullscreen(c.fullscreen); }
    bool isNull() const override { return true; }
    std::string description() const override { return "null"; }
};
} // namespace

std::unique_ptr<Renderer> CreateNullRenderer(const RendererConfig& config) {
    return std::make_unique<NullRenderer>(config);
}

std::unique_ptr<Renderer> CreateRenderer(const RendererConfig& config) {
    std::string err;
    if (auto r = CreateGLRenderer(config, &err)) return r;
    Log::Warning("Renderer: no OpenGL (" + err + "); drawing nothing");
    return CreateNullRenderer(config);
}

} // namespace vel
