/*
 * Passes a component's requests on to whichever engine is current at the time of the call. The
 * engine keeps the routines, delayed calls and hook lists, while the component holds only its own
 * flags. With no current engine the requests have no effect and IsInvoking answers false, though
 * SetEnabled still changes the flag.
 */
#include "platform/core/Component.h"

#include "platform/core/Engine.h"
#include "platform/core/Log.h"
#include "platform/core/Reflect.h"

namespace vel {

Component::~Component() {
    // The engine's lists hold raw pointers, so a component that is still registered must be taken
    // out before its memory goes. Forget clears the flag, so one the engine has already
    // unregistered skips this.
    if (registered_)
        if (Engine* e = Engine::Current()) e->Forget(*this);
}

void Component::SetEnabled(bool on) {
    if (enabled_ == on) return;
    // Set before the engine is told, so OnEnable and OnDisable already see the new value.
    enabled_ = on;
    if (Engine* e = Engine::Current()) e->OnEnabledChanged(*this, on);
}

bool Component::IsActiveAndEnabled() const { return enabled_ && !IsDestroyed() && entity_->activeInHierarchy(); }

RoutineId Component::StartRoutine(Routine routine) {
    Engine* e = Engine::Current();
    if (!e || !routine.Valid()) return {};
    return e->StartRoutine(*this, std::move(routine));
}
void Component::StopRoutine(RoutineId id) {
    if (Engine* e = Engine::Current()) e->StopRoutine(id);
}
void Component::StopAllRoutines() {
    if (Engine* e = Engine::Current()) e->StopRoutinesOf(*this);
}

void Component::Invoke(const std::string& op, float delay) {
    if (Engine* e = Engine::Current()) e->AddDelayedCall(*this, op, delay, 0.f, false);
}
void Component::InvokeRepeating(const std::string& op, float firstDelay, float period) {
    // The engine reads a period of 0 as a call made once, so it cannot stand for repeating.
    if (period <= 0) {
        Log::Error("InvokeRepeating: the period of " + op + " must be above 0", this);
        return;
    }
    if (Engine* e = Engine::Current()) e->AddDelayedCall(*this, op, firstDelay, period, false);
}
void Component::InvokeRealtime(const std::string& op, float delay) {
    if (Engine* e = Engine::Current()) e->AddDelayedCall(*this, op, delay, 0.f, true);
}
void Component::CancelInvoke(const std::string& op) {
    if (Engine* e = Engine::Current()) e->CancelDelayedCalls(*this, &op);
}
void Component::CancelInvoke() {
    if (Engine* e = Engine::Current()) e->CancelDelayedCalls(*this, nullptr);
}
bool Component::IsInvoking(const std::string& op) const {
    Engine* e = Engine::Current();
    return e && e->HasDelayedCall(*this, op);
}

VEL_REGISTER(Component) {
    t.Property("enabled", &Component::enabled, &Component::SetEnabled);
    t.Operation("SetEnabled", &Component::SetEnabled); // so events can switch a component on and off
}

} // namespace vel

namespace vel {
void Component::SendMessage(std::string_view op, std::span<const Value> args) { entity_->SendMessage(op, args); }
} // namespace vel
