#include "platform/ui/EventSystem.h"

#include <algorithm>

#include "platform/core/Entity.h"
#include "platform/core/Reflect.h"
#include "platform/ui/CanvasWalk.h"

namespace vel {

namespace {
std::vector<EventSystem*>& Systems() {
    static std::vector<EventSystem*> v;
    return v;
}

Vec4 Intersect(Vec4 a, Vec4 b) {
    float x0 = std::max(a.x, b.x), y0 = std::max(a.y, b.y);
    float x1 = std::min(a.x + a.z, b.x + b.z), y1 = std::min(a.y + a.w, b.y + b.w);
    return Vec4(x0, y0, std::max(0.f, x1 - x0), std::max(0.f, y1 - y0));
}

void Walk(Entity& e, Canvas& root, GraphicVisit state, const std::function<void(const GraphicVisit&)>& visit) {
    if (!e.activeSelf()) return;
    if (&e != &root.entity())
        if (auto* c = e.GetComponent<Canvas>(); c && c->enabled() && c->overrideSorting) return;
    if (auto* g = e.GetComponent<CanvasGroup>(); g && g->enabled()) {
        if (g->ignoreParentGroups) {
            state.alpha = 1.f;
            state.blocksRaycasts = true;
        }
        state.alpha *= g->alpha;
        state.blocksRaycasts = state.blocksRaycasts && g->blocksRaycasts;
    }
    GraphicVisit inner = state;
    auto* mask = e.GetComponent<Mask>();
    if (mask && mask->enabled()) {
        if (auto* rt = e.GetComponent<RectTransform>()) {
            // Clips are upright screen rectangles: a turned mask clips to the box around it.
            Vec4 r = rt->screenRect();
            inner.clip = state.clipped ? Intersect(state.clip, r) : r;
            inner.clipped = true;
        }
    }
    for (auto& c : e.components()) {
        auto* g = dynamic_cast<Graphic*>(c.get());
        if (!g || g->IsDestroyed() || !g->enabled()) continue;
        GraphicVisit v = (mask && mask->enabled()) ? state : inner;
        if (mask && mask->enabled() && !mask->showMaskGraphic) continue;
        v.graphic = g;
        visit(v);
    }
    for (auto& child : e.children()) Walk(*child, root, inner, visit);
}
} // namespace

void WalkCanvas(Canvas& canvas, const std::function<void(const GraphicVisit&)>& visit) {
    if (!canvas.entity().activeInHierarchy()) return;
    GraphicVisit start;
    // Groups above a nested canvas still apply to it.
    if (Entity* p = canvas.entity().parent()) {
        GroupState gs = GroupStateOf(*p);
        start.alpha = gs.alpha;
        start.blocksRaycasts = gs.blocksRaycasts;
    }
    Walk(canvas.entity(), canvas, start, visit);
}

// ---------------------------------------------------------------- handlers

uint32_t EventTrigger::handledEvents() const {
    return kPointerEnter | kPointerExit | kPointerDown | kPointerUp | kPointerClick | kInitializePotentialDrag |
           kBeginDrag | kDrag | kEndDrag | kDrop | kScroll;
}

Entity* EventSystem::GetEventHandler(Entity* start, uint32_t kind) {
    for (Entity* e = start; e; e = e->parent())
        for (auto& c : e->components()) {
            auto* b = dynamic_cast<UIBehaviour*>(c.get());
            if (b && !b->IsDestroyed() && b->IsActiveAndEnabled() && (b->handledEvents() & kind)) return e;
        }
    return nullptr;
}

bool EventSystem::Execute(Entity* target, uint32_t kind, PointerEventData& d) {
    if (!target || target->IsDestroyed()) return false;
    bool any = false;
    // Copy first: a handler may add or remove components.
    std::vector<Ref<UIBehaviour>> list;
    for (auto& c : target->components())
        if (auto* b = dynamic_cast<UIBehaviour*>(c.get())) list.emplace_back(b);
    for (auto& ref : list) {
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
    for (EventSystem* s : Systems())
        if (s->IsActiveAndEnabled()) return s;
    return nullptr;
}

void EventSystem::OnEnable() {
    if (std::find(Systems().begin(), Systems().end(), this) == Systems().end()) Systems().push_back(this);
}
void EventSystem::OnDisable() { std::erase(Systems(), this); }

std::vector<Graphic*> EventSystem::RaycastAll(Vec2 p) const {
    std::vector<Graphic*> out;
    auto canvases = Canvas::SortedCanvases();
    for (auto it = canvases.rbegin(); it != canvases.rend(); ++it) {
        if ((*it)->renderMode == RenderMode::WorldSpace) continue; // labels in the world take no pointer
        std::vector<Graphic*> hits;
        WalkCanvas(**it, [&](const GraphicVisit& v) {
            if (!v.graphic->raycastTarget || !v.blocksRaycasts) return;
            if (v.clipped && !(p.x >= v.clip.x && p.y >= v.clip.y && p.x <= v.clip.x + v.clip.z && p.y <= v.clip.y + v.clip.w))
                return;
            if (v.graphic->Raycast(p)) hits.push_back(v.graphic);
        });
        out.insert(out.end(), hits.rbegin(), hits.rend());
    }
    return out;
}

Entity* EventSystem::Raycast(Vec2 p) const {
    auto hits = RaycastAll(p);
    return hits.empty() ? nullptr : &hits.front()->entity();
}

bool EventSystem::IsPointerOverGameObject() const { return havePointer_ && Raycast(pointer_.position) != nullptr; }

void EventSystem::SetSelectedGameObject(Entity* e) {
    if (selected_.Get() == e) return;
    PointerEventData dummy;
    Entity* old = selected_.Get();
    selected_ = e;
    if (old) Execute(old, kDeselect, dummy);
    if (e) Execute(e, kSelect, dummy);
}

void EventSystem::ProcessPointer(Vec2 pos, bool pressed, Vec2 scroll) {
    PointerEventData& d = pointer_;
    d.delta = havePointer_ ? pos - d.position : Vec2(0.f);
    d.position = pos;
    d.scrollDelta = scroll;
    d.used = false;
    havePointer_ = true;
    Entity* hit = Raycast(pos);
    d.pointerCurrentRaycast = hit;

    // Enter and exit along the chain of ancestors of what the pointer is over.
    {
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

    const bool wasPressed = d.pressed;
    if (pressed && !wasPressed) {
        d.pressed = true;
        d.pressPosition = pos;
        d.eligibleForClick = true;
        d.dragging = false;
        d.rawPointerPress = hit;
        Entity* select = GetEventHandler(hit, kSelect);
        SetSelectedGameObject(select);
        Entity* down = GetEventHandler(hit, kPointerDown);
        if (down) Execute(down, kPointerDown, d);
        else down = GetEventHandler(hit, kPointerClick);
        d.pointerPress = down;
        Entity* drag = GetEventHandler(hit, kBeginDrag | kDrag);
        d.pointerDrag = drag;
        if (drag) Execute(drag, kInitializePotentialDrag, d);
    }

    if (d.pressed && d.pointerDrag) {
        if (!d.dragging && glm::length(pos - d.pressPosition) >= pixelDragThreshold) {
            d.dragging = true;
            Execute(d.pointerDrag.Get(), kBeginDrag, d);
            // A drag of something else than what was pressed cancels the click.
            if (d.pointerPress.Get() != d.pointerDrag.Get()) {
                Execute(d.pointerPress.Get(), kPointerUp, d);
                d.pointerPress = nullptr;
            }
            d.eligibleForClick = false;
        }
        if (d.dragging && glm::length(d.delta) > 0.f) Execute(d.pointerDrag.Get(), kDrag, d);
    }

    if (!pressed && wasPressed) {
        Execute(d.pointerPress.Get(), kPointerUp, d);
        Entity* click = GetEventHandler(hit, kPointerClick);
        if (d.pointerPress && d.pointerPress.Get() == click && d.eligibleForClick) {
            ++d.clickCount;
            Execute(click, kPointerClick, d);
        } else if (d.dragging) {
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

    if (scroll != Vec2(0.f))
        if (Entity* s = GetEventHandler(hit, kScroll)) Execute(s, kScroll, d);
}

void EventSystem::ProcessText(const std::string& utf8) {
    Entity* e = selected_.Get();
    if (!e) return;
    for (auto& c : e->components())
        if (auto* b = dynamic_cast<UIBehaviour*>(c.get()); b && b->IsActiveAndEnabled() && (b->handledEvents() & kKeyboard))
            b->OnTextInput(utf8);
}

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
VEL_REGISTER(EventSystem) {
    VEL_FIELD(pixelDragThreshold);
    t.Operation("IsPointerOverGameObject", &EventSystem::IsPointerOverGameObject);
}

} // namespace vel
