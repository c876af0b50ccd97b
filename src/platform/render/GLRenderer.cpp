// The OpenGL backend: an SDL2 window with a GL 3.3 core (or GLES 3.0) context. A visible
// window is drawn into directly; a hidden one (offscreen rendering, tests) into a framebuffer
// of its own that is read back. Cameras with image effects draw into scratch buffers first.
#include <SDL.h>

#include <glm/ext/matrix_clip_space.hpp>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <map>
#include <mutex>
#include <sstream>
#include <unordered_map>

#include "platform/core/Log.h"
#include "platform/render/Components.h"
#include "platform/render/GLApi.h"
#include "platform/render/Procedural.h"
#include "platform/render/Quality.h"
#include "platform/render/Renderer.h"
#include "platform/render/Screen.h"
#include "platform/render/ScreenCapture.h"

namespace vel {

using namespace gl;

namespace {

// Screen boxes the water is drawn in at most, one draw each.
constexpr size_t kMostWaterBoxes = 8;

// Tells ReleasePending how to read a handle's ids, because the same slots hold different GL
// objects for each kind.
enum GpuKind { kMesh = 1, kTexture = 2, kRenderTarget = 3 };

// What a material needs of its shader; each combination is compiled once, with these defines.
enum ShaderVariant : uint32_t {
    // The bits combine: a textured material in linear fog gives 1 | 2 = 3. DrawOne sets at most
    // one of the three fog mode bits, and sets kFogVertex only beside one of them.
    kTextured = 1u << 0,
    kFogLinear = 1u << 1,
    kFogExp = 1u << 2,
    kFogExp2 = 1u << 3,
    kTwoSided = 1u << 4,
    kFogVertex = 1u << 5,
    kFlat = 1u << 6,
};

// Turns the bits into the define lines that Compile places ahead of the shader body. VEL_FOG comes
// with each of the three modes, so a shader can test for fog at all or for one mode. For 3 the
// result holds VEL_TEXTURE, VEL_FOG and VEL_FOG_LINEAR.
std::string VariantDefines(uint32_t v) {
    std::string d;
    if (v & kTextured) d += "#define VEL_TEXTURE 1\n";
    if (v & (kFogLinear | kFogExp | kFogExp2)) d += "#define VEL_FOG 1\n";
    if (v & kFogLinear) d += "#define VEL_FOG_LINEAR 1\n";
    if (v & kFogExp) d += "#define VEL_FOG_EXP 1\n";
    if (v & kFogExp2) d += "#define VEL_FOG_EXP2 1\n";
    if (v & kTwoSided) d += "#define VEL_TWO_SIDED 1\n";
    if (v & kFogVertex) d += "#define VEL_FOG_VERTEX 1\n";
    if (v & kFlat) d += "#define VEL_FLAT 1\n";
    return d;
}

// The key of a compiled combination in programs_ and failed_, for example "UI#1" for the textured
// UI shader. Effects and the sky use keys without the '#', so they do not meet these.
std::string VariantKey(const std::string& shader, uint32_t v) { return shader + '#' + std::to_string(v); }

// Counts the contexts made so far. Init raises it before taking its value, so the first renderer
// has generation 1. A GPU handle stamped with another number does not belong to the current
// context and is made anew.
int gGeneration = 0;
std::mutex gReleaseMutex;
struct PendingRelease {
    // For a mesh: vertex array, vertex buffer, index buffer. For a texture: the texture alone. For
    // a render target: colour texture, frame buffer, depth buffer. The fourth slot names no GL
    // object; it holds an index count or a size key.
    uint32_t ids[4];
    int kind;
    int context;
};
std::vector<PendingRelease> gReleaseQueue;

// Makes no GL call, since the owner of a mesh or texture may let go of it while no context is
// current. It only notes the names under the lock; ReleasePending deletes them once the renderer
// has its context current.
void QueueRelease(const GpuHandle& h) {
    std::lock_guard lock(gReleaseMutex);
    gReleaseQueue.push_back({{h.ids[0], h.ids[1], h.ids[2], h.ids[3]}, h.kind, h.context});
}

// Returns an empty string both for a file that cannot be opened and for one with nothing in it;
// Compile reports either as unreadable.
std::string ReadText(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    if (!f) return {};
    std::stringstream ss;
    ss << f.rdbuf();
    return ss.str();
}

// A linked program with what is known of its uniforms. Uniform values belong to the program and
// survive switching to another one, which is why the held values and the pass serial are kept here
// and not in the renderer.
struct Program {
    GLuint id = 0;
    std::unordered_map<std::string, GLint> locations;
    long long passSerial = -1; // the pass whose shared uniforms were last set
    // A location of -1, for a name the shader does not use, is remembered too, so GL is asked once
    // per name and program.
    GLint Loc(const std::string& name) {
        auto it = locations.find(name);
        if (it != locations.end()) return it->second;
        GLint l = glGetUniformLocation(id, name.c_str());
        locations[name] = l;
        return l;
    }
    // What every draw sets: the locations, found once, and the values the program holds (NaN:
    // not set yet), so a draw sends only what differs from the one before.
    struct PerDraw {
        bool found = false;
        GLint model = -1, normalMatrix = -1, color = -1, emission = -1, textureScale = -1, fogParams = -1;
        // NaN compares unequal to everything, itself included, so the first value offered to
        // SendChanged always differs and is sent.
        Vec4 colorHeld{NAN}, fogParamsHeld{NAN};
        Vec3 emissionHeld{NAN};
        Vec2 textureScaleHeld{NAN};
    } perDraw;
    // Looks the locations up at the first draw with this program; the flag is needed because -1 is
    // a valid answer and cannot stand for "not looked up".
    PerDraw& DrawUniforms() {
        if (!perDraw.found) {
            perDraw.found = true;
            perDraw.model = Loc("uModel"), perDraw.normalMatrix = Loc("uNormalMatrix"), perDraw.color = Loc("uColor");
            perDraw.emission = Loc("uEmission"), perDraw.textureScale = Loc("uTextureScale");
            perDraw.fogParams = Loc("uFogParams");
        }
        return perDraw;
    }
};

// Sends a value to a uniform unless the program already holds it.
template <class V, class Send>
void SendChanged(GLint location, const V& value, V& held, Send send) {
    // The program must be the one in use, because glUniform calls act on the current program. The
    // held value is changed only here, together with the send; setting one of these uniforms by
    // another route would leave the two out of step and later draws would skip a send they need.
    if (location < 0 || value == held) return;
    held = value;
    send(location, value);
}

// An offscreen frame buffer with its colour texture and its combined depth and stencil buffer.
// EnsureTarget creates and resizes it; the size is kept to tell when the storage has to be
// specified again.
struct Target {
    GLuint fbo = 0, color = 0, depth = 0;
    int w = 0, h = 0;
};

// This and the setters below act on the program in use, so glUseProgram comes first. A name the
// shader lacks is skipped, which lets one draw routine serve shaders with different sets of
// uniforms.
void SetMat4(Program& p, const char* name, const Mat4& m) {
    GLint l = p.Loc(name);
    if (l >= 0) glUniformMatrix4fv(l, 1, GL_FALSE, &m[0][0]);
}
void Set4(Program& p, const char* name, const Vec4& v) {
    GLint l = p.Loc(name);
    if (l >= 0) glUniform4f(l, v.x, v.y, v.z, v.w);
}
void Set3(Program& p, const char* name, const Vec3& v) {
    GLint l = p.Loc(name);
    if (l >= 0) glUniform3f(l, v.x, v.y, v.z);
}
void Set2(Program& p, const char* name, const Vec2& v) {
    GLint l = p.Loc(name);
    if (l >= 0) glUniform2f(l, v.x, v.y);
}
void Set1(Program& p, const char* name, float v) {
    GLint l = p.Loc(name);
    if (l >= 0) glUniform1f(l, v);
}
void SetInt(Program& p, const char* name, int v) {
    GLint l = p.Loc(name);
    if (l >= 0) glUniform1i(l, v);
}

class GLRenderer final : public Renderer {
public:
    explicit GLRenderer(const RendererConfig& c) : Renderer(c.width, c.height), config_(c) {}
    ~GLRenderer() override;
    bool Init(std::string& err);

