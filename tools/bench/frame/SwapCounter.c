// Counts the frames a game presents, for the frame benchmark. Loaded into the game with
// LD_PRELOAD, it counts calls of glXSwapBuffers and SDL_GL_SwapWindow (SDL_GL_SwapBuffers in
// SDL 1.2) in a small file named by VELTRANE_SWAP_FILE, which the benchmark maps and reads
// while the game runs. It works the same for any game that links one of them, ours or another.
#define _GNU_SOURCE
#include <dlfcn.h>
#include <fcntl.h>
#include <stdatomic.h>
#include <stdint.h>
#include <stdlib.h>
#include <sys/mman.h>
#include <unistd.h>

struct SwapCounts {
    _Atomic uint64_t glx;
    _Atomic uint64_t sdl;
};

static struct SwapCounts* Counts(void) {
    static struct SwapCounts* counts;
    static int tried;
    if (!tried) {
        tried = 1;
        const char* path = getenv("VELTRANE_SWAP_FILE");
        int fd = path ? open(path, O_RDWR) : -1;
        if (fd >= 0) {
            void* p = mmap(NULL, sizeof *counts, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
            close(fd);
            if (p != MAP_FAILED) counts = p;
        }
    }
    return counts;
}

void glXSwapBuffers(void* display, unsigned long drawable) {
    static void (*real)(void*, unsigned long);
    if (!real) real = (void (*)(void*, unsigned long))dlsym(RTLD_NEXT, "glXSwapBuffers");
    struct SwapCounts* c = Counts();
    if (c) atomic_fetch_add(&c->glx, 1);
    if (real) real(display, drawable);
}

void SDL_GL_SwapWindow(void* window) {
    static void (*real)(void*);
    if (!real) real = (void (*)(void*))dlsym(RTLD_NEXT, "SDL_GL_SwapWindow");
    struct SwapCounts* c = Counts();
    if (c) atomic_fetch_add(&c->sdl, 1);
    if (real) real(window);
}

// SDL 1.2's name for it.
void SDL_GL_SwapBuffers(void) {
    static void (*real)(void);
    if (!real) real = (void (*)(void))dlsym(RTLD_NEXT, "SDL_GL_SwapBuffers");
    struct SwapCounts* c = Counts();
    if (c) atomic_fetch_add(&c->sdl, 1);
    if (real) real();
}
