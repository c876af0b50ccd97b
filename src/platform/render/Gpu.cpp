/*
 * Passes a handle's GPU objects to the installed release callback, if any, then resets the handle
 * so a second Release skips the callback.
 */
#include "platform/render/Gpu.h"

#include <atomic>

namespace vel {

namespace {
std::atomic<detail::GpuReleaseFn> gRelease{nullptr};
}

void detail::SetGpuRelease(GpuReleaseFn fn) { gRelease = fn; }

void GpuHandle::Release() {
    if (context != 0)
        if (auto fn = gRelease.load()) fn(*this);
    for (auto& id : ids) id = 0;
    bytes[0] = bytes[1] = 0;
    context = 0;
    version = ~0u;
}

GpuHandle::~GpuHandle() { Release(); }

} // namespace vel
