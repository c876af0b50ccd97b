#pragma once
// Camera capture: a camera device, a video file or a still picture, read as RGBA frames.
// Devices and videos are read on a thread of their own, so a slow camera never holds a frame
// up; Read hands over the newest frame.
#include <memory>
#include <string>

#include "platform/vision/Mat.h"

namespace vel {

struct CameraCaptureSettings {
    // "" or a number: that camera device (0 is the first); a picture file (.png, .jpg, .jpeg,
    // .bmp, .tga): that still picture; any other path: a video file, played in a loop.
    std::string source;
    int width = 640, height = 480; // asked of a camera; files keep their own size
    float fps = 30.f;              // asked of a camera; the pace of a video file
};

class CameraCapture {
public:
    CameraCapture();
    ~CameraCapture();
    CameraCapture(const CameraCapture&) = delete;
    CameraCapture& operator=(const CameraCapture&) = delete;

    // Opens the source and reads its first frame; false with the reason (no such camera, an
    // unreadable file). May take a second for a camera.
    [[nodiscard]] bool Open(const CameraCaptureSettings& settings, std::string* error);
    bool isOpened() const;
    // The newest frame, when one arrived since the last call (a still picture arrives once).
    bool Read(Mat& frame);
    int width() const;
    int height() const;
    // "camera 0", "picture face.png", "video clip.mp4".
    std::string description() const;
    void Close();

    static bool IsPictureFile(const std::string& path);

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

} // namespace vel