    bool isNull() const override { return false; }
    std::string description() const override { return description_; }
    void SetSize(int w, int h) override;
    bool SetFullscreen(bool on) override;
    bool MoveToBackground() override;
    bool RenderToPicture(int w, int h, Picture& out) override;
    bool ReadPixels(RectInt rect, Picture& out) override;
    void* nativeWindow() const override { return window_; }
    void* nativeContext() const override { return context_; }
    bool isGles() const override { return gles_; }

protected:
    void BeginFrame(int w, int h) override;
    void BeforeDrawing() override { SwapIfDue(); }
    void EndFrame() override;
    void DrawPass(const Pass& pass) override;
    static bool WaterShows(const Pass& pass, const DrawItem& water, RectInt vp, std::vector<RectInt>& out);
    void DrawOverlay(const DrawList2D& list, int w, int h) override;
    void Present() override;
    void PumpEvents() override;
    void OnWindowEvent(const void* sdlEvent) override;

private:
    bool CreateContext(bool gles, std::string& err);
    bool Compile(const std::string& name, const std::string& vertPath, const std::string& fragPath, std::string& err,
                 const std::string& defines = {});
    Program* GetProgram(const std::string& shader, uint32_t variant);
    Program* FindProgram(const std::string& shader, uint32_t variant);
    Program* GetEffect(const std::string& shader);
    Program* GetSky(); // null when its shader does not compile
    bool EnsureTarget(Target& t, int w, int h);
    void MakeCurrent();
    void SwapIfDue();
    void UploadMesh(const Mesh& m);
    GLuint TextureId(const Texture* t);
    GLuint RenderTargetFbo(RenderTexture& rt);
    void DrawSky(const Pass& pass);
    void DrawOne(const DrawItem& item, const Pass& pass, const Material* instead = nullptr);
    void ReleasePending();
    void ReadTarget(GLuint fbo, RectInt r, Picture& out);
    // Draws the scene at this size into the capture buffer (left bound for reading).
    bool RenderCapture(int w, int h);
    void SetDepthRange(float nearValue, float farValue);
    // The frame buffer of an ordinary frame: 0, the window's own, when drawing directly, else
    // main_. The capture path points screenFbo_ elsewhere for a while and uses this to set it
    // back.
    GLuint frameFbo() const { return direct_ ? 0 : main_.fbo; }

    RendererConfig config_;
    SDL_Window* window_ = nullptr;
    SDL_GLContext context_ = nullptr;
    bool gles_ = false;
    bool videoInit_ = false;
    // The number of this renderer's context, compared with GpuHandle::context before a handle is
    // used or deleted.
    int generation_ = 0;
    std::string description_;
    std::string shaderRoot_;
    Target main_, capture_, scratch_[2];
    // Where passes without a target of their own and the overlay are drawn. It equals frameFbo()
    // except during a capture, when it is the capture buffer.
    GLuint screenFbo_ = 0;
    bool direct_ = false;      // the frame goes straight into the window's back buffer
    bool windowStencil_ = false; // the window's frame buffer has stencil bits
    bool unpresented_ = false; // a frame is in the back buffer and not yet on screen
    bool swapDue_ = false;     // a finished frame waits in the back buffer for the next one to begin
    std::vector<float> staging_; // vertex data on its way to a buffer
    GLuint emptyVao_ = 0, uiVao_ = 0, uiVbo_ = 0, uiIbo_ = 0;
    std::map<std::string, Program> programs_;
    // The program of the last material drawn, by its shader and variant.
    std::string lastShader_;
    uint32_t lastVariant_ = 0;
    Program* lastProgram_ = nullptr;
    // Keys that did not compile, so that the error is logged once and the files are not read and
    // compiled again at each draw.
    std::map<std::string, bool> failed_;
    std::shared_ptr<Texture> white_;
    // Raised once per DrawPass call. A program whose own serial differs has not yet received this
    // pass's camera, sun and fog values.
    long long passSerial_ = 0;
    int qualityListener_ = 0;
};

// Also runs after an Init that stopped halfway, so each step checks that its part exists. The
// listener goes first because it captures this renderer. Programs are deleted while the context is
// still there, then the context before its window.
GLRenderer::~GLRenderer() {
    if (qualityListener_) QualitySettings::changed().Unsubscribe(qualityListener_);
    if (context_) {
        MakeCurrent();
        for (auto& [name, p] : programs_) glDeleteProgram(p.id);
        SDL_GL_DeleteContext(context_);
    }
    if (window_) SDL_DestroyWindow(window_);
    if (videoInit_) SDL_QuitSubSystem(SDL_INIT_VIDEO);
    std::lock_guard lock(gReleaseMutex);
    // The objects behind these entries went with the context, so the entries are dropped instead
    // of being deleted by name in some later context.
    std::erase_if(gReleaseQueue, [&](const PendingRelease& r) { return r.context == generation_; });
}

// Makes the window and its context together, because SDL reads the GL attributes when the window
// is created. A failure leaves window_ null, so that Init can call again for the other kind of
// context.
bool GLRenderer::CreateContext(bool gles, std::string& err) {
    // Init may call this twice; the reset keeps the first attempt's settings out of the second.
    SDL_GL_ResetAttributes();
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, gles ? SDL_GL_CONTEXT_PROFILE_ES : SDL_GL_CONTEXT_PROFILE_CORE);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, gles ? 0 : 3);
    SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
    SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, 24);
    SDL_GL_SetAttribute(SDL_GL_STENCIL_SIZE, 8);
    Uint32 flags = SDL_WINDOW_OPENGL;
    if (config_.resizable) flags |= SDL_WINDOW_RESIZABLE;
    if (config_.highDpi) flags |= SDL_WINDOW_ALLOW_HIGHDPI;
    flags |= config_.hidden ? SDL_WINDOW_HIDDEN : SDL_WINDOW_SHOWN;
    if (config_.fullscreen) flags |= SDL_WINDOW_FULLSCREEN_DESKTOP;
    window_ = SDL_CreateWindow(config_.title.c_str(), SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, config_.width,
                               config_.height, flags);
    if (!window_) {
        err = std::string("cannot open a window: ") + SDL_GetError();
        return false;
    }
    context_ = SDL_GL_CreateContext(window_);
    if (!context_) {
        err = std::string(gles ? "no GLES 3.0 context: " : "no OpenGL 3.3 core context: ") + SDL_GetError();
        // The window was made with this attempt's attributes, so it goes too; the next attempt
        // opens one of its own.
        SDL_DestroyWindow(window_);
        window_ = nullptr;
        return false;
    }
    gles_ = gles;
    return true;
}

// Order matters here: video before the window, the context made current before the functions are
// loaded, the functions before the first GL call, and the generation set before anything is
// uploaded. On failure err says why, and the destructor clears up what was made.
bool GLRenderer::Init(std::string& err) {
    // With no display, SDL's offscreen driver still gives a real GL context through EGL.
    if (!std::getenv("SDL_VIDEODRIVER") && !std::getenv("DISPLAY") && !std::getenv("WAYLAND_DISPLAY"))
        SDL_SetHint(SDL_HINT_VIDEODRIVER, "offscreen");
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
        err = std::string("SDL video: ") + SDL_GetError();
        return false;
    }
    // Set at once, so that the destructor closes the video subsystem even when a later step fails.
    videoInit_ = true;
    std::string e1, e2;
    // The second kind is tried only if the first fails. The GLSL header follows whichever was
    // made, through gles_.
    bool ok = config_.preferGles ? (CreateContext(true, e1) || CreateContext(false, e2))
                                 : (CreateContext(false, e1) || CreateContext(true, e2));
    if (!ok) {
        err = e1 + (e2.empty() ? "" : "; " + e2);
        return false;
    }
    SDL_GL_MakeCurrent(window_, context_);
    const char* missing = nullptr;
    if (!gl::Load(&SDL_GL_GetProcAddress, &missing)) {
        err = std::string("OpenGL function missing: ") + (missing ? missing : "?");
        return false;
    }
    // Both the configuration and the quality setting must ask for vertical sync. The listener
    // below repeats this on each quality change, after making this context current, since the
    // interval applies to the current context.
    SDL_GL_SetSwapInterval(config_.vsync && QualitySettings::current().vSync ? 1 : 0);
    qualityListener_ = QualitySettings::changed().Subscribe([this](int) {
        MakeCurrent();
        SDL_GL_SetSwapInterval(config_.vsync && QualitySettings::current().vSync ? 1 : 0);
    });
    description_ = std::string("OpenGL ") + reinterpret_cast<const char*>(glGetString(GL_VERSION)) + " on " +
                   reinterpret_cast<const char*>(glGetString(GL_RENDERER));
    // The drawable size is in pixels and can exceed the window size on a dense display; frames are
    // drawn at the pixel size.
    int dw = 0, dh = 0;
    SDL_GL_GetDrawableSize(window_, &dw, &dh);
    if (dw > 0 && dh > 0) Renderer::SetSize(dw, dh);
    fullscreen_ = config_.fullscreen;
    Screen::SetFullScreenFlag(fullscreen_);
    {
        int ww = 0, wh = 0;
        SDL_GetWindowSize(window_, &ww, &wh);
        // Scales 96 dpi by the pixels per window unit: a window 1280 units wide with a drawable
        // 2560 pixels wide gives 96 * 2560 / 1280 = 192.
        if (ww > 0) Screen::SetDpi(96.f * dw / ww);
    }

    generation_ = ++gGeneration;
    // From here on, released GPU handles arrive in the queue that ReleasePending empties.
    detail::SetGpuRelease(&QueueRelease);
    // A window on screen is drawn into directly; the offscreen driver's and hidden windows get a
    // frame buffer of their own, which reads back reliably.
    const char* driver = SDL_GetCurrentVideoDriver();
    direct_ = !config_.hidden && !(driver && std::string(driver) == "offscreen");
    // Stays 0 if the query fails, and then the window counts as having no stencil.
    GLint stencilBits = 0;
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    glGetFramebufferAttachmentParameteriv(GL_FRAMEBUFFER, GL_STENCIL, GL_FRAMEBUFFER_ATTACHMENT_STENCIL_SIZE,
                                          &stencilBits);
    // The query may raise an error when there is no stencil buffer; the error flags are emptied so
    // that it is not taken for the fault of a later call.
    while (glGetError() != GL_NO_ERROR) {
    }
    windowStencil_ = stencilBits > 0;
    if (!direct_ && !EnsureTarget(main_, width_, height_)) {
        err = "cannot make the frame buffer";
        return false;
    }
    screenFbo_ = frameFbo();
    // The core profile refuses to draw without a vertex array bound, even when no attribute is
    // read. The full-screen triangles use this one.
    glGenVertexArrays(1, &emptyVao_);
    glGenVertexArrays(1, &uiVao_);
    glGenBuffers(1, &uiVbo_);
    glGenBuffers(1, &uiIbo_);
    glBindVertexArray(uiVao_);
    glBindBuffer(GL_ARRAY_BUFFER, uiVbo_);
    // Bound while uiVao_ is bound, so the vertex array remembers it as its index buffer.
    // DrawOverlay relies on that and does not bind it again.
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, uiIbo_);
    glEnableVertexAttribArray(0);
    // The attribute slots 0, 1 and 2 are position, uv and colour; the UI vertex shader must
    // declare them at the same locations.
    glVertexAttribPointer(0, 2, GL_FLOAT, GL_FALSE, sizeof(Vertex2D), reinterpret_cast<void*>(offsetof(Vertex2D, position)));
    glEnableVertexAttribArray(1);
    glVertexAttribPointer(1, 2, GL_FLOAT, GL_FALSE, sizeof(Vertex2D), reinterpret_cast<void*>(offsetof(Vertex2D, uv)));
    glEnableVertexAttribArray(2);
    glVertexAttribPointer(2, 4, GL_FLOAT, GL_FALSE, sizeof(Vertex2D), reinterpret_cast<void*>(offsetof(Vertex2D, color)));
    glBindVertexArray(0);

    white_ = Textures::Get("white");
    std::string root = Engine::Current() ? Engine::Current()->contentRoot() : std::string("content");
    shaderRoot_ = root + "/shaders/";
    // The lit and UI programs every screen draws with; the others (the camera's own sky, image
    // effects, other variants) are compiled when first drawn, since each program the driver holds
    // costs close to a MiB.
    std::string e;
    // These must exist after Init: FindProgram falls back on the plain Lit program and DrawOverlay
    // takes both UI programs from the map without checking, so a failure here fails the whole
    // start.
    if (!Compile(VariantKey("Lit", 0), shaderRoot_ + "Lit.vert", shaderRoot_ + "Lit.frag", e) ||
        !Compile(VariantKey("UI", 0), shaderRoot_ + "UI.vert", shaderRoot_ + "UI.frag", e) ||
        !Compile(VariantKey("UI", kTextured), shaderRoot_ + "UI.vert", shaderRoot_ + "UI.frag", e,
                 VariantDefines(kTextured))) {
        err = e;
        return false;
    }
    return true;
}

