#pragma once
// Private to the vision sources: the camera and video-file reader behind CameraCapture. OpenCV's
// video support loads some two hundred libraries (codecs, media frameworks) that pictures and
// faces never need, so the reader lives in a module of its own (libvel_vision_video.so),
// opened on the first camera or video.
#include <opencv2/core.hpp>

#include <string>

namespace vel {

class VideoReader {
public:
    virtual ~VideoReader() = default;
    virtual bool OpenDevice(int index, int width, int height, double fps) = 0;
    virtual bool OpenFile(const std::string& path) = 0;
    virtual double Fps() = 0; // of an open file; 0 when it does not say
    virtual bool Read(cv::Mat& bgr) = 0;
    virtual bool Rewind() = 0;
    virtual bool IsOpened() const = 0;
    virtual void Release() = 0;
};

// The module's one entry point, looked up by this name once it is open.
using MakeVideoReaderFn = VideoReader* (*)();
inline constexpr const char* kVideoReaderModule = "libvel_vision_video.so";
inline constexpr const char* kMakeVideoReaderSymbol = "vel_MakeVideoReader";

} // namespace vel
