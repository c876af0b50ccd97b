#pragma once
// Events with subscribers. An instance event is a member; a class-wide event is a
// static member. Subscribing or unsubscribing while the event is raised is safe.
// BoundEvent adds the calls wired in scene data (a target, an operation name and
// either a fixed argument or the event's own arguments).
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "platform/core/Object.h"
#include "platform/core/Value.h"

namespace vel {

class Transform;

template <class... Args>
class Event {
public:
    using Handler = std::function<void(Args...)>;

    int Subscribe(Handler h) { return SubscribeOwned(nullptr, std::move(h)); }
    // The subscription lapses by itself once `owner` is destroyed.
    int SubscribeOwned(Object* owner, Handler h) {
        int id = ++nextId_;
        subs_.push_back({id, std::move(h), owner ? owner->Handle() : nullptr, owner != nullptr});
        return id;
    }
    void Unsubscribe(int id) {
        for (auto& s : subs_)
            if (s.id == id) s.id = 0;
        Compact();
    }
    void Clear() {
        for (auto& s : subs_) s.id = 0;
        Compact();
    }
    size_t Count() const {
        size_t n = 0;
        for (auto& s : subs_) n += s.id != 0 && Alive(s);
        return n;
    }
    void Raise(Args... args) {
        ++raising_;
        for (size_t i = 0; i < subs_.size(); ++i) {
            if (subs_[i].id == 0) continue;
            if (!Alive(subs_[i])) {
                subs_[i].id = 0;
                continue;
            }
            Handler h = subs_[i].handler; // a handler may unsubscribe itself
            h(args...);
        }
        --raising_;
        Compact();
    }
    void operator()(Args... args) { Raise(args...); }

private:
    struct Sub {
        int id;
        Handler handler;
        std::shared_ptr<ObjectHandle> owner;
        bool owned;
    };
    static bool Alive(const Sub& s) { return !s.owned || (s.owner && s.owner->object); }
    void Compact() {
        if (raising_ == 0) std::erase_if(subs_, [](const Sub& s) { return s.id == 0; });
    }
    std::vector<Sub> subs_;
    int nextId_ = 0;
    int raising_ = 0;
};

// One call wired in data: target object (an entity or a component), operation, and
// either a fixed argument or (when `useEventArgs`) the arguments the event carries.
struct PersistentCall {
    Ref<Object> target;
    std::string op;
    std::optional<Value> arg;
    bool useEventArgs = true;
};

class BoundEventBase {
public:
    std::vector<PersistentCall>& persistentCalls() { return calls_; }
    const std::vector<PersistentCall>& persistentCalls() const { return calls_; }

    // Listeners that hear the event's arguments as values, for code that finds the event by
    // its field name (state machines). The listener lapses once `owner` is destroyed.
    int AddValueListener(Object* owner, std::function<void(std::span<const Value>)> h) {
        return valueListeners_.SubscribeOwned(owner, std::move(h));
    }
    void RemoveValueListener(int id) { valueListeners_.Unsubscribe(id); }
    size_t valueListenerCount() const { return valueListeners_.Count(); }

protected:
    // Runs the wired calls; logs a warning for a call that cannot be made.
    void InvokePersistent(std::span<const Value> eventArgs);
    bool HasValueHearers() const { return !calls_.empty() || valueListeners_.Count() > 0; }
    void RaiseValues(std::span<const Value> eventArgs) { valueListeners_.Raise(eventArgs); }

private:
    std::vector<PersistentCall> calls_;
    Event<std::span<const Value>> valueListeners_;
};

template <class... Args>
class BoundEvent : public BoundEventBase {
public:
    int AddListener(std::function<void(Args...)> h) { return listeners_.Subscribe(std::move(h)); }
    void RemoveListener(int id) { listeners_.Unsubscribe(id); }
    void RemoveAllListeners() { listeners_.Clear(); }
    void Invoke(Args... args) {
        listeners_.Raise(args...);
        if (HasValueHearers()) {
            Value vals[sizeof...(Args) + 1] = {ToEventValue(args)...};
            std::span<const Value> values(vals, sizeof...(Args));
            RaiseValues(values);
            if (!persistentCalls().empty()) InvokePersistent(values);
        }
    }

private:
    template <class A>
    static Value ToEventValue(const A& a) {
        if constexpr (std::is_pointer_v<A>) {
            if constexpr (std::is_base_of_v<Object, std::remove_cv_t<std::remove_pointer_t<A>>>)
                return Value(static_cast<Object*>(const_cast<std::remove_cv_t<std::remove_pointer_t<A>>*>(a)));
            else
                return Value();
        } else {
            return Value(a);
        }
    }
    Event<Args...> listeners_;
};

// The trigger event: a target transform and a bool (in a firing solution, or trigger held).
using TriggerEvent = BoundEvent<Transform*, bool>;

} // namespace vel