// Reads, compiles and links one program and stores it under its name. The map is touched only
// after a successful link; on failure err is filled and the GL objects made so far are deleted.
bool GLRenderer::Compile(const std::string& name, const std::string& vertPath, const std::string& fragPath,
                         std::string& err, const std::string& defines) {
    std::string vs = ReadText(vertPath), fs = ReadText(fragPath);
    if (vs.empty() || fs.empty()) {
        err = "shader '" + name + "': cannot read " + (vs.empty() ? vertPath : fragPath);
        return false;
    }
    // GLSL wants the version line first, so it comes from here and the shader files must not carry
    // one. GLES has no default float precision in fragment shaders, hence the precision lines.
    const std::string header = gles_ ? "#version 300 es\nprecision highp float;\nprecision highp int;\n"
                                     : "#version 330 core\n";
    auto stage = [&](GLenum type, const std::string& body, const std::string& path) -> GLuint {
        GLuint s = glCreateShader(type);
        // The line directive restarts the numbering after the header and the defines, so that line
        // numbers in the compiler's log match the file.
        std::string src = header + defines + "#line 1\n" + body;
        const char* p = src.c_str();
        glShaderSource(s, 1, &p, nullptr);
        glCompileShader(s);
        GLint ok = 0;
        glGetShaderiv(s, GL_COMPILE_STATUS, &ok);
        if (!ok) {
            char log[2048] = {};
            glGetShaderInfoLog(s, sizeof log, nullptr, log);
            err = path + ": " + log;
            glDeleteShader(s);
            return 0;
        }
        return s;
    };
    GLuint v = stage(GL_VERTEX_SHADER, vs, vertPath);
    if (!v) return false;
    GLuint f = stage(GL_FRAGMENT_SHADER, fs, fragPath);
    if (!f) {
        glDeleteShader(v);
        return false;
    }
    GLuint prog = glCreateProgram();
    glAttachShader(prog, v);
    glAttachShader(prog, f);
    glLinkProgram(prog);
    // While attached, a shader is only flagged for deletion and goes when its program does, so
    // this is right whether or not the link succeeded.
    glDeleteShader(v);
    glDeleteShader(f);
    GLint ok = 0;
    glGetProgramiv(prog, GL_LINK_STATUS, &ok);
    if (!ok) {
        char log[2048] = {};
        glGetProgramInfoLog(prog, sizeof log, nullptr, log);
        err = "shader '" + name + "' does not link: " + log;
        glDeleteProgram(prog);
        return false;
    }
    Program p;
    p.id = prog;
    programs_[name] = std::move(p);
    return true;
}

// The result is never null, since FindProgram ends at the plain Lit program. Keeping the pointer
// works because adding entries to a std::map does not move the existing ones.
Program* GLRenderer::GetProgram(const std::string& shader, uint32_t variant) {
    // Draws mostly follow one with the same shader: that one is found without building its key.
    if (lastProgram_ && variant == lastVariant_ && shader == lastShader_) return lastProgram_;
    Program* p = FindProgram(shader, variant);
    lastShader_ = shader, lastVariant_ = variant, lastProgram_ = p;
    return p;
}

// Looks in the map, then compiles, then falls back: first to Lit with the same variant, which
// keeps the texture and fog, and last to the plain Lit program made by Init. The recursion goes
// one level deep at most.
Program* GLRenderer::FindProgram(const std::string& shader, uint32_t variant) {
    const std::string key = VariantKey(shader, variant);
    if (auto it = programs_.find(key); it != programs_.end()) return &it->second;
    if (!failed_.count(key)) {
        std::string err;
        if (Compile(key, shaderRoot_ + shader + ".vert", shaderRoot_ + shader + ".frag", err, VariantDefines(variant)))
            return &programs_[key];
        Log::Error("Renderer: " + err);
        failed_[key] = true;
    }
    if (shader != "Lit") return FindProgram("Lit", variant);
    return &programs_[VariantKey("Lit", 0)];
}

// GLES offers only the float version of this call and older desktop GL only the double one, so
// whichever was loaded is used.
void GLRenderer::SetDepthRange(float n, float f) {
    if (glDepthRangef) glDepthRangef(n, f);
    else if (glDepthRange) glDepthRange(n, f);
}

// Each effect pairs the shared Fullscreen vertex shader with a fragment shader of its own. The
// key's prefix keeps an effect apart from the material shaders.
Program* GLRenderer::GetEffect(const std::string& shader) {
    std::string key = "effect:" + shader;
    if (auto it = programs_.find(key); it != programs_.end()) return &it->second;
    if (!failed_.count(key)) {
        std::string err;
        if (Compile(key, shaderRoot_ + "effects/Fullscreen.vert", shaderRoot_ + "effects/" + shader + ".frag", err))
            return &programs_[key];
        Log::Error("Renderer: " + err);
        failed_[key] = true;
    }
    // An effect that does not compile passes its picture on unchanged.
    return shader == "Copy" ? &programs_[key] : GetEffect("Copy");
}

// Null is an accepted result: DrawSky then draws nothing and the horizon colour from the clear
// remains as the background.
Program* GLRenderer::GetSky() {
    if (auto it = programs_.find("Sky"); it != programs_.end()) return &it->second;
    if (!failed_.count("Sky")) {
        std::string err;
        if (Compile("Sky", shaderRoot_ + "Sky.vert", shaderRoot_ + "Sky.frag", err)) return &programs_["Sky"];
        Log::Error("Renderer: " + err);
        failed_["Sky"] = true;
    }
    return nullptr;
}

void GLRenderer::MakeCurrent() {
    // Asks first, because switching contexts can be costly even when it is the same one.
    if (SDL_GL_GetCurrentContext() != context_) SDL_GL_MakeCurrent(window_, context_);
}

// Makes the target on first use and gives it new storage when the size differs; the object names
// stay the same. New storage has undefined contents, so the caller must clear or fill it. When it
// has had work to do it leaves screenFbo_ bound, so callers bind their own frame buffer
// afterwards.
bool GLRenderer::EnsureTarget(Target& t, int w, int h) {
    if (t.fbo && t.w == w && t.h == h) return true;
    if (!t.fbo) {
        glGenFramebuffers(1, &t.fbo);
        glGenTextures(1, &t.color);
        glGenRenderbuffers(1, &t.depth);
    }
    t.w = w;
    t.h = h;
    glBindTexture(GL_TEXTURE_2D, t.color);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, w, h, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    glBindRenderbuffer(GL_RENDERBUFFER, t.depth);
    // Depth and stencil share one buffer; the stencil part is what allows backdrops in offscreen
    // frames.
    glRenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH24_STENCIL8, w, h);
    glBindFramebuffer(GL_FRAMEBUFFER, t.fbo);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, t.color, 0);
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_STENCIL_ATTACHMENT, GL_RENDERBUFFER, t.depth);
    bool ok = glCheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
    glBindFramebuffer(GL_FRAMEBUFFER, screenFbo_);
    return ok;
}

