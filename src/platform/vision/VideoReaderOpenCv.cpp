// The camera and video-file reader on OpenCV's video capture: the only file of the video module.
#include <opencv2/videoio.hpp>

#include "platform/vision/VideoReader.h"

namespace vel {
namespace {

class OpenCvVideoReader final : public VideoReader {
public:
    bool OpenDevice(int index, int width, int height, double fps) override {
        if (!capture_.open(index)) return false;
        // Size and rate are set once the device is open. They are requests whose results are not
        // checked, so true means only that the device opened.
        capture_.set(cv::CAP_PROP_FRAME_WIDTH, width);
        capture_.set(cv::CAP_PROP_FRAME_HEIGHT, height);
        capture_.set(cv::CAP_PROP_FPS, fps);
        return true;
    }
    bool OpenFile(const std::string& path) override { return capture_.open(path); }
    double Fps() override { return capture_.get(cv::CAP_PROP_FPS); }
    // False when no frame could be read, as at the end of a file.
    bool Read(cv::Mat& bgr) override { return capture_.read(bgr); }
    bool Rewind() override { return capture_.set(cv::CAP_PROP_POS_FRAMES, 0); }
    bool IsOpened() const override { return capture_.isOpened(); }
    void Release() override { capture_.release(); }

private:
    cv::VideoCapture capture_;
};

} // namespace
} // namespace vel

// C linkage keeps the name unmangled, so it matches kMakeVideoReaderSymbol. The caller owns the
// returned reader.
extern "C" vel::VideoReader* vel_MakeVideoReader() { return new vel::OpenCvVideoReader(); }
