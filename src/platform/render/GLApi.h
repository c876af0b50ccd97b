/*
 * Holds the renderer's OpenGL functions as global pointers and fills them at run time through a
 * lookup function given by the caller. Two macro lists name the functions, and each list is
 * expanded once to declare the pointers and once to load them, so declaration and loading cannot
 * drift apart. The pointers start out null, so Load has to succeed before any GL call is made
 * through them. As is usual for OpenGL, a context should exist and be current before the addresses
 * are looked up.
 */
#pragma once
// The OpenGL entry points the renderer uses, loaded through SDL_GL_GetProcAddress.
// Private to the render module's GL sources.
#include <GL/glcorearb.h>

// Each entry pairs a pointer type from glcorearb.h with the function's name, and the macro passed
// as X decides what an entry turns into. The name serves both as the variable and, turned into a
// string, as the lookup key, so it must be the exact GL spelling. Adding an entry here makes the
// function required: Load fails on a system that lacks it. A function that may be absent belongs
// in the optional list instead. Each line but the last needs its trailing backslash, or the list
// ends early.
#define VEL_GL_FUNCTIONS(X)                                                                                 \
    X(PFNGLGETSTRINGPROC, glGetString)                                                                      \
    X(PFNGLGETERRORPROC, glGetError)                                                                        \
    X(PFNGLGETINTEGERVPROC, glGetIntegerv)                                                                  \
    X(PFNGLVIEWPORTPROC, glViewport)                                                                        \
    X(PFNGLSCISSORPROC, glScissor)                                                                          \
    X(PFNGLENABLEPROC, glEnable)                                                                            \
    X(PFNGLDISABLEPROC, glDisable)                                                                          \
    X(PFNGLCLEARPROC, glClear)                                                                              \
    X(PFNGLCLEARCOLORPROC, glClearColor)                                                                    \
    X(PFNGLBLENDFUNCSEPARATEPROC, glBlendFuncSeparate)                                                      \
    X(PFNGLDEPTHMASKPROC, glDepthMask)                                                                      \
    X(PFNGLDEPTHFUNCPROC, glDepthFunc)                                                                      \
    X(PFNGLSTENCILFUNCPROC, glStencilFunc)                                                                  \
    X(PFNGLSTENCILOPPROC, glStencilOp)                                                                      \
    X(PFNGLSTENCILMASKPROC, glStencilMask)                                                                  \
    X(PFNGLGETFRAMEBUFFERATTACHMENTPARAMETERIVPROC, glGetFramebufferAttachmentParameteriv)                  \
    X(PFNGLCULLFACEPROC, glCullFace)                                                                        \
    X(PFNGLFRONTFACEPROC, glFrontFace)                                                                      \
    X(PFNGLCOLORMASKPROC, glColorMask)                                                                      \
    X(PFNGLGENBUFFERSPROC, glGenBuffers)                                                                    \
    X(PFNGLDELETEBUFFERSPROC, glDeleteBuffers)                                                              \
    X(PFNGLBINDBUFFERPROC, glBindBuffer)                                                                    \
    X(PFNGLBUFFERDATAPROC, glBufferData)                                                                    \
    X(PFNGLBUFFERSUBDATAPROC, glBufferSubData)                                                              \
    X(PFNGLGENVERTEXARRAYSPROC, glGenVertexArrays)                                                          \
    X(PFNGLDELETEVERTEXARRAYSPROC, glDeleteVertexArrays)                                                    \
    X(PFNGLBINDVERTEXARRAYPROC, glBindVertexArray)                                                          \
    X(PFNGLENABLEVERTEXATTRIBARRAYPROC, glEnableVertexAttribArray)                                          \
    X(PFNGLVERTEXATTRIBPOINTERPROC, glVertexAttribPointer)                                                  \
    X(PFNGLDRAWELEMENTSPROC, glDrawElements)                                                                \
    X(PFNGLDRAWARRAYSPROC, glDrawArrays)                                                                    \
    X(PFNGLCREATESHADERPROC, glCreateShader)                                                                \
    X(PFNGLSHADERSOURCEPROC, glShaderSource)                                                                \
    X(PFNGLCOMPILESHADERPROC, glCompileShader)                                                              \
    X(PFNGLGETSHADERIVPROC, glGetShaderiv)                                                                  \
    X(PFNGLGETSHADERINFOLOGPROC, glGetShaderInfoLog)                                                        \
    X(PFNGLDELETESHADERPROC, glDeleteShader)                                                                \
    X(PFNGLCREATEPROGRAMPROC, glCreateProgram)                                                              \
    X(PFNGLATTACHSHADERPROC, glAttachShader)                                                                \
    X(PFNGLLINKPROGRAMPROC, glLinkProgram)                                                                  \
    X(PFNGLGETPROGRAMIVPROC, glGetProgramiv)                                                                \
    X(PFNGLGETPROGRAMINFOLOGPROC, glGetProgramInfoLog)                                                      \
    X(PFNGLDELETEPROGRAMPROC, glDeleteProgram)                                                              \
    X(PFNGLUSEPROGRAMPROC, glUseProgram)                                                                    \
    X(PFNGLGETUNIFORMLOCATIONPROC, glGetUniformLocation)                                                    \
    X(PFNGLUNIFORM1IPROC, glUniform1i)                                                                      \
    X(PFNGLUNIFORM1FPROC, glUniform1f)                                                                      \
    X(PFNGLUNIFORM2FPROC, glUniform2f)                                                                      \
    X(PFNGLUNIFORM3FPROC, glUniform3f)                                                                      \
    X(PFNGLUNIFORM4FPROC, glUniform4f)                                                                      \
    X(PFNGLUNIFORMMATRIX4FVPROC, glUniformMatrix4fv)                                                        \
    X(PFNGLGENTEXTURESPROC, glGenTextures)                                                                  \
    X(PFNGLDELETETEXTURESPROC, glDeleteTextures)                                                            \
    X(PFNGLBINDTEXTUREPROC, glBindTexture)                                                                  \
    X(PFNGLTEXIMAGE2DPROC, glTexImage2D)                                                                    \
    X(PFNGLTEXPARAMETERIPROC, glTexParameteri)                                                              \
    X(PFNGLACTIVETEXTUREPROC, glActiveTexture)                                                              \
    X(PFNGLPIXELSTOREIPROC, glPixelStorei)                                                                  \
    X(PFNGLREADPIXELSPROC, glReadPixels)                                                                    \
    X(PFNGLGENERATEMIPMAPPROC, glGenerateMipmap)                                                            \
    X(PFNGLGENFRAMEBUFFERSPROC, glGenFramebuffers)                                                          \
    X(PFNGLDELETEFRAMEBUFFERSPROC, glDeleteFramebuffers)                                                    \
    X(PFNGLBINDFRAMEBUFFERPROC, glBindFramebuffer)                                                          \
    X(PFNGLFRAMEBUFFERTEXTURE2DPROC, glFramebufferTexture2D)                                                \
    X(PFNGLCHECKFRAMEBUFFERSTATUSPROC, glCheckFramebufferStatus)                                            \
    X(PFNGLGENRENDERBUFFERSPROC, glGenRenderbuffers)                                                        \
    X(PFNGLDELETERENDERBUFFERSPROC, glDeleteRenderbuffers)                                                  \
    X(PFNGLBINDRENDERBUFFERPROC, glBindRenderbuffer)                                                        \
    X(PFNGLRENDERBUFFERSTORAGEPROC, glRenderbufferStorage)                                                  \
    X(PFNGLFRAMEBUFFERRENDERBUFFERPROC, glFramebufferRenderbuffer)                                          \
    X(PFNGLBLITFRAMEBUFFERPROC, glBlitFramebuffer)                                                          \
    X(PFNGLREADBUFFERPROC, glReadBuffer)                                                                    \
    X(PFNGLFINISHPROC, glFinish)                                                                            \
    X(PFNGLFLUSHPROC, glFlush)