// Needs the context current. BeginFrame and RenderCapture call it before drawing starts.
void GLRenderer::ReleasePending() {
    std::vector<PendingRelease> items;
    {
        std::lock_guard lock(gReleaseMutex);
        // The queue is taken over whole under the lock and worked off outside it, so QueueRelease
        // does not wait for the GL calls.
        items.swap(gReleaseQueue);
    }
    for (auto& r : items) {
        if (r.context != generation_) continue; // from a context that is gone
        if (r.kind == kMesh) {
            glDeleteVertexArrays(1, &r.ids[0]);
            // Deletes ids[1] and ids[2], the vertex and index buffers, which lie next to each
            // other in the array.
            glDeleteBuffers(2, &r.ids[1]);
        } else if (r.kind == kTexture) {
            glDeleteTextures(1, &r.ids[0]);
        } else if (r.kind == kRenderTarget) {
            glDeleteTextures(1, &r.ids[0]);
            glDeleteFramebuffers(1, &r.ids[1]);
            glDeleteRenderbuffers(1, &r.ids[2]);
        }
    }
}

// Leaves the mesh's vertex array bound and its buffers up to date. The handle is changed through a
// const mesh, as it is a cache of the mesh and not part of its contents. DrawOne reads largestEdge
// and ids[3] from it afterwards.
void GLRenderer::UploadMesh(const Mesh& m) {
    GpuHandle& g = m.gpu;
    if (g.context != generation_) {
        g.context = generation_;
        g.kind = kMesh;
        glGenVertexArrays(1, &g.ids[0]);
        glGenBuffers(2, &g.ids[1]);
        // A version chosen to differ from the mesh's, so that the new buffers are filled below.
        g.version = ~0u;
        g.bytes[0] = g.bytes[1] = 0;
        glBindVertexArray(g.ids[0]);
        glBindBuffer(GL_ARRAY_BUFFER, g.ids[1]);
        glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, g.ids[2]);
        // One vertex is 12 floats, 48 bytes: position at float 0, normal at 3, colour at 6, uv at
        // 10. The filling loop below and the Lit vertex shader's locations 0 to 3 must keep to the
        // same layout.
        const GLsizei stride = 12 * sizeof(float);
        glEnableVertexAttribArray(0);
        glVertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, stride, reinterpret_cast<void*>(0));
        glEnableVertexAttribArray(1);
        glVertexAttribPointer(1, 3, GL_FLOAT, GL_FALSE, stride, reinterpret_cast<void*>(3 * sizeof(float)));
        glEnableVertexAttribArray(2);
        glVertexAttribPointer(2, 4, GL_FLOAT, GL_FALSE, stride, reinterpret_cast<void*>(6 * sizeof(float)));
        glEnableVertexAttribArray(3);
        glVertexAttribPointer(3, 2, GL_FLOAT, GL_FALSE, stride, reinterpret_cast<void*>(10 * sizeof(float)));
    } else {
        glBindVertexArray(g.ids[0]);
    }
    // A mesh that let go of its lists keeps what it uploaded.
    if (g.version == m.version() || m.onGpuOnly()) return;
    g.version = m.version();
    size_t n = m.vertices.size();
    // The four separate lists are interleaved here. The buffer is a member so that meshes rebuilt
    // each frame reuse its memory.
    staging_.resize(n * 12);
    for (size_t i = 0; i < n; ++i) {
        float* d = &staging_[i * 12];
        const Vec3& p = m.vertices[i];
        // A list shorter than the vertices is filled up: normal pointing up, Color(1.f), uv zero.
        // Meshes may therefore leave these lists out.
        Vec3 nn = i < m.normals.size() ? m.normals[i] : Vec3(0, 1, 0);
        Color c = i < m.colors.size() ? m.colors[i] : Color(1.f);
        Vec2 t = i < m.uv.size() ? m.uv[i] : Vec2(0.f);
        d[0] = p.x, d[1] = p.y, d[2] = p.z, d[3] = nn.x, d[4] = nn.y, d[5] = nn.z;
        d[6] = c.r, d[7] = c.g, d[8] = c.b, d[9] = c.a, d[10] = t.x, d[11] = t.y;
    }
    // Meshes rebuilt every frame (particles, ribbons) keep their buffers while they fit.
    auto upload = [](GLenum target, size_t& have, size_t bytes, const void* data) {
        if (bytes == 0) return;
        // The buffer grows but does not shrink: after 1000 bytes, an upload of 600 overwrites the
        // front and one of 1200 allocates anew. Old data past the new end does no harm, as the
        // index count limits what is drawn.
        if (bytes > have) {
            glBufferData(target, static_cast<GLsizeiptr>(bytes), data, GL_DYNAMIC_DRAW);
            have = bytes;
        } else {
            glBufferSubData(target, 0, static_cast<GLsizeiptr>(bytes), data);
        }
    };
    glBindBuffer(GL_ARRAY_BUFFER, g.ids[1]);
    upload(GL_ARRAY_BUFFER, g.bytes[0], staging_.size() * sizeof(float), staging_.data());
    // No bind is needed for the index buffer: it belongs to the vertex array bound above. The
    // vertex buffer does not, which is why it is bound explicitly.
    upload(GL_ELEMENT_ARRAY_BUFFER, g.bytes[1], m.triangles.size() * sizeof(uint32_t), m.triangles.data());
    // The index count is kept in the handle because the mesh may drop its triangle list; DrawOne
    // uses it for items that give no count.
    g.ids[3] = static_cast<uint32_t>(m.triangles.size());
    float edge = 0.f;
    for (size_t i = 0; i + 2 < m.triangles.size(); i += 3) {
        const Vec3 &a = m.vertices[m.triangles[i]], &b = m.vertices[m.triangles[i + 1]], &c = m.vertices[m.triangles[i + 2]];
        // Compares squared lengths and takes one root at the end: sides 3, 4 and 5 give 25, then
        // 5. The result is in the mesh's own units, before the model's scale.
        edge = std::max({edge, glm::dot(b - a, b - a), glm::dot(c - b, c - b), glm::dot(a - c, a - c)});
    }
    g.largestEdge = std::sqrt(edge);
    // A large mesh uploaded once does not keep its copy in the staging buffer.
    if (staging_.capacity() > (1u << 18)) std::vector<float>().swap(staging_);
    // The mesh is not const to its owner: only the renderer's view of it is.
    if (!m.keepOnCpu && config_.soleRenderer) const_cast<Mesh&>(m).ReleaseCpuCopy();
}

// Returns the frame buffer for a render texture, making or resizing it as needed. Here ids[0] is
// the colour texture, ids[1] the frame buffer, ids[2] the depth buffer and ids[3] the size it was
// made for.
GLuint GLRenderer::RenderTargetFbo(RenderTexture& rt) {
    GpuHandle& g = rt.gpu;
    // Packs both sides into one number, so a change of either is seen: 256 by 128 gives 256 *
    // 65536 + 128 = 16777344. Each side must stay below 65536.
    uint32_t sizeKey = (static_cast<uint32_t>(rt.width()) << 16) | static_cast<uint32_t>(rt.height());
    if (g.context != generation_) {
        g.context = generation_;
        g.kind = kRenderTarget;
        glGenTextures(1, &g.ids[0]);
        glGenFramebuffers(1, &g.ids[1]);
        glGenRenderbuffers(1, &g.ids[2]);
        g.ids[3] = 0;
    }
    if (g.ids[3] != sizeKey) {
        g.ids[3] = sizeKey;
        GLint bound = 0;
        // TextureId can get here in the middle of a pass, when a material samples a target nothing
        // has drawn to yet. The binding is put back so that the pass goes on drawing where it was.
        glGetIntegerv(GL_FRAMEBUFFER_BINDING, &bound);
        glBindTexture(GL_TEXTURE_2D, g.ids[0]);
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, rt.width(), rt.height(), 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
        glBindRenderbuffer(GL_RENDERBUFFER, g.ids[2]);
        glRenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH24_STENCIL8, rt.width(), rt.height());
        glBindFramebuffer(GL_FRAMEBUFFER, g.ids[1]);
        glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, g.ids[0], 0);
        glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_STENCIL_ATTACHMENT, GL_RENDERBUFFER, g.ids[2]);
        glBindFramebuffer(GL_FRAMEBUFFER, static_cast<GLuint>(bound));
    }
    return g.ids[1];
}

