#pragma once
// The layout half of the retained UI: rectangles anchored in their parent's
// rectangle, canvases that map them to the screen (with a reference-resolution
// scaler), canvas groups and masks. Screen points are pixels from the lower left.
#include <array>
#include <vector>

#include "platform/core/Component.h"
#include "platform/render/Camera.h"

namespace vel {

class Canvas;

class RectTransform final : public Component {
    VEL_OBJECT(RectTransform, Component)
public:
    Vec2 anchorMin{0.5f, 0.5f};
    Vec2 anchorMax{0.5f, 0.5f};
    Vec2 pivot{0.5f, 0.5f};
    Vec2 sizeDelta{100.f, 100.f};
    Vec2 anchoredPosition{0.f, 0.f};

    // The rectangle in its own space: x, y of the lower left corner relative to the pivot, then
    // width and height (canvas units).
    Vec4 rect() const;
    Vec2 size() const;
    // Corners in screen pixels: lower left, upper left, upper right, lower right of the
    // rectangle's own space, turned with it.
    std::array<Vec3, 4> GetWorldCorners() const;
    void GetWorldCorners(Vec3 out[4]) const;
    // The screen rectangle (min x, min y, width, height): the bounding box of the corners.
    Vec4 screenRect() const;
    // The pivot in screen pixels; setting it moves anchoredPosition (in the parent's turned axes).
    Vec2 position() const;
    void SetPosition(Vec2 screen);
    // The pivot relative to the parent's pivot (canvas units); z comes from the transform.
    Vec3 localPosition() const;
    void SetLocalPosition(Vec3 p);
    // Screen pixels per canvas unit along x and y (canvas scale times local scales).
    Vec2 lossyScale() const;

    void SetSizeWithCurrentAnchors(int axis, float size); // axis 0: horizontal, 1: vertical
    RectTransform* parentRect() const;
    // The root canvas this rectangle is drawn on (null when none).
    Canvas* canvas() const;

    // The turn of this rectangle on screen: degrees about the view axis, the z angles of the
    // rectangles from the canvas down to this one added up. Positive turns counter-clockwise
    // (the right side rises), as Quaternion::Euler(0, 0, angle) turns +x.
    float screenAngle() const;
    // The screen rectangle as it lies before its turn about the pivot (x, y, width, height).
    // Graphics lay their geometry out in it and then turn it; equal to screenRect() unturned.
    Vec4 unrotatedScreenRect() const;

    // Where a rectangle sits on screen: a point p of its own space (canvas units relative to
    // the pivot) is at pivotWorld + R(angle) * (scale * p).
    struct Frame {
        Vec2 pivotWorld{0.f};
        Vec2 scale{1.f};
        Vec2 size{0.f};
        Vec2 pivot{0.5f};
        float angle = 0.f; // degrees, counter-clockwise

