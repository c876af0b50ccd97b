/*
 * Turns pointer samples, text and keys into handler calls on UI entities. ProcessPointer() finds
 * the entity under the pointer and compares it with the state kept in pointer_ to derive enter and
 * exit, press, drag, release and scroll, in that order. GetEventHandler() climbs from the hit to
 * the nearest taker of an event, and Execute() calls the handlers there. Since edges are found by
 * comparing successive samples, a press ends only when a later sample reports the button up. A
 * press also moves the selection, which decides who receives text and keys.
 */
#include "platform/ui/EventSystem.h"

#include <algorithm>

#include "platform/core/Engine.h"
#include "platform/core/EngineList.h"
#include "platform/core/Entity.h"
#include "platform/core/Reflect.h"
#include "platform/render/Screen.h"
#include "platform/ui/CanvasWalk.h"

namespace vel {

namespace detail {
// Gathers in one pass what a canvas walk needs from an entity, instead of searching the components
// once for each type. Destroyed components still in the list are skipped, so the first live one of
// a type counts. For graphics only their presence is noted.
WalkParts PartsOf(const Entity& e) {
    WalkParts p;
    const TypeInfo& graphic = Graphic::StaticType();
    for (auto& c : e.components()) {
        if (c->IsDestroyed()) continue;
        const TypeInfo& t = c->GetType();
        // The first of each, as GetComponent would find it.
        if (!p.canvas && t.IsA(Canvas::StaticType())) p.canvas = static_cast<Canvas*>(c.get());
        else if (!p.group && t.IsA(CanvasGroup::StaticType())) p.group = static_cast<CanvasGroup*>(c.get());
        else if (!p.mask && t.IsA(Mask::StaticType())) p.mask = static_cast<Mask*>(c.get());
        else if (!p.rect && t.IsA(RectTransform::StaticType())) p.rect = static_cast<RectTransform*>(c.get());
        else if (t.IsA(graphic)) p.graphics = true;
    }
    return p;
}
} // namespace detail

// Wraps the walk for callers that hold a std::function; the raycasts below hand WalkCanvasWith
// their own callables directly.
void WalkCanvas(Canvas& canvas, const std::function<void(const GraphicVisit&)>& visit) { WalkCanvasWith(canvas, visit); }

// ---------------------------------------------------------------- handlers

uint32_t EventTrigger::handledEvents() const {
    // The kinds are claimed whether or not an event is wired to them. A trigger therefore ends the
    // climb in GetEventHandler(): placed on an item in a scroll view, it takes the drags and
    // scrolling that the view would otherwise get.
    return kPointerEnter | kPointerExit | kPointerDown | kPointerUp | kPointerClick | kInitializePotentialDrag |
           kBeginDrag | kDrag | kEndDrag | kDrop | kScroll;
}

// Returns the nearest entity, start included, with a live and enabled behaviour that takes at
// least one bit of kind, so bits may be combined here. The result is null if nothing takes it or
// start is null.
Entity* EventSystem::GetEventHandler(Entity* start, uint32_t kind) {
    for (Entity* e = start; e; e = e->parent())
        for (auto& c : e->components()) {
            auto* b = dynamic_cast<UIBehaviour*>(c.get());
            if (b && !b->IsDestroyed() && b->IsActiveAndEnabled() && (b->handledEvents() & kind)) return e;
        }
    return nullptr;
}

// Calls each enabled behaviour on the target that takes the event, and returns whether there was
// one. Unlike in GetEventHandler(), kind must be a single bit: a combination could pass the mask
// test but would match no case of the switch. A null target is allowed, and ProcessPointer()
// relies on that when a drag has cleared pointerPress.
bool EventSystem::Execute(Entity* target, uint32_t kind, PointerEventData& d) {
    if (!target || target->IsDestroyed()) return false;
    bool any = false;
    // Copy first: a handler may add or remove components.
    std::vector<Ref<UIBehaviour>> list;
    for (auto& c : target->components())
        if (auto* b = dynamic_cast<UIBehaviour*>(c.get())) list.emplace_back(b);
    for (auto& ref : list) {
        // Resolved and tested just before its call, since an earlier handler in this loop may have
        // destroyed or disabled it.
        UIBehaviour* b = ref.Get();
        if (!b || !b->IsActiveAndEnabled() || !(b->handledEvents() & kind)) continue;
        any = true;
        switch (kind) {
        case kPointerEnter: b->OnPointerEnter(d); break;
        case kPointerExit: b->OnPointerExit(d); break;
        case kPointerDown: b->OnPointerDown(d); break;
        case kPointerUp: b->OnPointerUp(d); break;
        case kPointerClick: b->OnPointerClick(d); break;
        case kInitializePotentialDrag: b->OnInitializePotentialDrag(d); break;
        case kBeginDrag: b->OnBeginDrag(d); break;
        case kDrag: b->OnDrag(d); break;
        case kEndDrag: b->OnEndDrag(d); break;
        case kDrop: b->OnDrop(d); break;
        case kScroll: b->OnScroll(d); break;
        case kSelect: b->OnSelect(); break;
        case kDeselect: b->OnDeselect(); break;
        default: break;
        }
    }
    return any;
}

// ---------------------------------------------------------------- the event system

EventSystem* EventSystem::current() {
    for (EventSystem* s : EngineList<EventSystem>::Current())
        if (s->IsActiveAndEnabled()) return s;
    return nullptr;
}

// Membership follows the enabled state, because current() searches this list alone.
void EventSystem::OnEnable() { EngineList<EventSystem>::Add(this); }
void EventSystem::OnDisable() { EngineList<EventSystem>::Remove(this); }

// Walks the sorted canvases from last to first, and reverses the hits within each one, because
// what is visited later lies on top. If canvas A yields a1, a2 and canvas B after it yields b1,
// the result is b1, a2, a1.
std::vector<Graphic*> EventSystem::RaycastAll(Vec2 p) const {
    std::vector<Graphic*> out;
    auto canvases = Canvas::SortedCanvases();
    for (auto it = canvases.rbegin(); it != canvases.rend(); ++it) {
        if ((*it)->renderMode == RenderMode::WorldSpace) continue; // labels in the world take no pointer
        std::vector<Graphic*> hits;
        WalkCanvasWith(**it, [&](const GraphicVisit& v) {
            if (!v.graphic->raycastTarget || !v.blocksRaycasts) return;
            // The clip holds x, y, width and height, and its edges count as inside: (10, 10, 100,
            // 50) accepts x from 10 to 110 and y from 10 to 60.
            if (v.clipped && !(p.x >= v.clip.x && p.y >= v.clip.y && p.x <= v.clip.x + v.clip.z && p.y <= v.clip.y + v.clip.w))
                return;
            if (v.graphic->Raycast(p)) hits.push_back(v.graphic);
        });
        out.insert(out.end(), hits.rbegin(), hits.rend());
    }
    return out;
}

// Does the full search each time and keeps nothing between calls, unlike RaycastChanged().
Entity* EventSystem::Raycast(Vec2 p) const {
    auto hits = RaycastAll(p);
    return hits.empty() ? nullptr : &hits.front()->entity();
}

// What a raycast looked at, each with the state that could change its answer: the public fields
// are compared, rectangles by the stamp of their frame, the rest by the engine's structure version.
struct EventSystem::RaycastMemo {
    Vec2 point{0.f};
    int screenW = 0, screenH = 0;
    uint64_t structure = 0;
    struct SeenCanvas {
        Ref<Canvas> canvas;
        int sortingOrder;
        bool overrideSorting;
        RenderMode mode;
    };
    struct SeenGraphic {
        Ref<Graphic> graphic;
        // A raw pointer, so StillHolds() reads it only after the structure version and the
        // graphic's Ref have passed.
        const RectTransform* rect;
        uint64_t stamp;
        bool target;
    };
    struct SeenGroup {
        Ref<CanvasGroup> group;
        bool blocks, ignore;
    };
    struct SeenMask {
        Ref<Mask> mask;
        const RectTransform* rect;
        uint64_t stamp;
        bool show;
    };
    std::vector<SeenCanvas> canvases;
    std::vector<SeenGraphic> graphics;
    std::vector<SeenGroup> groups;
    std::vector<SeenMask> masks;
    Ref<Entity> hit;
    // Tells a miss from a hit whose entity has gone since. Both leave hit null, but a remembered
    // miss stays valid while a lost hit forces a new search.
    bool hitSomething = false;

