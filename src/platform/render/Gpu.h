#pragma once
// What a renderer keeps on the graphics side for a CPU-side mesh or texture. The
// owning object stays renderer-agnostic; a renderer uploads again whenever the
// object's version or the context it was uploaded to changes.
#include <cstddef>
#include <cstdint>

namespace vel {

struct GpuHandle {
    uint32_t ids[4] = {0, 0, 0, 0};
    uint32_t version = ~0u;
    int context = 0; // renderer context generation; 0: never uploaded
    int kind = 0;    // set by the renderer: what the ids name
    size_t bytes[2] = {0, 0}; // sizes of the buffers as last allocated (vertices, indices)
    float largestEdge = 0.f;  // the longest triangle edge of the mesh as last uploaded
    GpuHandle() = default;
    GpuHandle(const GpuHandle&) {}
    GpuHandle& operator=(const GpuHandle&) { return *this; }
    ~GpuHandle();
    void Release();
};

namespace detail {
// Set by a live GL renderer: queues GPU objects for deletion on its next frame.
using GpuReleaseFn = void (*)(const GpuHandle&);
void SetGpuRelease(GpuReleaseFn fn);
} // namespace detail

} // namespace vel