// Binds the texture to the active unit, uploading it first if its version changed; the caller
// chooses the unit beforehand. Null means the white texture.
GLuint GLRenderer::TextureId(const Texture* t) {
    if (!t) t = white_.get();
    if (t->isRenderTarget()) {
        // Called for its side effect: the colour texture must exist before it can be bound, even
        // if no camera has drawn into it.
        RenderTargetFbo(const_cast<RenderTexture&>(static_cast<const RenderTexture&>(*t)));
        glBindTexture(GL_TEXTURE_2D, t->gpu.ids[0]);
        return t->gpu.ids[0];
    }
    GpuHandle& g = t->gpu;
    if (g.context != generation_) {
        g.context = generation_;
        g.kind = kTexture;
        glGenTextures(1, &g.ids[0]);
        g.version = ~0u;
    }
    glBindTexture(GL_TEXTURE_2D, g.ids[0]);
    if (g.version != t->version()) {
        g.version = t->version();
        // Rows are packed tightly. With GL's default alignment of 4, a one-channel row 5 pixels
        // wide would be read as 8 bytes and the picture would shear.
        glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
        if (t->channels() == 1) {
            // A coverage mask samples as white with its value as alpha.
            glTexImage2D(GL_TEXTURE_2D, 0, GL_R8, t->width(), t->height(), 0, GL_RED, GL_UNSIGNED_BYTE,
                         t->pixels().data());
            // The swizzle makes a stored 255 sample as (1, 1, 1, 1) and a 0 as (1, 1, 1, 0), so
            // shaders need no separate case for masks.
            glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_SWIZZLE_R, GL_ONE);
            glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_SWIZZLE_G, GL_ONE);
            glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_SWIZZLE_B, GL_ONE);
            glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_SWIZZLE_A, GL_RED);
        } else {
            glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, t->width(), t->height(), 0, GL_RGBA, GL_UNSIGNED_BYTE,
                         t->pixels().data());
        }
        // Filter and wrap are set along with an upload, so a change of either reaches GL only when
        // the version changes as well. No mipmaps are made, hence the plain minifying filters.
        GLint filter = t->filterMode == FilterMode::Point ? GL_NEAREST : GL_LINEAR;
        GLint wrap = t->wrapMode == WrapMode::Repeat ? GL_REPEAT : GL_CLAMP_TO_EDGE;
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, filter);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, filter);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, wrap);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, wrap);
    }
    return g.ids[0];
}

// In full screen the window keeps its size and only the renderer's own size changes.
void GLRenderer::SetSize(int w, int h) {
    Renderer::SetSize(w, h);
    if (window_ && !fullscreen_) SDL_SetWindowSize(window_, w, h);
}

bool GLRenderer::MoveToBackground() {
    Renderer::MoveToBackground();
    // False says that there was no visible window to minimise.
    if (!window_ || config_.hidden) return false;
    SDL_MinimizeWindow(window_);
    return true;
}

bool GLRenderer::SetFullscreen(bool on) {
    if (!window_) return false;
    // The state and the Screen flag change only after SDL has agreed, so a refusal leaves both as
    // they were.
    if (SDL_SetWindowFullscreen(window_, on ? SDL_WINDOW_FULLSCREEN_DESKTOP : 0) != 0) {
        Log::Warning(std::string("Renderer: cannot change full screen: ") + SDL_GetError());
        return false;
    }
    fullscreen_ = on;
    Screen::SetFullScreenFlag(on);
    // The switch can change the pixel size, so it is read again at once and the next frame already
    // has the right one.
    int dw = 0, dh = 0;
    SDL_GL_GetDrawableSize(window_, &dw, &dh);
    if (dw > 0 && dh > 0) Renderer::SetSize(dw, dh);
    return true;
}

void GLRenderer::PumpEvents() {
    SDL_Event e;
    while (SDL_PollEvent(&e)) {
        if (e.type == SDL_QUIT) quitRequested_ = true;
        // The renderer takes in a new size first, so listeners to windowEvent already find it
        // updated.
        OnWindowEvent(&e);
        windowEvent.Raise(&e);
    }
}

void GLRenderer::OnWindowEvent(const void* ev) {
    const SDL_Event& e = *static_cast<const SDL_Event*>(ev);
    if (e.type != SDL_WINDOWEVENT || e.window.event != SDL_WINDOWEVENT_SIZE_CHANGED || !window_) return;
    // SDL has one event queue for all windows; sizes of other windows are not this renderer's.
    if (e.window.windowID != SDL_GetWindowID(window_)) return;
    // Draw at the new size, or the frame would be stretched onto the window.
    int dw = 0, dh = 0;
    SDL_GL_GetDrawableSize(window_, &dw, &dh);
    if (dw > 0 && dh > 0) Renderer::SetSize(dw, dh);
}

// The second half of Present for a window drawn into directly. The flag is cleared first, so each
// frame is swapped once.
void GLRenderer::SwapIfDue() {
    if (!swapDue_) return;
    swapDue_ = false;
    SDL_GL_SwapWindow(window_);
    // After the swap the back buffer no longer reliably holds the frame, so ReadPixels must not
    // read it.
    unpresented_ = false;
}

// Follows the requested size for an offscreen frame; a window's back buffer is resized by the
// system. Earlier releases are carried out here, before this frame binds anything.
void GLRenderer::BeginFrame(int w, int h) {
    MakeCurrent();
    ReleasePending();
    if (!direct_) EnsureTarget(main_, w, h);
    screenFbo_ = frameFbo();
    // The back buffer is about to be overwritten, so it holds no finished frame until EndFrame.
    unpresented_ = false;
}

// Lets ReadPixels take the frame from the back buffer until the swap. Offscreen frames do not need
// the flag, since main_ keeps its contents.
void GLRenderer::EndFrame() { unpresented_ = direct_; }

// One triangle covers the whole view; its corners come from the vertex number, as no buffer is
// bound. The inverse matrix leads from the screen back to world space.
void GLRenderer::DrawSky(const Pass& pass) {
    Program* sky = GetSky();
    if (!sky) return;
    Program& p = *sky;
    glUseProgram(p.id);
    const RenderSettings& rs = RenderSettings::Current();
    SetMat4(p, "uInverseViewProj", glm::inverse(pass.proj * pass.view));
    Set3(p, "uSkyTop", Vec3(rs.skyTopColor));
    Set3(p, "uSkyHorizon", Vec3(rs.skyHorizonColor));
    Set3(p, "uSkyGround", Vec3(rs.skyGroundColor));
    // At the far plane, after the opaque geometry: only what nothing covers is shaded.
    glEnable(GL_DEPTH_TEST);
    // Less-or-equal, because the sky lies at depth 1, the same value the clear left: a strict less
    // would reject it where it should show.
    glDepthFunc(GL_LEQUAL);
    glDepthMask(GL_FALSE);
    glDisable(GL_CULL_FACE);
    glDisable(GL_BLEND);
    glBindVertexArray(emptyVao_);
    glDrawArrays(GL_TRIANGLES, 0, 3);
    // Put back because glClear obeys the depth mask as well; the next pass could not clear its
    // depth otherwise.
    glDepthMask(GL_TRUE);
}

