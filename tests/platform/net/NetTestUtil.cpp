/*
 * Makes the probe's Hit and Ping callable by name in remote calls.
 */
#include "NetTestUtil.h"

#include "platform/core/Reflect.h"

namespace vel {

VEL_REGISTER(NetProbe) {
    t.Operation("Hit", &NetProbe::Hit);
    t.Operation("Ping", &NetProbe::Ping);
}

} // namespace vel
