#pragma once
// The scene-wide singleton rule: the first instance created registers itself;
// later ones destroy themselves (the component, not its entity). A destroyed
// instance counts as none, and nothing clears the slot. The slot belongs to the
// current engine, so every engine of a process has its own instance.
#include <typeindex>

#include "platform/core/Engine.h"

namespace vel {

template <class T>
class SingletonSlot {
public:
    // Call at creation (Awake). Returns true when `self` became the instance.
    static bool Claim(T* self) {
        Engine* engine = Engine::Current();
        if (!engine) return false;
        Ref<Object>& slot = engine->singletonSlot(std::type_index(typeid(T)));
        if (slot) {
            Destroy(self);
            return false;
        }
        slot = self;
        return true;
    }
    static T* Instance() {
        Engine* engine = Engine::Current();
        return engine ? static_cast<T*>(engine->singleton(std::type_index(typeid(T)))) : nullptr;
    }
};

} // namespace vel
