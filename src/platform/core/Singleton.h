#pragma once
// The scene-wide singleton rule: the first instance created registers itself;
// later ones destroy themselves (the component, not its entity). A destroyed
// instance counts as none, and nothing clears the slot.
#include "platform/core/Entity.h"

namespace vel {

template <class T>
class SingletonSlot {
public:
    // Call at creation (Awake). Returns true when `self` became the instance.
    static bool Claim(T* self) {
        if (instance_) {
            Destroy(self);
            return false;
        }
        instance_ = self;
        return true;
    }
    static T* Instance() { return instance_.Get(); }

private:
    static inline Ref<T> instance_;
};

} // namespace vel