void GLRenderer::DrawOne(const DrawItem& item, const Pass& pass, const Material* instead) {
    const Material& m = instead ? *instead : *item.material;
    const RenderSettings& rs = RenderSettings::Current();
    const bool fog = m.fog && rs.fog;
    uint32_t variant = m.texture ? kTextured : 0u;
    if (fog)
        variant |= rs.fogMode == FogMode::Linear ? kFogLinear : rs.fogMode == FogMode::Exponential ? kFogExp : kFogExp2;
    // Comes before the fog test, which reads largestEdge, and before the draw, which reads the
    // index count; both are filled in by the upload.
    UploadMesh(*item.mesh);
    // Triangles small beside their distance take the fog distance per vertex: the error of
    // interpolating it is under a tenth of a percent of the distance.
    if (fog) {
        const Mat4& md = item.model;
        // The longest column of the model matrix is its largest axis scale, so the edge is not
        // underestimated when the scale is uneven.
        const float scale = std::max({glm::length(Vec3(md[0])), glm::length(Vec3(md[1])), glm::length(Vec3(md[2]))});
        // An item may bring its own span; otherwise it comes from the mesh. With an edge of 1 and
        // a scale of 2 the span is 2, and 2 * 20 = 40, so the item takes per-vertex fog beyond a
        // distance of 40.
        const float span = item.span > 0.f ? item.span : item.mesh->gpu.largestEdge * scale;
        if (span * 20.f < item.distance) variant |= kFogVertex;
    }
    if (m.doubleSided) variant |= kTwoSided;
    if (item.mesh->facetsOnLastVertex) variant |= kFlat;
    Program& p = *GetProgram(m.shader, variant);
    glUseProgram(p.id);
    // The first draw with this program in the pass sends what all its draws share; later ones skip
    // it. Anything that varies from item to item must stay out of this block.
    if (p.passSerial != passSerial_) {
        p.passSerial = passSerial_;
        SetMat4(p, "uViewProj", pass.proj * pass.view);
        Set3(p, "uCameraPos", pass.eye);
        Light* sun = Light::Sun();
        // Without a sun the direction is still a valid unit vector, while the black colour below
        // takes its light away.
        Vec3 dir = sun ? sun->transform().forward() : glm::normalize(Vec3(0.3f, -1.f, 0.4f));
        Vec3 col = sun ? Vec3(sun->color) * sun->intensity : Vec3(0.f);
        Set3(p, "uSunDirection", dir);
        Set3(p, "uSunColor", col);
        Set3(p, "uAmbient", Vec3(rs.ambientLight));
        Set4(p, "uFogColor", rs.fogColor);
        SetInt(p, "uTexture", 0);
        // The lower limit avoids a division by zero when start and end coincide.
        const float range = std::max(rs.fogEndDistance - rs.fogStartDistance, 0.001f);
        // Prepared so that linear fog is one multiply and one add: with start 20 and end 120, x is
        // 0.01 and y is -0.2, and a distance of 70 gives 0.7 - 0.2 = 0.5.
        Set4(p, "uFog", Vec4(1.f / range, -rs.fogStartDistance / range, rs.fogDensity, 0.f));
    }
    Program::PerDraw& u = p.DrawUniforms();
    // Shaders of their own read the fog as mode (-1: off), start, end and density.
    SendChanged(u.fogParams,
                Vec4(fog ? static_cast<float>(rs.fogMode) : -1.f, rs.fogStartDistance, rs.fogEndDistance, rs.fogDensity),
                u.fogParamsHeld, [](GLint l, const Vec4& v) { glUniform4f(l, v.x, v.y, v.z, v.w); });
    if (u.model >= 0) glUniformMatrix4fv(u.model, 1, GL_FALSE, &item.model[0][0]);
    if (u.normalMatrix >= 0) {
        // The inverse transpose keeps normals perpendicular to their surface under uneven scale.
        // It is worked out only for shaders that use it.
        const Mat4 normalMatrix = glm::transpose(glm::inverse(item.model));
        glUniformMatrix4fv(u.normalMatrix, 1, GL_FALSE, &normalMatrix[0][0]);
    }
    SendChanged(u.color, Vec4(m.color), u.colorHeld, [](GLint l, const Vec4& v) { glUniform4f(l, v.x, v.y, v.z, v.w); });
    SendChanged(u.emission, Vec3(m.emission), u.emissionHeld, [](GLint l, const Vec3& v) { glUniform3f(l, v.x, v.y, v.z); });
    SendChanged(u.textureScale, m.textureScale, u.textureScaleHeld, [](GLint l, const Vec2& v) { glUniform2f(l, v.x, v.y); });
    // TextureId binds to the active unit, and uTexture was set to unit 0.
    glActiveTexture(GL_TEXTURE0);
    TextureId(m.texture.get());
    if (m.blend == BlendMode::Opaque) {
        glDisable(GL_BLEND);
    } else {
        glEnable(GL_BLEND);
        // Additive adds the colour weighted by its alpha and leaves the alpha of the target as it
        // is. The ordinary blend below uses separate alpha factors, so that the target's alpha
        // builds up as coverage.
        if (m.blend == BlendMode::Additive) glBlendFuncSeparate(GL_SRC_ALPHA, GL_ONE, GL_ZERO, GL_ONE);
        else glBlendFuncSeparate(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
    }
    glDepthMask(m.depthWrite ? GL_TRUE : GL_FALSE);
    if (m.doubleSided) glDisable(GL_CULL_FACE);
    else glEnable(GL_CULL_FACE);
    glBindVertexArray(item.mesh->gpu.ids[0]);
    // A count of zero means the whole mesh. The first index is turned into a byte offset below, so
    // index 300 starts at byte 1200.
    const uint32_t count = item.indexCount ? item.indexCount : item.mesh->gpu.ids[3];
    glDrawElements(GL_TRIANGLES, static_cast<GLsizei>(count), GL_UNSIGNED_INT,
                   reinterpret_cast<void*>(static_cast<uintptr_t>(item.firstIndex) * sizeof(uint32_t)));
}

// Where, within the viewport, flat water seen from above can show over its marked bed: only
// over what lies under the water plane, that is the opaque items reaching below it, each within
// its own screen box. False when that cannot be told (then the water is drawn over the whole
// viewport); `out` may be empty. The boxes may overlap.
bool GLRenderer::WaterShows(const Pass& pass, const DrawItem& water, RectInt vp, std::vector<RectInt>& out) {
    out.clear();
    const CameraClearFlags clear = pass.camera->clearFlags;
    // With the other clear flags an earlier picture remains under the water, and this pass's items
    // do not tell where it shows.
    if (clear != CameraClearFlags::Skybox && clear != CameraClearFlags::SolidColor) return false;
    // The extents are half sizes, so this allows water at most 2 mm thick if a unit is a metre;
    // anything taller has no single level to compare with.
    if (!water.bounded || water.extents.y > 1e-3f) return false;
    const float level = water.center.y;
    if (!(pass.eye.y > level)) return false;
    const Mat4 viewProj = pass.proj * pass.view;
    // Two pixels more on each side, for rounding.
    auto px = [](float ndc, int origin, int size) { return origin + (ndc * 0.5f + 0.5f) * static_cast<float>(size); };
    // Adds the screen box of the part of a world box that lies under the water. False means it
    // cannot be bounded; true with nothing added means that it is above the water or outside the
    // viewport.
    auto box = [&](Vec3 center, Vec3 extents, std::vector<RectInt>& into) {
        Vec3 lo = center - extents, hi = center + extents;
        if (lo.y > level) return true; // wholly above the water: never seen through it
        // What rises above the surface is cut off, so a tall pillar standing in the water counts
        // only with its foot.
        hi.y = std::min(hi.y, level);
        float x0 = 1e30f, y0 = 1e30f, x1 = -1e30f, y1 = -1e30f;
        // The bits of k pick low or high on each axis, which gives the eight corners; k = 5 is
        // high x, low y, high z. The box around their projections holds the whole solid as long as
        // all of it is in front of the eye.
        for (int k = 0; k < 8; ++k) {
            Vec4 c = viewProj * Vec4(k & 1 ? hi.x : lo.x, k & 2 ? hi.y : lo.y, k & 4 ? hi.z : lo.z, 1.f);
            if (c.w < 1e-3f) return false; // reaches behind the eye
            x0 = std::min(x0, c.x / c.w), x1 = std::max(x1, c.x / c.w);
            y0 = std::min(y0, c.y / c.w), y1 = std::max(y1, c.y / c.w);
        }
        // In a viewport 800 wide at 0, -0.5 to 0.25 in device coordinates becomes pixels 200 to
        // 500, and with the margin 198 to 502. The result is clamped to the viewport, since it is
        // used as a scissor box.
        const int ax = std::max(vp.x, static_cast<int>(std::floor(px(x0, vp.x, vp.width))) - 2);
        const int bx = std::min(vp.x + vp.width, static_cast<int>(std::ceil(px(x1, vp.x, vp.width))) + 2);
        const int ay = std::max(vp.y, static_cast<int>(std::floor(px(y0, vp.y, vp.height))) - 2);
        const int by = std::min(vp.y + vp.height, static_cast<int>(std::ceil(px(y1, vp.y, vp.height))) + 2);
        if (bx > ax && by > ay) into.push_back({ax, ay, bx - ax, by - ay});
        return true;
    };
    std::vector<RectInt> pieces;
    // False from here makes the whole answer false: leaving an item out could cut away water that
    // should show.
    auto under = [&](const DrawItem& it) {
        if (!it.bounded) return false;
        if (it.center.y - it.extents.y > level) return true;
        if (!it.part || it.part->pieces.empty()) return box(it.center, it.extents, out);
        // A part in pieces: only those reaching under the water, in at most two boxes, so that
        // joining the boxes of all parts stays cheap.
        pieces.clear();
        for (const MeshBounds& piece : it.part->pieces) {
            // The pieces are stored in the part's own space and are turned into world boxes by the
            // item's matrix.
            Vec3 c, e;
            TransformBox(it.model, piece.center(), piece.extents(), c, e);
            if (!box(c, e, pieces)) return false;
        }
        MergeScreenBoxes(pieces, 2);
        out.insert(out.end(), pieces.begin(), pieces.end());
        return true;
    };
    for (const DrawItem* it : pass.opaque)
        if (!under(*it)) return false;
    // Blended items count only if they write depth.
    for (const DrawItem* it : pass.transparent)
        if (it->material->depthWrite && !under(*it)) return false;
    // Each box costs one draw of the water, so their number is kept down; a joined box may cover
    // more than needed, which costs time but not correctness.
    MergeScreenBoxes(out, kMostWaterBoxes);
    return true;
}

// The order is opaque, backdrops, sky, late items, blended items, then effects. Each step relies
// on the depth and stencil left by those before it, so moving one changes what shows. At the end
// the shared GL state is put back and screenFbo_ is bound.
void GLRenderer::DrawPass(const Pass& pass) {
    ++passSerial_;
    GLuint dst = pass.target ? RenderTargetFbo(*pass.target) : screenFbo_;
    RectInt vp = pass.viewport;
    if (vp.width <= 0 || vp.height <= 0) return;
    const bool effects = !pass.effects.empty();
    GLuint sceneFbo = dst;
    RectInt sceneVp = vp;
    CameraClearFlags clear = pass.camera->clearFlags;
    // With effects the scene goes to a scratch buffer the size of the viewport, so its own
    // viewport starts at 0, 0; the last effect brings the picture to its real place.
    if (effects) {
        EnsureTarget(scratch_[0], vp.width, vp.height);
        EnsureTarget(scratch_[1], vp.width, vp.height);
        sceneFbo = scratch_[0].fbo;
        sceneVp = {0, 0, vp.width, vp.height};
        // Such a camera draws on top of what is already there. As the last effect overwrites the
        // whole viewport, the existing picture must be in the scratch buffer first.
        if (clear == CameraClearFlags::Depth || clear == CameraClearFlags::Nothing) {
            glBindFramebuffer(GL_READ_FRAMEBUFFER, dst);
            glBindFramebuffer(GL_DRAW_FRAMEBUFFER, sceneFbo);
            glBlitFramebuffer(vp.x, vp.y, vp.x + vp.width, vp.y + vp.height, 0, 0, vp.width, vp.height,
                              GL_COLOR_BUFFER_BIT, GL_NEAREST);
        }
    }
    glBindFramebuffer(GL_FRAMEBUFFER, sceneFbo);
    glViewport(sceneVp.x, sceneVp.y, sceneVp.width, sceneVp.height);
    glScissor(sceneVp.x, sceneVp.y, sceneVp.width, sceneVp.height);
    // glClear ignores the viewport but obeys the scissor, so this keeps one camera's clear from
    // wiping out another's part of the screen.
    glEnable(GL_SCISSOR_TEST);
    glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    // The write masks apply to clears too, so they are opened before clearing.
    glDepthMask(GL_TRUE);
    glStencilMask(0xFF);
    if (clear == CameraClearFlags::SolidColor) {
        Color c = pass.camera->backgroundColor;
        glClearColor(c.r, c.g, c.b, c.a);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
    } else if (clear == CameraClearFlags::Skybox) {
        // The sky is drawn after the opaque geometry; clearing the colour as well costs nothing.
        Vec3 h(RenderSettings::Current().skyHorizonColor);
        glClearColor(h.r, h.g, h.b, 1.f);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
    } else if (clear == CameraClearFlags::Depth) {
        glClear(GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
    }

    glEnable(GL_DEPTH_TEST);
    // Equal depth must pass: the backdrops and the sky are drawn at depth 1 against a cleared
    // depth of 1.
    glDepthFunc(GL_LEQUAL);
    glFrontFace(GL_CW);
    glCullFace(GL_BACK);
    for (const DrawItem* it : pass.opaque) DrawOne(*it, pass);
    // Backdrops: where nothing lies behind a surface with one (water over its bed), the surface
    // is drawn opaque at the far plane and its pixels are marked; the sky and the blended
    // surface itself then leave those pixels alone.
    const bool masked = !pass.backdrops.empty() && (sceneFbo != 0 || windowStencil_);
    if (masked) {
        glEnable(GL_STENCIL_TEST);
        glStencilFunc(GL_ALWAYS, 1, 0xFF);
        // A pixel is marked only when the depth test passes as well, that is where no opaque
        // surface has been drawn.
        glStencilOp(GL_KEEP, GL_KEEP, GL_REPLACE);
        // Squeezes all depths to 1, so the surface lies behind everything drawn so far, however
        // near it really is.
        SetDepthRange(1.f, 1.f);
        for (const DrawItem* it : pass.backdrops) {
            Material solid = *it->material;
            const float a = solid.color.a;
            // The colour that blending over the backdrop would have given, worked out beforehand:
            // with alpha 0.6, a channel of 0.5 over a backdrop of 0.1 gives 0.1 * 0.4 + 0.5 * 0.6
            // = 0.34.
            solid.color = Color(Vec3(solid.backdrop) * (1.f - a) + Vec3(solid.color) * a, 1.f);
            solid.blend = BlendMode::Opaque;
            solid.depthWrite = false;
            DrawOne(*it, pass, &solid);
        }
        SetDepthRange(0.f, 1.f);
        // From here the test passes where bit 0 is clear, that is outside the marked pixels, and
        // nothing more is written to the stencil.
        glStencilFunc(GL_NOTEQUAL, 1, 1);
        glStencilOp(GL_KEEP, GL_KEEP, GL_KEEP);
    }
    // Below the dip at which the sea fills the view no sky shows: it is left out there.
    if (masked) {
        const float dip = SkyDome::SeaDip(*pass.camera, true);
        if (dip > 0.f) {
            // PI / 180 adds one degree, in radians, to the dip as a margin.
            const RectInt sky = SkyScreenBox(pass.proj * pass.view, pass.eye, sceneVp, dip + Mathf::PI / 180.f);
            glScissor(sky.x, sky.y, sky.width, sky.height);
        }
    }
    // The sky once: a background such as a sky dome paints it, else the camera's own sky does.
    if (clear == CameraClearFlags::Skybox && pass.backgrounds.empty()) DrawSky(pass);
    if (!pass.backgrounds.empty()) {
        // Backgrounds lie at the far plane whatever their size, so they fill only the pixels no
        // opaque surface covers.
        SetDepthRange(1.f, 1.f);
        for (const DrawItem* it : pass.backgrounds) {
            // A sky dome over a sea leaves out its rings the sea hides anyway.
            uint32_t count = 0;
            for (const SkyDome* dome : SkyDome::All()) {
                const auto* f = dome->GetComponent<MeshFilter>();
                // A dome is recognised by its mesh, and only when the item draws the whole of it;
                // an item with an index range of its own is left as it is.
                if (f && f->mesh.get() == it->mesh && it->firstIndex == 0 && it->indexCount == 0) {
                    count = dome->IndicesToDraw(*pass.camera, masked);
                    break;
                }
            }
            // Zero stands both for an item that is no dome and for a dome that gives no count;
            // DrawOne would read a count of zero as the whole mesh anyway.
            if (count == 0) {
                DrawOne(*it, pass);
                continue;
            }
            DrawItem part = *it;
            part.indexCount = count;
            DrawOne(part, pass);
        }
        SetDepthRange(0.f, 1.f);
    }
    // Ends the narrower box set for the sky; the items after it may lie anywhere in the viewport.
    glScissor(sceneVp.x, sceneVp.y, sceneVp.width, sceneVp.height);
    if (masked) glDisable(GL_STENCIL_TEST);
    for (const DrawItem* it : pass.late) DrawOne(*it, pass);
    std::vector<RectInt> boxes;
    uint32_t waterBit = 2; // bit 0 marks the backdrops; each water surface takes one of the others
    for (const DrawItem* it : pass.transparent) {
        if (masked) {
            // Only surfaces that had a backdrop stay off the marked pixels, where their colour is
            // already complete. Other blended items, such as smoke over the water, must be drawn
            // there too.
            if (it->material->backdrop.a > 0.f) glEnable(GL_STENCIL_TEST);
            else glDisable(GL_STENCIL_TEST);
        }
        // The bits 2 to 128 serve seven water surfaces. Once they are used up, or when the boxes
        // cannot be told, the surface is drawn once over the whole viewport, still leaving out the
        // marked pixels.
        if (masked && it->material->backdrop.a > 0.f && waterBit < 0x100 && WaterShows(pass, *it, sceneVp, boxes)) {
            // Only where something lies under the water can its surface show. Where boxes overlap,
            // a bit of its own in the stencil keeps the water from blending twice.
            glStencilFunc(GL_EQUAL, 0, 1u | waterBit);
            glStencilOp(GL_KEEP, GL_KEEP, GL_INVERT);
            // Restricts the inversion to this surface's bit. A pixel passes while the bit is 0 and
            // is then set to 1, so a second box over it fails the test; the backdrop mark in bit 0
            // is not touched.
            glStencilMask(waterBit);
            for (const RectInt& box : boxes) {
                glScissor(box.x, box.y, box.width, box.height);
                DrawOne(*it, pass);
            }
            glScissor(sceneVp.x, sceneVp.y, sceneVp.width, sceneVp.height);
            glStencilFunc(GL_NOTEQUAL, 1, 1);
            glStencilOp(GL_KEEP, GL_KEEP, GL_KEEP);
            // Opened again because the mask also limits glClear, and the next pass must clear
            // every bit.
            glStencilMask(0xFF);
            waterBit <<= 1;
            continue;
        }
        DrawOne(*it, pass);
    }
    glDisable(GL_STENCIL_TEST);
    // The blended items may have left depth writing off and blending on; the effects and the next
    // pass start from this known state.
    glDepthMask(GL_TRUE);
    glDisable(GL_BLEND);
    glDisable(GL_CULL_FACE);
    glDisable(GL_DEPTH_TEST);

    if (effects) {
        float now = Engine::Current() ? static_cast<float>(Engine::Current()->time().time) : 0.f;
        // The effects pass the picture back and forth between the two scratch buffers. With three:
        // the first reads 0 and writes 1, the second reads 1 and writes 0, the third reads 0 and
        // writes to the destination. Source and target thus always differ, as sampling the buffer
        // being drawn to is undefined.
        for (size_t i = 0; i < pass.effects.size(); ++i) {
            const ImageEffect& fx = *pass.effects[i];
            const Target& src = scratch_[i % 2];
            bool last = i + 1 == pass.effects.size();
            if (last) {
                glBindFramebuffer(GL_FRAMEBUFFER, dst);
                glViewport(vp.x, vp.y, vp.width, vp.height);
                glScissor(vp.x, vp.y, vp.width, vp.height);
            } else {
                glBindFramebuffer(GL_FRAMEBUFFER, scratch_[(i + 1) % 2].fbo);
                glViewport(0, 0, vp.width, vp.height);
                glScissor(0, 0, vp.width, vp.height);
            }
            Program& p = *GetEffect(fx.shader);
            glUseProgram(p.id);
            glActiveTexture(GL_TEXTURE0);
            glBindTexture(GL_TEXTURE_2D, src.color);
            SetInt(p, "uSource", 0);
            Set2(p, "uTexelSize", Vec2(1.f / vp.width, 1.f / vp.height));
            Set1(p, "uTime", now);
            for (auto& [name, v] : fx.floats) Set1(p, name.c_str(), v);
            for (auto& [name, v] : fx.vectors) Set4(p, name.c_str(), v);
            // Unit 0 holds the source picture, so an effect's own textures start at 1.
            int unit = 1;
            for (auto& [name, texName] : fx.textures) {
                auto tex = Textures::Get(texName);
                glActiveTexture(GL_TEXTURE0 + unit);
                TextureId(tex.get());
                SetInt(p, name.c_str(), unit);
                ++unit;
            }
            // Back to unit 0, where the following draws expect to bind.
            glActiveTexture(GL_TEXTURE0);
            glBindVertexArray(emptyVao_);
            glDrawArrays(GL_TRIANGLES, 0, 3);
        }
    }
    glDisable(GL_SCISSOR_TEST);
    glBindVertexArray(0);
    glBindFramebuffer(GL_FRAMEBUFFER, screenFbo_);
}

// Draws the 2D list over the finished picture, in the order of its commands, since later ones
// blend over earlier ones. The frame buffer and viewport are set even for an empty list.
void GLRenderer::DrawOverlay(const DrawList2D& list, int w, int h) {
    glBindFramebuffer(GL_FRAMEBUFFER, screenFbo_);
    glViewport(0, 0, w, h);
    if (list.indices.empty()) return;
    // Solid quads take the shader that samples nothing.
    Program* programs[2] = {&programs_[VariantKey("UI", 0)], &programs_[VariantKey("UI", kTextured)]};
    // The origin is at the bottom left and y goes up, as in glScissor, so the clip boxes can be
    // passed on unchanged.
    const Mat4 projection = glm::ortho(0.f, static_cast<float>(w), 0.f, static_cast<float>(h), -1.f, 1.f);
    for (Program* p : programs) {
        glUseProgram(p->id);
        SetMat4(*p, "uProjection", projection);
        SetInt(*p, "uTexture", 0);
    }
    glDisable(GL_DEPTH_TEST);
    glDepthMask(GL_FALSE);
    glDisable(GL_CULL_FACE);
    glEnable(GL_BLEND);
    glBlendFuncSeparate(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
    glBindVertexArray(uiVao_);
    // The vertex array does not keep this binding, and a mesh upload may have changed it since;
    // the index buffer comes with uiVao_.
    glBindBuffer(GL_ARRAY_BUFFER, uiVbo_);
    // New storage each time, so the driver need not wait for draws that still read the previous
    // contents.
    glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(list.vertices.size() * sizeof(Vertex2D)), list.vertices.data(),
                 GL_STREAM_DRAW);
    glBufferData(GL_ELEMENT_ARRAY_BUFFER, static_cast<GLsizeiptr>(list.indices.size() * sizeof(uint32_t)),
                 list.indices.data(), GL_STREAM_DRAW);
    glActiveTexture(GL_TEXTURE0);
    Program* bound = nullptr;
    for (const DrawCmd2D& c : list.commands) {
        if (c.indexCount == 0) continue;
        if (c.clipped) {
            glEnable(GL_SCISSOR_TEST);
            glScissor(c.clip.x, c.clip.y, c.clip.width, c.clip.height);
        } else {
            glDisable(GL_SCISSOR_TEST);
        }
        Program* p = programs[c.texture ? 1 : 0];
        // Switches programs only when textured and plain commands alternate.
        if (p != bound) {
            glUseProgram(p->id);
            bound = p;
        }
        if (c.texture) TextureId(c.texture);
        glDrawElements(GL_TRIANGLES, static_cast<GLsizei>(c.indexCount), GL_UNSIGNED_INT,
                       reinterpret_cast<void*>(static_cast<uintptr_t>(c.firstIndex) * sizeof(uint32_t)));
    }
    glDisable(GL_SCISSOR_TEST);
    glDisable(GL_BLEND);
    glDepthMask(GL_TRUE);
    glBindVertexArray(0);
}

void GLRenderer::Present() {
    MakeCurrent();
    if (direct_) {
        // The frame is handed on to be shaded now and swapped in when the next one is collected
        // and about to be drawn: a software renderer shades it on its own threads meanwhile,
        // while this thread runs the next frame's input, physics, updates and collection
        // instead of waiting at the swap.
        glFlush();
        swapDue_ = true;
        return;
    }
    int dw = 0, dh = 0;
    SDL_GL_GetDrawableSize(window_, &dw, &dh);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, main_.fbo);
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
    // Scales the frame if the window's pixel size differs from it.
    glBlitFramebuffer(0, 0, main_.w, main_.h, 0, 0, dw, dh, GL_COLOR_BUFFER_BIT, GL_LINEAR);
    SDL_GL_SwapWindow(window_);
    unpresented_ = false;
    glBindFramebuffer(GL_FRAMEBUFFER, frameFbo());
}

// Copies a rectangle into a picture. The caller must have cut the rectangle to the buffer's size.
// Afterwards screenFbo_ is bound again, which during a capture is still the capture buffer.
void GLRenderer::ReadTarget(GLuint fbo, RectInt r, Picture& out) {
    glBindFramebuffer(GL_READ_FRAMEBUFFER, fbo);
    // The window's frame buffer has named front and back buffers, while a frame buffer object has
    // attachments; each accepts only its own kind.
    glReadBuffer(fbo == 0 ? GL_BACK : GL_COLOR_ATTACHMENT0);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    std::vector<uint8_t> raw(static_cast<size_t>(r.width) * r.height * 4);
    glReadPixels(r.x, r.y, r.width, r.height, GL_RGBA, GL_UNSIGNED_BYTE, raw.data());
    out.width = r.width;
    out.height = r.height;
    out.rgba.resize(raw.size());
    const size_t row = static_cast<size_t>(r.width) * 4;
    // GL delivers the bottom row first and Picture holds the top row first: with a height of 3,
    // row 0 is taken from row 2.
    for (int y = 0; y < r.height; ++y)
        std::copy_n(&raw[static_cast<size_t>(r.height - 1 - y) * row], row, &out.rgba[static_cast<size_t>(y) * row]);
    glBindFramebuffer(GL_FRAMEBUFFER, screenFbo_);
}

// The picture can be smaller than asked for, as the rectangle is cut to the frame: x = -10 with
// width 100 gives the 90 columns from 0. False means that nothing was left or that no frame has
// been drawn yet.
bool GLRenderer::ReadPixels(RectInt rect, Picture& out) {
    MakeCurrent();
    const int w = direct_ ? width_ : main_.w, h = direct_ ? height_ : main_.h;
    int x0 = std::max(0, rect.x), y0 = std::max(0, rect.y);
    int x1 = std::min(w, rect.x + rect.width), y1 = std::min(h, rect.y + rect.height);
    if (x1 <= x0 || y1 <= y0 || stats_.frames == 0) return false;
    const RectInt r{x0, y0, x1 - x0, y1 - y0};
    if (!direct_) {
        ReadTarget(main_.fbo, r, out);
    } else if (unpresented_) {
        ReadTarget(0, r, out);
    } else {
        // The window's last frame has gone to the screen, where it cannot be read back reliably:
        // the scene is drawn again offscreen as it is now.
        if (!RenderCapture(width_, height_)) return false;
        ReadTarget(capture_.fbo, r, out);
        screenFbo_ = frameFbo();
        glBindFramebuffer(GL_FRAMEBUFFER, screenFbo_);
    }
    return true;
}

// Returns with screenFbo_ still pointing at the capture buffer on success; both callers set it
// back once they have read the picture.
bool GLRenderer::RenderCapture(int w, int h) {
    ReleasePending();
    if (!EnsureTarget(capture_, w, h)) return false;
    screenFbo_ = capture_.fbo;
    // Code that asks Screen for its size while the scene is drawn gets the capture's size; the
    // real one is restored below.
    Screen::SetSize(w, h);
    RenderAll(w, h);
    Screen::SetSize(width_, height_);
    return true;
}

// Draws the scene at any size without changing the window or the renderer's own size.
bool GLRenderer::RenderToPicture(int w, int h, Picture& out) {
    if (w <= 0 || h <= 0) return false;
    MakeCurrent();
    if (!RenderCapture(w, h)) {
        screenFbo_ = frameFbo();
        return false;
    }
    ReadTarget(capture_.fbo, {0, 0, w, h}, out);
    screenFbo_ = frameFbo();
    glBindFramebuffer(GL_FRAMEBUFFER, screenFbo_);
    return true;
}

} // namespace

// Returns null if any step of Init fails, with the reason in error when the caller gave one. The
// half-built renderer is then destroyed here, which closes what it had opened.
std::unique_ptr<Renderer> CreateGLRenderer(const RendererConfig& config, std::string* error) {
    auto r = std::make_unique<GLRenderer>(config);
    std::string err;
    if (!r->Init(err)) {
        if (error) *error = err;
        return nullptr;
    }
    return r;
}

} // namespace vel
