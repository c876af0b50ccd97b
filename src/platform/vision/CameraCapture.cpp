// Camera and video capture: pictures through the image operations, cameras and video files
// through the video module (VideoReader.h), opened on the first one.
#include "platform/vision/CameraCapture.h"

#include <opencv2/core/utils/logger.hpp>
#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <charconv>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <thread>

#include "platform/core/SharedModule.h"
#include "platform/vision/ImageOps.h"
#include "platform/vision/MatImpl.h"
#include "platform/vision/VideoReader.h"

namespace vel {

// State shared by the caller and the reading thread. The mutex guards newest and fresh; kind,
// capture and fps need no lock because Open sets them before the thread starts and Close changes
// them after it has ended.
struct CameraCapture::Impl {
    enum class Kind { None, Device, Picture, Video };
    Kind kind = Kind::None;
    std::string description;
    std::unique_ptr<VideoReader> capture;
    Mat still;
    bool stillDelivered = false;
    std::thread reader;
    std::mutex mutex;
    std::condition_variable wake;
    std::atomic<bool> stop{false};
    cv::Mat newest; // RGBA, guarded by mutex
    bool fresh = false;
    int width = 0, height = 0;
    double fps = 30;

    // The video module's reader, made on the first camera or video.
    bool LoadReader(std::string* why) {
        // A reader once made is kept across Close, which just releases its device or file, so
        // opening another source does not load the module again.
        if (capture) return true;
        auto make = reinterpret_cast<MakeVideoReaderFn>(OpenSharedModuleSymbol(
            reinterpret_cast<const void*>(&CameraCapture::IsPictureFile), kVideoReaderModule, kMakeVideoReaderSymbol, why));
        // The loader's reason is read back and extended, so why must not be null here.
        if (!make) {
            *why = "cameras and videos cannot be read: " + *why;
            return false;
        }
        capture.reset(make());
        return true;
    }

    void ReadLoop() {
        using Clock = std::chrono::steady_clock;
        // Decoding and conversion use these local pictures outside the lock, so Read waits at most
        // for the copy into newest.
        cv::Mat bgr, rgba;
        auto next = Clock::now();
        while (!stop) {
            if (!capture->Read(bgr) || bgr.empty()) {
                // At the end of a video the file is rewound and read on without a pause.
                if (kind == Kind::Video && capture->Rewind()) continue;
                std::unique_lock lock(mutex);
                // Waits 100 ms before the next try, so that a source giving nothing does not keep
                // a core busy; the predicate ends the wait once stop is set.
                wake.wait_for(lock, std::chrono::milliseconds(100), [&] { return stop.load(); });
                continue;
            }
            cv::cvtColor(bgr, rgba, bgr.channels() == 1 ? cv::COLOR_GRAY2RGBA : cv::COLOR_BGR2RGBA);
            {
                std::lock_guard lock(mutex);
                rgba.copyTo(newest);
                fresh = true;
            }
            if (kind == Kind::Video) {
                // A camera paces itself; a file is played at its own frame rate.
                next += std::chrono::microseconds(static_cast<long long>(1e6 / std::max(1.0, fps)));
                // Waiting for a point in time takes the decoding time off the pause: at 25 fps
                // next moves on by 40000 microseconds per frame. Rates below 1 count as 1.
                std::unique_lock lock(mutex);
                wake.wait_until(lock, next, [&] { return stop.load(); });
            }
        }
    }
};

CameraCapture::CameraCapture() : impl_(std::make_unique<Impl>()) {}
// The thread has to be joined first, since destroying a joinable std::thread ends the program.
CameraCapture::~CameraCapture() { Close(); }

// Goes by the extension alone, in any case: "Face.PNG" is a picture, whatever it contains. The
// unsigned char matters because std::tolower is undefined for negative values.
bool CameraCapture::IsPictureFile(const std::string& path) {
    std::string ext = std::filesystem::path(path).extension().string();
    std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return std::tolower(c); });
    return ext == ".png" || ext == ".jpg" || ext == ".jpeg" || ext == ".bmp" || ext == ".tga";
}