        Vec2 ToScreen(Vec2 local) const;
        // The inverse of ToScreen; callers check the scale is not degenerate.
        Vec2 ToLocal(Vec2 screen) const;
        // The rectangle in screen pixels before the turn about pivotWorld.
        Vec4 UnrotatedRect() const;
    };
    Frame ComputeFrame() const;
    // A number that changes whenever the frame comes out different from before.
    uint64_t frameStamp() const {
        uint64_t s = 0;
        (void)CachedFrame(&s);
        return s;
    }

private:
    // The frame as last worked out and what it was worked out from; it is worked out again only
    // when any of that differs (the fields are public, so they are compared, not watched).
    struct FrameCache {
        bool valid = false;
        Vec2 anchorMin{0.f}, anchorMax{0.f}, pivot{0.f}, sizeDelta{0.f}, anchoredPosition{0.f};
        Vec3 localScale{0.f};
        Quat localRotation{1.f, 0.f, 0.f, 0.f};
        const RectTransform* parent = nullptr;
        uint64_t parentStamp = 0;
        Vec4 area{0.f}; // the screen area (root canvases, and rectangles without a parent)
        float scale = 0.f;
        bool root = false;
        bool world = false; // a world-space root canvas
        Frame frame;
        uint64_t stamp = 0; // new each time `frame` is worked out
        // Its own canvas and the parent's rectangle, looked up again when the engine's tree or its
        // components changed.
        const void* engine = nullptr;
        uint64_t structure = 0;
        Canvas* own = nullptr;
        const RectTransform* parentRect = nullptr;
    };
    mutable FrameCache cache_;
    const Frame& CachedFrame(uint64_t* stamp = nullptr) const;
    Frame WorkOutFrame(bool root, bool world, Vec4 area, float scale, const Frame* parentFrame) const;
};

// Converts a screen point into the rectangle's own space (relative to its pivot, the turn
// undone, so a point on a turned rectangle lands inside rect()). The camera
// is the canvas's camera for camera-space canvases, or null for overlays. False when the point
// cannot be mapped (a degenerate rectangle).
bool ScreenPointToLocalPointInRectangle(const RectTransform& rect, Vec2 screenPoint, const Camera* camera,
                                        Vec2& localPoint);
bool RectangleContainsScreenPoint(const RectTransform& rect, Vec2 screenPoint, const Camera* camera = nullptr);

enum class RenderMode { ScreenSpaceOverlay, ScreenSpaceCamera, WorldSpace };
enum class ScaleMode { ConstantPixelSize, ScaleWithScreenSize };

class Canvas final : public Component {
    VEL_OBJECT(Canvas, Component)
public:
    RenderMode renderMode = RenderMode::ScreenSpaceOverlay;
    int sortingOrder = 0;
    bool overrideSorting = false; // a nested canvas drawn on its own, by its sorting order
    Ref<Camera> worldCamera;      // camera-space canvases fill this camera's viewport
    // World space: drawn by each camera as a rectangle in the canvas entity's x-y plane (one
    // canvas unit a local unit, the pivot at its origin, its front seen looking along +z),
    // depth-tested against the scene; turned to face each camera that draws it when set.
    bool faceCamera = false;

    bool isRootCanvas() const;
    // The canvas that sorts this one: itself when root or overriding, else the parent's.
    Canvas* sortingCanvas() const;
    float scaleFactor() const;
    // The screen area the canvas covers.
    Vec4 screenArea() const;

    // Enabled canvases that sort on their own, in draw order (sorting order, then creation).
    static std::vector<Canvas*> SortedCanvases();
    // The current engine's enabled canvases, and a count of the changes to the lists of every
    // engine (shared by the process: a change in one engine only makes the others look again).
    static const std::vector<Canvas*>& Registered();
    static uint64_t RegistryVersion();
    void OnEnable() override;
    void OnDisable() override;
    void Awake() override;

private:
    // What the tree around it holds, looked up again only when the engine's tree or its
    // components changed: rectangles ask for these many times a frame.
    struct Links {
        const void* engine = nullptr;
        uint64_t structure = 0;
        bool root = true;
        Canvas* parent = nullptr; // the nearest canvas above
        Component* scaler = nullptr;
    };
    mutable Links links_;
    const Links& links() const;
};

// Scales a root canvas so a layout made at the reference resolution fits the screen.
class CanvasScaler final : public Component {
    VEL_OBJECT(CanvasScaler, Component)
public:
    ScaleMode uiScaleMode = ScaleMode::ScaleWithScreenSize;
    float scaleFactor = 1.f; // ConstantPixelSize
    Vec2 referenceResolution{1920.f, 1080.f};
    float matchWidthOrHeight = 0.f; // 0: follow the width, 1: the height; between: log blend

    float ComputeScale(Vec2 screenSize) const;

private:
    // The last scale worked out and what from: rectangles ask for it many times a frame.
    struct ScaleMemo {
        bool valid = false;
        ScaleMode mode = ScaleMode::ScaleWithScreenSize;
        float match = 0.f, scale = 0.f;
        Vec2 reference{0.f}, screen{0.f};
    };
    mutable ScaleMemo memo_;
};

class CanvasGroup final : public Component {
    VEL_OBJECT(CanvasGroup, Component)
public:
    float alpha = 1.f;
    bool interactable = true;
    bool blocksRaycasts = true;
    bool ignoreParentGroups = false;
};

// Clips drawing and raycasts of the descendants to this rectangle.
class Mask final : public Component {
    VEL_OBJECT(Mask, Component)
public:
    bool showMaskGraphic = true;
};

// Alpha, interactable and raycast state from the canvas groups above an entity.
struct GroupState {
    float alpha = 1.f;
    bool interactable = true;
    bool blocksRaycasts = true;
};
GroupState GroupStateOf(const Entity& e);

} // namespace vel