    // Any difference voids the memo. The point must match exactly, so the saving is for a pointer
    // at rest.
    bool StillHolds(Vec2 p, uint64_t version) const {
        if (p != point || version != structure || screenW != Screen::width() || screenH != Screen::height())
            return false;
        for (auto& c : canvases)
            if (!c.canvas || c.canvas->sortingOrder != c.sortingOrder || c.canvas->overrideSorting != c.overrideSorting ||
                c.canvas->renderMode != c.mode)
                return false;
        for (auto& g : groups)
            if (!g.group || g.group->blocksRaycasts != g.blocks || g.group->ignoreParentGroups != g.ignore) return false;
        for (auto& m : masks)
            if (!m.mask || m.mask->showMaskGraphic != m.show || (m.rect && m.rect->frameStamp() != m.stamp)) return false;
        for (auto& g : graphics) {
            if (!g.graphic || g.graphic->raycastTarget != g.target) return false;
            // A graphic that takes no raycasts may move without voiding the memo; only its flag is
            // watched.
            if (g.target && g.rect && g.rect->frameStamp() != g.stamp) return false;
        }
        return !hitSomething || hit;
    }
};

// Repeats the last answer while the memo holds, and otherwise searches again, noting what it
// looked at. A new property that can affect a hit must be both recorded here and compared in
// StillHolds(), or an outdated entity is returned.
Entity* EventSystem::RaycastChanged(Vec2 p) {
    Engine* engine = Engine::Current();
    const uint64_t version = engine ? engine->structureVersion() : 0;
    if (memo_ && memo_->StillHolds(p, version)) return memo_->hit.Get();
    auto memo = std::make_shared<RaycastMemo>();
    memo->point = p;
    memo->structure = version;
    memo->screenW = Screen::width();
    memo->screenH = Screen::height();
    // The same walk as RaycastAll, noting what it looked at.
    struct Probe {
        RaycastMemo& memo;
        Vec2 p;
        std::vector<Graphic*> hits;
        // Groups and masks can block or clip a hit without being graphics, so they are noted too.
        // A mask without a rectangle gets stamp 0, which StillHolds() does not compare.
        void Parts(const detail::WalkParts& parts) {
            if (parts.group && parts.group->enabled())
                memo.groups.push_back({parts.group, parts.group->blocksRaycasts, parts.group->ignoreParentGroups});
            if (parts.mask && parts.mask->enabled())
                memo.masks.push_back({parts.mask, parts.rect, parts.rect ? parts.rect->frameStamp() : 0,
                                      parts.mask->showMaskGraphic});
        }
        void operator()(const GraphicVisit& v) {
            RectTransform* rect = v.graphic->rectTransform();
            // Noted before the tests below, because a graphic that misses now could be hit after
            // it moves or its raycastTarget changes.
            memo.graphics.push_back({v.graphic, rect, rect ? rect->frameStamp() : 0, v.graphic->raycastTarget});
            if (!v.graphic->raycastTarget || !v.blocksRaycasts) return;
            if (v.clipped && !(p.x >= v.clip.x && p.y >= v.clip.y && p.x <= v.clip.x + v.clip.z && p.y <= v.clip.y + v.clip.w))
                return;
            if (v.graphic->Raycast(p)) hits.push_back(v.graphic);
        }
    };
    Entity* hit = nullptr;
    auto canvases = Canvas::SortedCanvases();
    // Every canvas is noted, even those the search will not reach, since a new sorting order could
    // lift one above the hit.
    for (Canvas* c : canvases) memo->canvases.push_back({c, c->sortingOrder, c->overrideSorting, c->renderMode});
    for (auto it = canvases.rbegin(); it != canvases.rend() && !hit; ++it) {
        Probe probe{*memo, p, {}};
        WalkCanvasWith(**it, probe);
        if (!probe.hits.empty()) hit = &probe.hits.back()->entity();
    }
    // A hit ends the search, so the canvases below it were not looked at: they cannot change it.
    memo->hit = hit;
    memo->hitSomething = hit != nullptr;
    memo_ = std::move(memo);
    return hit;
}

// Searches afresh at the last sampled position, so UI changes since that sample count. It is false
// until a first sample has arrived.
bool EventSystem::IsPointerOverGameObject() const { return havePointer_ && Raycast(pointer_.position) != nullptr; }

// Null clears the selection. selected_ changes before the handlers run, so they see the new
// selection, and a handler that selects the same entity again returns at the first test instead of
// recursing.
void EventSystem::SetSelectedGameObject(Entity* e) {
    if (selected_.Get() == e) return;
    // Execute() needs pointer data, but OnSelect() and OnDeselect() take none.
    PointerEventData dummy;
    Entity* old = selected_.Get();
    selected_ = e;
    if (old) Execute(old, kDeselect, dummy);
    if (e) Execute(e, kSelect, dummy);
}

void EventSystem::ProcessPointer(Vec2 pos, bool pressed, Vec2 scroll) {
    PointerEventData& d = pointer_;
    // The first sample has no predecessor, so its delta is zero rather than a jump from the
    // origin.
    d.delta = havePointer_ ? pos - d.position : Vec2(0.f);
    d.position = pos;
    d.scrollDelta = scroll;
    d.used = false;
    havePointer_ = true;
    Entity* hit = RaycastChanged(pos);
    d.pointerCurrentRaycast = hit;

    // Enter and exit along the chain of ancestors of what the pointer is over.
    {
        // Only the difference between the two chains gets events: exits from the innermost
        // outwards, then enters from the outermost inwards. Moving from child A to child B of one
        // panel sends exit to A and enter to B, and nothing to the panel.
        std::vector<Entity*> now;
        for (Entity* e = hit; e; e = e->parent()) now.push_back(e);
        std::vector<Entity*> before;
        for (Entity* e = d.pointerEnter.Get(); e; e = e->parent()) before.push_back(e);
        for (Entity* e : before)
            if (std::find(now.begin(), now.end(), e) == now.end()) Execute(e, kPointerExit, d);
        d.pointerEnter = hit;
        for (auto it = now.rbegin(); it != now.rend(); ++it)
            if (std::find(before.begin(), before.end(), *it) == before.end()) Execute(*it, kPointerEnter, d);
    }

    // Read before the press block sets d.pressed, as the release test further down needs the state
    // of the previous sample.
    const bool wasPressed = d.pressed;
    if (pressed && !wasPressed) {
        d.pressed = true;
        d.pressPosition = pos;
        d.eligibleForClick = true;
        d.dragging = false;
        d.rawPointerPress = hit;
        // With no taker under the pointer this is null, so pressing an empty place clears the
        // selection.
        Entity* select = GetEventHandler(hit, kSelect);
        SetSelectedGameObject(select);
        Entity* down = GetEventHandler(hit, kPointerDown);
        // An entity that takes clicks but not presses still becomes pointerPress, without a down
        // event; otherwise the comparison at release would refuse its click.
        if (down) Execute(down, kPointerDown, d);
        else down = GetEventHandler(hit, kPointerClick);
        d.pointerPress = down;
        Entity* drag = GetEventHandler(hit, kBeginDrag | kDrag);
        d.pointerDrag = drag;
        if (drag) Execute(drag, kInitializePotentialDrag, d);
    }

    if (d.pressed && d.pointerDrag) {
        // The distance is measured straight from the press point, not along the path. With a
        // threshold of 10 and a press at (100, 100), (106, 107) is about 9.2 away and does
        // nothing, while (106, 108) is exactly 10 and starts the drag.
        if (!d.dragging && glm::length(pos - d.pressPosition) >= pixelDragThreshold) {
            d.dragging = true;
            Execute(d.pointerDrag.Get(), kBeginDrag, d);
            // A drag of something else than what was pressed cancels the click.
            if (d.pointerPress.Get() != d.pointerDrag.Get()) {
                // Sent now because clearing pointerPress means the pressed entity hears nothing at
                // the release.
                Execute(d.pointerPress.Get(), kPointerUp, d);
                d.pointerPress = nullptr;
            }
            // This also covers an entity that is both pressed and dragged: it keeps its
            // pointerPress but gets no click after the drag.
            d.eligibleForClick = false;
        }
        // Also runs in the releasing sample, so the last movement is delivered before the drag
        // ends.
        if (d.dragging && glm::length(d.delta) > 0.f) Execute(d.pointerDrag.Get(), kDrag, d);
    }

    if (!pressed && wasPressed) {
        Execute(d.pointerPress.Get(), kPointerUp, d);
        // Looked up from what is under the pointer now, so sliding off a button before letting go
        // gives no click. The up event comes first, and pointerPress is tested again below because
        // that handler may have destroyed it.
        Entity* click = GetEventHandler(hit, kPointerClick);
        if (d.pointerPress && d.pointerPress.Get() == click && d.eligibleForClick) {
            ++d.clickCount;
            Execute(click, kPointerClick, d);
        } else if (d.dragging) {
            // The drop precedes kEndDrag, and pointerDrag is cleared after both, so a drop handler
            // can still read what is being dropped.
            if (Entity* drop = GetEventHandler(hit, kDrop)) Execute(drop, kDrop, d);
        }
        if (d.dragging) Execute(d.pointerDrag.Get(), kEndDrag, d);
        d.pressed = false;
        d.dragging = false;
        d.eligibleForClick = false;
        d.pointerPress = nullptr;
        d.pointerDrag = nullptr;
        d.rawPointerPress = nullptr;
    }

    // Scrolling does not depend on the button, and it climbs like other events, so the wheel over
    // a button still reaches the scroll view around it.
    if (scroll != Vec2(0.f))
        if (Entity* s = GetEventHandler(hit, kScroll)) Execute(s, kScroll, d);
}

// Goes to the selected entity alone, without climbing to its ancestors; with nothing selected the
// text is dropped.
void EventSystem::ProcessText(const std::string& utf8) {
    Entity* e = selected_.Get();
    if (!e) return;
    for (auto& c : e->components())
        if (auto* b = dynamic_cast<UIBehaviour*>(c.get()); b && b->IsActiveAndEnabled() && (b->handledEvents() & kKeyboard))
            b->OnTextInput(utf8);
}

// Follows the same route as ProcessText(), so a key also needs a selected entity with an enabled
// kKeyboard taker.
void EventSystem::ProcessKey(UIKey key) {
    Entity* e = selected_.Get();
    if (!e) return;
    for (auto& c : e->components())
        if (auto* b = dynamic_cast<UIBehaviour*>(c.get()); b && b->IsActiveAndEnabled() && (b->handledEvents() & kKeyboard))
            b->OnKey(key);
}

VEL_REGISTER(UIBehaviour) {}
VEL_REGISTER(EventTrigger) {
    VEL_FIELD(pointerEnter);
    VEL_FIELD(pointerExit);
    VEL_FIELD(pointerDown);
    VEL_FIELD(pointerUp);
    VEL_FIELD(pointerClick);
    VEL_FIELD(beginDrag);
    VEL_FIELD(drag);
    VEL_FIELD(endDrag);
    VEL_FIELD(drop);
    VEL_FIELD(scroll);
}
// Only the threshold is registered as a field; the pointer, selection and raycast memo are
// run-time state.
VEL_REGISTER(EventSystem) {
    VEL_FIELD(pixelDragThreshold);
    t.Operation("IsPointerOverGameObject", &EventSystem::IsPointerOverGameObject);
}

} // namespace vel