bool CameraCapture::Open(const CameraCaptureSettings& s, std::string* error) {
    // Ends the former thread before its fields are written again, so Open may be called on an open
    // capture.
    Close();
    auto fail = [&](const std::string& why) {
        if (error) *error = why;
        impl_->kind = Impl::Kind::None;
        return false;
    };
    // OpenCV reports a missing camera on the console itself; the caller reports it once.
    cv::utils::logging::setLogLevel(cv::utils::logging::LOG_LEVEL_SILENT);
    const std::string& src = s.source;
    // Digits alone mean a device, so a file named "42" is taken as camera 42; all_of would also
    // accept an empty string.
    bool isDevice = src.empty() || std::all_of(src.begin(), src.end(), [](unsigned char c) { return std::isdigit(c); });
    if (!isDevice && IsPictureFile(src)) {
        std::string err;
        if (!ImageOps::LoadImageFile(src, impl_->still, &err)) return fail(err);
        impl_->kind = Impl::Kind::Picture;
        impl_->width = impl_->still.cols();
        impl_->height = impl_->still.rows();
        impl_->stillDelivered = false;
        impl_->description = "picture " + src;
        return true;
    }
    if (isDevice) {
        int index = 0;
        if (!src.empty()) {
            // Digits that do not fit an int, such as 99999999999, are refused here instead of
            // wrapping to another index.
            auto [end, ec] = std::from_chars(src.data(), src.data() + src.size(), index);
            if (ec != std::errc() || end != src.data() + src.size()) return fail("no camera device " + src);
        }
        impl_->description = "camera " + std::to_string(index);
        if (std::string why; !impl_->LoadReader(&why)) return fail(why);
        if (!impl_->capture->OpenDevice(index, s.width, s.height, s.fps))
            return fail("no camera could be opened (device " + std::to_string(index) + ")");
        impl_->kind = Impl::Kind::Device;
    } else {
        std::error_code ec;
        if (!std::filesystem::is_regular_file(src, ec)) return fail("no video file at " + src);
        impl_->description = "video " + src;
        if (std::string why; !impl_->LoadReader(&why)) return fail(why);
        if (!impl_->capture->OpenFile(src)) return fail("the video " + src + " cannot be played");
        impl_->kind = Impl::Kind::Video;
        double fps = impl_->capture->Fps();
        // The settings' rate stands in when the file reports none.
        impl_->fps = fps > 0 ? fps : s.fps;
    }
    // The first frame tells the size.
    cv::Mat first;
    // Read on the caller's thread before the loop starts, so a source that opens but gives nothing
    // still fails in Open, and the first Read finds a frame waiting.
    if (!impl_->capture->Read(first) || first.empty()) {
        impl_->capture->Release();
        return fail(impl_->description + " gives no pictures");
    }
    impl_->width = first.cols;
    impl_->height = first.rows;
    cv::cvtColor(first, impl_->newest, first.channels() == 1 ? cv::COLOR_GRAY2RGBA : cv::COLOR_BGR2RGBA);
    impl_->fresh = true;
    impl_->stop = false;
    // The thread holds the Impl pointer, which stays valid because Close joins it before Impl is
    // destroyed.
    impl_->reader = std::thread([impl = impl_.get()] { impl->ReadLoop(); });
    return true;
}

bool CameraCapture::isOpened() const { return impl_->kind != Impl::Kind::None; }

bool CameraCapture::Read(Mat& frame) {
    switch (impl_->kind) {
    case Impl::Kind::None: return false;
    case Impl::Kind::Picture:
        // A picture is handed out once for each Open; later calls return false as if no new frame
        // had come.
        if (impl_->stillDelivered) return false;
        impl_->still.CopyTo(frame);
        impl_->stillDelivered = true;
        return true;
    default: {
        std::lock_guard lock(impl_->mutex);
        if (!impl_->fresh) return false;
        // A frame of the right size and type is written in place, so a caller passing the same Mat
        // again saves the allocation.
        if (frame.empty() || frame.cols() != impl_->newest.cols || frame.rows() != impl_->newest.rows ||
            frame.type() != MatType::Rgba8)
            frame = Mat(impl_->newest.rows, impl_->newest.cols, MatType::Rgba8);
        impl_->newest.copyTo(frame.impl().m);
        impl_->fresh = false;
        return true;
    }
    }
}

int CameraCapture::width() const { return impl_->width; }
int CameraCapture::height() const { return impl_->height; }
std::string CameraCapture::description() const { return impl_->description; }

// The order matters: the loop uses capture, so it must have ended before the release. Calling this
// twice does no more, and width, height and description keep their last values.
void CameraCapture::Close() {
    impl_->stop = true;
    impl_->wake.notify_all();
    if (impl_->reader.joinable()) impl_->reader.join();
    if (impl_->capture && impl_->capture->IsOpened()) impl_->capture->Release();
    impl_->kind = Impl::Kind::None;
    impl_->fresh = false;
    impl_->still.Release();
}

} // namespace vel
