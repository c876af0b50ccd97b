#pragma once
// The camera-to-image converter: opens the camera (or a still picture or video file standing in
// for one) when asked, reports once it is running, and keeps the newest frame as an RGBA image.
//
// Which source it opens, first found wins: the launch option "camera" (--camera SOURCE), the
// environment variable VELTRANE_CAMERA, then the `source` field. A source is a device number
// ("" is the first camera), a picture file or a video file; relative paths are tried from the
// working folder, then from the content folder.
#include <memory>
#include <string>

#include "platform/core/Component.h"
#include "platform/core/Event.h"
#include "platform/vision/Mat.h"

namespace vel {

class CameraCapture;

class WebCamTextureToMatHelper final : public Component {
    VEL_OBJECT(WebCamTextureToMatHelper, Component)
public:
    std::string source;       // editor: the camera choice
    int requestedWidth = 640;  // pixels asked of a camera
    int requestedHeight = 480;
    float requestedFPS = 30.f;

    Event<> onInitialized;
    Event<const std::string&> onErrorOccurred; // the reason, also logged

    // Starts opening the source off the main thread; the result is reported on the main thread.
    void Initialize();
    bool IsInitialized() const { return initialized_; }
    bool IsInitializing() const { return initializing_; }
    // The newest frame (RGBA, rows top-down); empty before the first.
    const Mat& GetMat() const { return frame_; }
    bool DidUpdateThisFrame() const { return updatedThisFrame_; }
    // The source in use after Initialize ("camera 0", "picture ...").
    const std::string& sourceDescription() const { return description_; }
    // The source that Initialize opens, after the launch option and the environment.
    std::string ResolvedSource() const;
    void Dispose();

    void Update() override;
    void OnDestroy() override;

private:
    std::shared_ptr<CameraCapture> capture_;
    Mat frame_;
    bool initialized_ = false, initializing_ = false, updatedThisFrame_ = false;
    std::string description_;
};

} // namespace vel
