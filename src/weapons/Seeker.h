#pragma once
// What a projectile pursues. Launchers and weapon stations fill it; the proximity fuse and
// guidance read it.
#include "platform/core/Entity.h"

namespace vel {

class Seeker : public Component {
    VEL_OBJECT(Seeker, Component)
public:
    Ref<Transform> target; // none: no lock
};

} // namespace vel
