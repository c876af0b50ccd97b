#include "weapons/Seeker.h"

#include "platform/core/Reflect.h"

namespace vel {

VEL_REGISTER(Seeker) { VEL_FIELD(target); }

} // namespace vel
