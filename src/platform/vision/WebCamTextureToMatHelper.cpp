/*
 * Opens a camera or video in the background and keeps its latest picture in frame_. Initialize
 * posts the opening to VisionWorker, whose callback stores the capture and raises either
 * onInitialized or onErrorOccurred. From then on Update reads once per call, and Dispose closes
 * the capture and clears the state.
 */
#include "platform/vision/WebCamTextureToMatHelper.h"

#include <cstdlib>
#include <filesystem>

#include "platform/core/Engine.h"
#include "platform/core/Log.h"
#include "platform/core/Reflect.h"
#include "platform/vision/CameraCapture.h"
#include "platform/vision/VisionWorker.h"

namespace vel {

std::string WebCamTextureToMatHelper::ResolvedSource() const {
    std::string s = source;
    if (const char* env = std::getenv("VELTRANE_CAMERA"); env && *env) s = env;
    if (Engine* e = Engine::Current()) {
        auto it = e->config().launchOptions.find("camera");
        // The launch option is applied last, so it wins over the environment variable, which wins
        // over the source field. Empty values override nothing.
        if (it != e->config().launchOptions.end() && !it->second.empty()) s = it->second;
    }
    // An empty or all-digit source such as "0" names a device and skips the path lookup.
    bool isDevice = s.empty() || s.find_first_not_of("0123456789") == std::string::npos;
    if (isDevice) return s;
    std::error_code ec;
    std::filesystem::path p(s);
    // A relative path is tried against the working directory first, then the content root. If
    // neither has it, the text is returned unchanged.
    if (p.is_relative() && !std::filesystem::exists(p, ec) && Engine::Current()) {
        std::filesystem::path inContent = std::filesystem::path(Engine::Current()->contentRoot()) / p;
        if (std::filesystem::exists(inContent, ec)) return inContent.string();
    }
    return s;
}

void WebCamTextureToMatHelper::Initialize() {
    // A call made while an opening is pending is ignored.
    if (initializing_) return;
    Dispose();
    initializing_ = true;
    CameraCaptureSettings settings;
    settings.source = ResolvedSource();
    settings.width = requestedWidth;
    settings.height = requestedHeight;
    settings.fps = requestedFPS;
    // These are shared because the work and its callback can outlive this call.
    auto capture = std::make_shared<CameraCapture>();
    auto error = std::make_shared<std::string>();
    auto ok = std::make_shared<bool>(false);
    Ref<WebCamTextureToMatHelper> self(this);
    VisionWorker::Post([capture, settings, error, ok] { *ok = capture->Open(settings, error.get()); },
                       [self, capture, error, ok] {
                           if (!self) return;
                           // Cleared before any event is raised, so an error handler can call
                           // Initialize again.
                           self->initializing_ = false;
                           if (!*ok) {
                               Log::Warning("Camera: " + *error, &self->entity());
                               self->onErrorOccurred.Raise(*error);
                               return;
                           }
                           self->capture_ = capture;
                           self->description_ = capture->description();
                           // The first read comes before onInitialized, so handlers need not wait
                           // for the next Update.
                           self->capture_->Read(self->frame_);
                           self->initialized_ = true;
                           self->updatedThisFrame_ = true;
                           self->onInitialized.Raise();
                       });
}

void WebCamTextureToMatHelper::Update() {
    // Short-circuiting keeps Read from being called before the capture is ready.
    updatedThisFrame_ = initialized_ && capture_ && capture_->Read(frame_);
}

void WebCamTextureToMatHelper::Dispose() {
    if (capture_) capture_->Close();
    capture_.reset();
    initialized_ = false;
    updatedThisFrame_ = false;
    frame_.Release();
}

void WebCamTextureToMatHelper::OnDestroy() { Dispose(); }

VEL_REGISTER(WebCamTextureToMatHelper) {
    VEL_FIELD(source);
    VEL_FIELD(requestedWidth);
    VEL_FIELD(requestedHeight);
    VEL_FIELD(requestedFPS);
    t.Operation("Initialize", &WebCamTextureToMatHelper::Initialize);
    t.Operation("Dispose", &WebCamTextureToMatHelper::Dispose);
}

} // namespace vel