// Entry points that only one of the two APIs has; null when absent.
#define VEL_GL_OPTIONAL_FUNCTIONS(X)                                                                        \
    X(PFNGLDEPTHRANGEPROC, glDepthRange)                                                                    \
    X(PFNGLDEPTHRANGEFPROC, glDepthRangef)

namespace vel::gl {

// An inline variable has a single instance across all the sources that include this header, so one
// call to Load serves them all. With a plain definition the linker would report duplicates, and
// with a static one each source would have its own pointers, left null where Load did not run. The
// enclosing namespace keeps these names apart from functions of the same name that a linked GL
// library may export.
#define VEL_GL_DECLARE(type, name) inline type name = nullptr;
// The entry for glClear, for example, becomes "inline PFNGLCLEARPROC glClear = nullptr;". The
// macro supplies the semicolon, so none follows the list here. Code in this namespace, or code
// that brings the names in, can then write glClear(mask) as if it were an ordinary function, and
// the call goes through the pointer.
VEL_GL_FUNCTIONS(VEL_GL_DECLARE)
VEL_GL_OPTIONAL_FUNCTIONS(VEL_GL_DECLARE)
#undef VEL_GL_DECLARE

// Loads every entry point; false with the first missing name.
inline bool Load(void* (*getProc)(const char*), const char** missing) {
// Looks up one function and leaves Load at once if the result is null. The name is reported
// through `missing` only when the caller passed a place for it; it points to a string literal, so
// it stays valid and must not be freed. On failure, the pointers before this one are already set
// and those after it keep their earlier values, so a false result means the set is incomplete and
// should not be used. The cast from a data pointer to a function pointer relies on the platform
// supporting it, as those with this kind of lookup do.
#define VEL_GL_LOAD(type, name)                                                                             \
    name = reinterpret_cast<type>(getProc(#name));                                                          \
    if (!name) {                                                                                            \
        if (missing) *missing = #name;                                                                      \
        return false;                                                                                       \
    }
    // Expands to one assignment and check per entry, in list order, so the name reported is the
    // first in the list that could not be found. The optional entries are reached only when all of
    // these are present. They are stored without a check, so a null there does not make Load fail,
    // and a caller has to test glDepthRange or glDepthRangef before using it. The two differ in
    // their argument type, double for the first and float for the second. On success `missing` is
    // not written, so its value means something only after a false result.
    VEL_GL_FUNCTIONS(VEL_GL_LOAD)
#undef VEL_GL_LOAD
#define VEL_GL_LOAD_OPTIONAL(type, name) name = reinterpret_cast<type>(getProc(#name));
    VEL_GL_OPTIONAL_FUNCTIONS(VEL_GL_LOAD_OPTIONAL)
#undef VEL_GL_LOAD_OPTIONAL
    return true;
}

} // namespace vel::gl
