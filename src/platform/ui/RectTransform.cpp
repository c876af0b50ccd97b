/*
 * Works out where UI rectangles lie on screen and which canvases draw them. A query for size,
 * corners, position or angle goes through ComputeFrame to CachedFrame, which first refreshes the
 * parent's frame, up to a root canvas or the bare screen, and calls WorkOutFrame only when an
 * input has changed. Root canvases start the chain with their screen area and scale factor, and
 * descendants add anchors, local scale and turn. The setters write the public fields and leave the
 * cache alone, because the next query compares those fields. Canvas sorting and group state are
 * found by walking up the entity tree.
 */
#include "platform/ui/RectTransform.h"

#include <algorithm>

#include "platform/core/EngineList.h"
#include "platform/core/Entity.h"
#include "platform/render/Codecs.h"
#include "platform/render/Screen.h"
#include "platform/ui/UIEnums.h"

namespace vel {

namespace {
// The current engine's enabled canvases.
std::vector<Canvas*>& CanvasRegistry() {
    return EngineList<Canvas>::Current();
}

// A vector turned counter-clockwise by deg degrees; unturned vectors come back bit for bit.
Vec2 Turn(Vec2 v, float deg) {
    if (deg == 0.f) return v;
    float a = deg * Mathf::Deg2Rad, c = std::cos(a), s = std::sin(a);
    return Vec2(c * v.x - s * v.y, s * v.x + c * v.y);
}

// The z angle of a local rotation, in -180..180. Only the turn about the view axis shows on
// screen; tilts about x and y are left out.
float LocalZAngle(const Transform& t) {
    Quat q = t.localRotation();
    if (q.x == 0.f && q.y == 0.f) {
        if (q.z == 0.f) return 0.f;
        // A pure z turn has half its angle in atan2(z, w). The doubled result can pass 180, so
        // DeltaAngle wraps it: z 0.707, w -0.707 gives 270, which becomes -90.
        return Mathf::DeltaAngle(0.f, 2.f * std::atan2(q.z, q.w) * Mathf::Rad2Deg);
    }
    return Mathf::DeltaAngle(0.f, Quaternion::EulerAngles(q).z);
}

// The frame children are laid out in when there is no parent rectangle: the screen, from its
// lower left corner.
RectTransform::Frame ScreenFrame() {
    RectTransform::Frame f;
    f.size = Vec2(static_cast<float>(Screen::width()), static_cast<float>(Screen::height()));
    f.pivot = Vec2(0.f);
    f.pivotWorld = Vec2(0.f);
    return f;
}
} // namespace

Vec2 RectTransform::Frame::ToScreen(Vec2 local) const { return pivotWorld + Turn(scale * local, angle); }

// Undoes ToScreen in reverse order: the turn first, then the scale. With unequal x and y scales,
// dividing before turning back would give a different point.
Vec2 RectTransform::Frame::ToLocal(Vec2 screen) const { return Turn(screen - pivotWorld, -angle) / scale; }

Vec4 RectTransform::Frame::UnrotatedRect() const {
    Vec2 a = pivotWorld + scale * (-size * pivot);
    Vec2 b = pivotWorld + scale * (size * (Vec2(1.f) - pivot));
    // A negative scale swaps the two corners, so they are sorted to keep width and height from
    // going negative.
    Vec2 mn = glm::min(a, b), mx = glm::max(a, b);
    return Vec4(mn, mx - mn);
}

RectTransform* RectTransform::parentRect() const {
    Entity* p = entity().parent();
    return p ? p->GetComponent<RectTransform>() : nullptr;
}

Canvas* RectTransform::canvas() const {
    Canvas* found = nullptr;
    // The walk starts at this entity and goes on after a hit, so the outermost canvas wins over
    // nested ones.
    for (Entity* e = &entity(); e; e = e->parent())
        if (auto* c = e->GetComponent<Canvas>()) found = c;
    return found;
}

RectTransform::Frame RectTransform::ComputeFrame() const { return CachedFrame(); }

namespace {
uint64_t gFrameStamps = 0; // numbers the frames worked out, so children see when a parent's changed
}

// The returned reference points into cache_, and a later call may overwrite its contents.
// ComputeFrame hands out a copy for that reason.
const RectTransform::Frame& RectTransform::CachedFrame(uint64_t* stampOut) const {
    FrameCache& c = cache_;
    auto* own = GetComponent<Canvas>();
    const bool root = own && own->isRootCanvas();
    const bool world = root && own->renderMode == RenderMode::WorldSpace;
    // A root canvas is cut off from any rectangle above it, so its frame depends only on its own
    // area, scale and fields.
    const RectTransform* parent = root ? nullptr : parentRect();
    Vec4 area(0.f);
    float scale = 0.f;
    uint64_t parentStamp = 0;
    const Frame* parentFrame = nullptr;
    if (root) {
        area = own->screenArea();
        scale = own->scaleFactor();
    } else if (parent) {
        // The parent is brought up to date before the comparison below, so a change anywhere up
        // the chain arrives here as a new parentStamp.
        parentFrame = &parent->CachedFrame(&parentStamp);
    } else {
        // The screen size is kept as an input so that a resize invalidates rectangles that have no
        // parent.
        area = Vec4(0.f, 0.f, static_cast<float>(Screen::width()), static_cast<float>(Screen::height()));
    }
    const Transform& t = transform();
    if (!(c.valid && c.root == root && c.world == world && c.parent == parent && c.parentStamp == parentStamp && c.area == area &&
          c.scale == scale && c.anchorMin == anchorMin && c.anchorMax == anchorMax && c.pivot == pivot &&
          c.sizeDelta == sizeDelta && c.anchoredPosition == anchoredPosition && c.localScale == t.localScale() &&
          c.localRotation == t.localRotation())) {
        c.valid = true;
        c.root = root;
        c.world = world;
        c.parent = parent;
        c.parentStamp = parentStamp;
        c.area = area;
        c.scale = scale;
        c.anchorMin = anchorMin;
        c.anchorMax = anchorMax;
        c.pivot = pivot;
        c.sizeDelta = sizeDelta;
        c.anchoredPosition = anchoredPosition;
        c.localScale = t.localScale();
        c.localRotation = t.localRotation();
        c.frame = WorkOutFrame(root, world, area, scale, parentFrame);
        // One counter serves all rectangles, so two frames do not share a stamp and swapping
        // parents is noticed too. Counting starts at 1, which leaves 0 to mean no parent.
        c.stamp = ++gFrameStamps;
    }
    if (stampOut) *stampOut = c.stamp;
    return c.frame;
}

RectTransform::Frame RectTransform::WorkOutFrame(bool root, bool world, Vec4 area, float s,
                                                const Frame* parentFrame) const {
    Frame f;
    f.pivot = pivot;
    if (world) {
        // A world-space canvas is its own plane: its size in canvas units, its pivot at the origin.
        f.size = sizeDelta;
        return f;
    }
    if (root) {
        // A root canvas covers its screen area, in canvas units of 1/scaleFactor pixels.
        f.scale = Vec2(s);
        // Anchors and sizeDelta play no part here: an area of 1280 by 720 at scale 2/3 gives 1920
        // by 1080 units.
        f.size = Vec2(area.z, area.w) / s;
        f.pivotWorld = Vec2(area.x, area.y) + Vec2(area.z, area.w) * pivot;
        return f; // and it never turns: it is the screen
    }
    Frame p = parentFrame ? *parentFrame : ScreenFrame();
    // Parent space has its origin at the parent's pivot, so a 200 by 100 parent with a centred
    // pivot has its lower left at (-100, -50).
    Vec2 parentMin = -p.size * p.pivot;
    Vec2 aMin = parentMin + p.size * anchorMin, aMax = parentMin + p.size * anchorMax;
    // With equal anchors sizeDelta is the size itself. With anchors 0 to 1 it is added to the
    // parent's: 200 wide with sizeDelta -20 gives 180.
    f.size = (aMax - aMin) + sizeDelta;
    // anchoredPosition is measured from the point that lies at the pivot's fraction between the
    // two anchors.
    Vec2 local = glm::mix(aMin, aMax, pivot) + anchoredPosition;
    Vec3 ls = transform().localScale();
    f.scale = p.scale * Vec2(ls.x, ls.y);
    // The position turns with the parent about the parent's pivot; the turns add up.
    f.pivotWorld = p.ToScreen(local);
    float turn = LocalZAngle(transform());
    // Without a local turn the parent's angle is passed on untouched, so an unturned chain stays
    // at exactly 0 and Turn can return its input unchanged.
    f.angle = turn == 0.f ? p.angle : Mathf::DeltaAngle(0.f, p.angle + turn);
    return f;
}

Vec4 RectTransform::rect() const {
    Frame f = ComputeFrame();
    return Vec4(-f.size * f.pivot, f.size);
}

Vec2 RectTransform::size() const { return ComputeFrame().size; }

float RectTransform::screenAngle() const { return ComputeFrame().angle; }

Vec4 RectTransform::unrotatedScreenRect() const { return ComputeFrame().UnrotatedRect(); }

std::array<Vec3, 4> RectTransform::GetWorldCorners() const {
    Frame f = ComputeFrame();
    Vec2 mn = -f.size * f.pivot, mx = f.size * (Vec2(1.f) - f.pivot);
    Vec2 ll = f.ToScreen(mn), ul = f.ToScreen(Vec2(mn.x, mx.y)), ur = f.ToScreen(mx), lr = f.ToScreen(Vec2(mx.x, mn.y));
    return {Vec3(ll, 0), Vec3(ul, 0), Vec3(ur, 0), Vec3(lr, 0)};
}

void RectTransform::GetWorldCorners(Vec3 out[4]) const {
    auto c = GetWorldCorners();
    std::copy(c.begin(), c.end(), out);
}

Vec4 RectTransform::screenRect() const {
    // All four corners are needed because any of them can be the extreme once turned: a 100 pixel
    // square at 45 degrees has a box about 141 wide.
    auto c = GetWorldCorners();
    float x0 = std::min({c[0].x, c[1].x, c[2].x, c[3].x}), x1 = std::max({c[0].x, c[1].x, c[2].x, c[3].x});
    float y0 = std::min({c[0].y, c[1].y, c[2].y, c[3].y}), y1 = std::max({c[0].y, c[1].y, c[2].y, c[3].y});
    return Vec4(x0, y0, x1 - x0, y1 - y0);
}

Vec2 RectTransform::position() const { return ComputeFrame().pivotWorld; }

void RectTransform::SetPosition(Vec2 screen) {
    Frame f = ComputeFrame();
    RectTransform* parent = parentRect();
    Frame p = parent ? parent->ComputeFrame() : ScreenFrame();
    Vec2 ps = p.scale;
    // anchoredPosition runs along the parent's turned axes.
    Vec2 delta = Turn(screen - f.pivotWorld, -p.angle);
    // Converts the pixel move into parent units: under a parent scaled by 2 and turned 90 degrees,
    // 10 pixels up becomes +5 in x. An axis whose parent scale is 0 is left where it is, which
    // avoids a division by zero.
    anchoredPosition += Vec2(ps.x != 0 ? delta.x / ps.x : 0.f, ps.y != 0 ? delta.y / ps.y : 0.f);
}

Vec3 RectTransform::localPosition() const {
    RectTransform* parent = parentRect();
    Frame p = parent ? parent->ComputeFrame() : ScreenFrame();
    Vec2 parentMin = -p.size * p.pivot;
    Vec2 aMin = parentMin + p.size * anchorMin, aMax = parentMin + p.size * anchorMax;
    // This is the same anchor arithmetic as in WorkOutFrame, before the parent's scale and turn.
    // The two must change together, or SetLocalPosition would move rectangles to the wrong place.
    Vec2 local = glm::mix(aMin, aMax, pivot) + anchoredPosition;
    return Vec3(local, transform().localPosition().z);
}

void RectTransform::SetLocalPosition(Vec3 p) {
    Vec3 cur = localPosition();
    // Only the difference from the current position is added, so the anchors and pivot stay as
    // they are. Depth is kept in the transform, whose own x and y are preserved.
    anchoredPosition += Vec2(p.x - cur.x, p.y - cur.y);
    Vec3 lp = transform().localPosition();
    transform().SetLocalPosition(Vec3(lp.x, lp.y, p.z));
}

Vec2 RectTransform::lossyScale() const { return ComputeFrame().scale; }

void RectTransform::SetSizeWithCurrentAnchors(int axis, float s) {
    RectTransform* parent = parentRect();
    Vec2 psize = parent ? parent->size() : Vec2(static_cast<float>(Screen::width()), static_cast<float>(Screen::height()));
    int a = axis == 0 ? 0 : 1;
    // Solves WorkOutFrame's size formula for sizeDelta: 300 wanted in a 400 wide parent with
    // anchors 0 to 1 gives -100. anchoredPosition is not touched, so the rectangle grows or
    // shrinks about its pivot.
    sizeDelta[a] = s - psize[a] * (anchorMax[a] - anchorMin[a]);
}

bool ScreenPointToLocalPointInRectangle(const RectTransform& rt, Vec2 screen, const Camera* camera, Vec2& local) {
    RectTransform::Frame f = rt.ComputeFrame();
    Vec2 p = screen;
    if (camera) {
        // A camera-space canvas fills the camera's viewport; overlays ignore the camera.
        Canvas* c = rt.canvas();
        // A world-space frame is in canvas units with its pivot at the origin, so a pixel position
        // cannot be compared with it.
        if (c && c->renderMode == RenderMode::WorldSpace) return false;
    }
    // ToLocal divides by both scales, so a rectangle flattened on either axis is refused and local
    // is left unwritten.
    if (std::fabs(f.scale.x) < 1e-9f || std::fabs(f.scale.y) < 1e-9f) return false;
    local = f.ToLocal(p);
    return true;
}

bool RectangleContainsScreenPoint(const RectTransform& rt, Vec2 screen, const Camera* camera) {
    Vec2 local;
    if (!ScreenPointToLocalPointInRectangle(rt, screen, camera, local)) return false;
    Vec4 r = rt.rect();
    // The test runs in the rectangle's own space, so a turned rectangle is hit by its true shape
    // and not by its bounding box. Points on the edges count as inside.
    return local.x >= r.x && local.y >= r.y && local.x <= r.x + r.z && local.y <= r.y + r.w;
}

// ---------------------------------------------------------------- canvases

bool Canvas::isRootCanvas() const {
    for (Entity* e = entity().parent(); e; e = e->parent())
        if (e->GetComponent<Canvas>()) return false;
    return true;
}

Canvas* Canvas::sortingCanvas() const {
    if (isRootCanvas() || overrideSorting) return const_cast<Canvas*>(this);
    // Asks the nearest canvas above, which may pass the question on in turn. The climb ends at the
    // first overriding canvas or at the root.
    for (Entity* e = entity().parent(); e; e = e->parent())
        if (auto* c = e->GetComponent<Canvas>()) return c->sortingCanvas();
    return const_cast<Canvas*>(this);
}

float CanvasScaler::ComputeScale(Vec2 screen) const {
    if (uiScaleMode == ScaleMode::ConstantPixelSize) return std::max(1e-4f, scaleFactor);
    float lw = std::log2(std::max(1.f, screen.x) / std::max(1.f, referenceResolution.x));
    float lh = std::log2(std::max(1.f, screen.y) / std::max(1.f, referenceResolution.y));
    // Blends in log space, so doubling and halving weigh the same: a 3840 by 1080 screen against
    // 1920 by 1080 with match 0.5 gives 2^0.5, about 1.41, where a plain average would give 1.5.
    return std::pow(2.f, Mathf::Lerp(lw, lh, matchWidthOrHeight));
}

Vec4 Canvas::screenArea() const {
    // Without a camera assigned, a camera-space canvas falls through to the whole screen.
    if (renderMode == RenderMode::ScreenSpaceCamera && worldCamera) {
        RectInt r = worldCamera->pixelRect();
        return Vec4(static_cast<float>(r.x), static_cast<float>(r.y), static_cast<float>(r.width), static_cast<float>(r.height));
    }
    return Vec4(0.f, 0.f, static_cast<float>(Screen::width()), static_cast<float>(Screen::height()));
}

float Canvas::scaleFactor() const {
    if (renderMode == RenderMode::WorldSpace && isRootCanvas()) return 1.f;
    // A nested canvas takes the scale of the one above it, so a CanvasScaler on its own entity is
    // not consulted.
    if (!isRootCanvas()) {
        for (Entity* e = entity().parent(); e; e = e->parent())
            if (auto* c = e->GetComponent<Canvas>()) return c->scaleFactor();
    }
    auto* s = GetComponent<CanvasScaler>();
    if (!s) return 1.f;
    Vec4 a = screenArea();
    return s->ComputeScale(Vec2(a.z, a.w));
}

void Canvas::Awake() {
    // Frames are computed by RectTransform, so a canvas entity gets one if it lacks it.
    if (!GetComponent<RectTransform>()) entity().AddComponent<RectTransform>();
}

void Canvas::OnEnable() {
    EngineList<Canvas>::Add(this);
}
void Canvas::OnDisable() { EngineList<Canvas>::Remove(this); }

std::vector<Canvas*> Canvas::SortedCanvases() {
    std::vector<Canvas*> out;
    for (Canvas* c : CanvasRegistry())
        if (c->IsActiveAndEnabled() && c->sortingCanvas() == c) out.push_back(c);
    // The sort is stable so that canvases with equal sortingOrder keep their registry order and do
    // not swap between calls.
    std::stable_sort(out.begin(), out.end(), [](Canvas* a, Canvas* b) { return a->sortingOrder < b->sortingOrder; });
    return out;
}

// Alphas multiply and flags combine with AND, so two nested groups at 0.5 give 0.25, and one
// non-interactable group turns off everything below it. With no groups the defaults are returned.
GroupState GroupStateOf(const Entity& e) {
    GroupState s;
    for (const Entity* p = &e; p; p = p->parent()) {
        auto* g = p->GetComponent<CanvasGroup>();
        if (g && g->enabled()) {
            s.alpha *= g->alpha;
            s.interactable = s.interactable && g->interactable;
            s.blocksRaycasts = s.blocksRaycasts && g->blocksRaycasts;
            // The break comes after this group's own values are applied, so it cuts off only the
            // groups above. A disabled group is skipped whole, including this flag.
            if (g->ignoreParentGroups) break;
        }
    }
    return s;
}

// Writing these fields needs no further call, as CachedFrame compares their values at the next
// query.
VEL_REGISTER(RectTransform) {
    VEL_FIELD(anchorMin);
    VEL_FIELD(anchorMax);
    VEL_FIELD(pivot);
    VEL_FIELD(sizeDelta);
    VEL_FIELD(anchoredPosition);
    t.Operation("SetPosition", &RectTransform::SetPosition);
    t.Operation("SetSizeWithCurrentAnchors", &RectTransform::SetSizeWithCurrentAnchors);
}
VEL_REGISTER(Canvas) {
    VEL_FIELD(renderMode);
    VEL_FIELD(sortingOrder);
    VEL_FIELD(overrideSorting);
    VEL_FIELD(worldCamera);
    VEL_FIELD(faceCamera);
}
VEL_REGISTER(CanvasScaler) {
    VEL_FIELD(uiScaleMode);
    VEL_FIELD(scaleFactor);
    VEL_FIELD(referenceResolution);
    VEL_FIELD(matchWidthOrHeight);
}
VEL_REGISTER(CanvasGroup) {
    VEL_FIELD(alpha);
    VEL_FIELD(interactable);
    VEL_FIELD(blocksRaycasts);
    VEL_FIELD(ignoreParentGroups);
}
VEL_REGISTER(Mask) { VEL_FIELD(showMaskGraphic); }

} // namespace vel
