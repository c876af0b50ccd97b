// The cost of one face change on a 640 x 480 camera frame, on one core: face detection alone
// (the baseline) against detection, landmarks and the change, as one press of the face-change
// button does it (the avatar's face is found ahead of the press), and with the avatar's 512 x 512
// face texture searched as well (a press before that search is done).
//   bench_vision [--benchmark_filter=...]
#include <benchmark/benchmark.h>
#include <sched.h>

#include <cstdio>
#include <map>
#include <string>

#include "avatar/FaceCapture.h"
#include "avatar/FaceChanger.h"
#include "platform/render/Texture.h"
#include "platform/vision/FaceLandmarkDetector.h"
#include "platform/vision/ImageOps.h"

namespace {

using namespace vel;

struct Inputs {
    FaceLandmarkDetector detector;
    Mat avatar; // the avatar's face texture as an image
    std::map<std::string, Mat> frames; // 640 x 480 camera frames
    bool ok = false;

    Inputs() {
        std::string err;
        ok = detector.LoadModel(std::string(VELTRANE_CONTENT_DIR) + "/models/sp_human_face_68_for_mobile.dat", &err) &&
             ImageOps::LoadImageFile(std::string(VELTRANE_CONTENT_DIR) + "/textures/AvatarFace.png", avatar, &err);
        if (!ok) std::fprintf(stderr, "bench_vision: %s\n", err.c_str());
        Mat standIn;
        if (ImageOps::LoadImageFile(std::string(VELTRANE_CONTENT_DIR) + "/camera/StandInFace.png", standIn, &err))
            frames["stand-in"] = standIn;
        // A photo as a camera would frame it: fitted to 480 rows on a grey 640 x 480 frame.
        Mat photo, fitted;
        if (ImageOps::LoadImageFile(std::string(VELTRANE_EXAMPLE_FACES) + "/Tom_Cruise_avp_2014_4.jpg", photo, &err)) {
            int w = photo.cols() * 480 / photo.rows();
            ImageOps::Resize(photo, fitted, w, 480);
            Mat frame(480, 640, MatType::Rgba8, Scalar(128, 128, 128, 255));
            Mat slot = frame.View({(640 - w) / 2, 0, w, 480});
            fitted.CopyTo(slot);
            frames["photo"] = frame;
        }
    }
};

Inputs& Get() {
    static Inputs inputs;
    return inputs;
}

void OneCore() {
    cpu_set_t set;
    CPU_ZERO(&set);
    CPU_SET(sched_getcpu(), &set);
    sched_setaffinity(0, sizeof set, &set);
}

void BM_DetectorAlone(benchmark::State& state, const char* frame) {
    Inputs& in = Get();
    if (!in.ok || !in.frames.count(frame)) return state.SkipWithError("inputs missing");
    const Mat& f = in.frames[frame];
    for (auto _ : state) {
        in.detector.SetImage(f);
        benchmark::DoNotOptimize(in.detector.Detect());
    }
}

// One press: the camera frame detected and landmarked (and the avatar's face texture too when
// `searchTarget`), the change, the result ready for a texture.
void Press(benchmark::State& state, const char* frame, bool searchTarget) {
    Inputs& in = Get();
    if (!in.ok || !in.frames.count(frame)) return state.SkipWithError("inputs missing");
    const Mat& f = in.frames[frame];
    Texture result(in.avatar.cols(), in.avatar.rows());
    Soure2TargetFaceChange::FaceRectLandmarks ahead;
    if (!Soure2TargetFaceChange::FindFirstFace(in.detector, in.avatar, ahead)) return state.SkipWithError("no avatar face");
    for (auto _ : state) {
        Mat target = in.avatar.Clone();
        Soure2TargetFaceChange::FaceRectLandmarks t = ahead, s;
        if ((searchTarget && !Soure2TargetFaceChange::FindFirstFace(in.detector, target, t)) ||
            !Soure2TargetFaceChange::FindFirstFace(in.detector, f, s))
            return state.SkipWithError("no face found");
        FaceChanger changer;
        changer.SetTargetImage(target);
        changer.AddFaceChangeData(f, s.faceLandmarks, t.faceLandmarks, 1.f);
        if (!changer.ChangeFace()) return state.SkipWithError("the change failed");
        benchmark::DoNotOptimize(ImageOps::MatToTexture(target, result));
    }
}

void BM_WholeChange(benchmark::State& state, const char* frame) { Press(state, frame, false); }
void BM_WholeChangeAvatarSearched(benchmark::State& state, const char* frame) { Press(state, frame, true); }

// The change alone, landmarks known.
void BM_ChangeOnly(benchmark::State& state, const char* frame) {
    Inputs& in = Get();
    if (!in.ok || !in.frames.count(frame)) return state.SkipWithError("inputs missing");
    const Mat& f = in.frames[frame];
    Soure2TargetFaceChange::FaceRectLandmarks t, s;
    if (!Soure2TargetFaceChange::FindFirstFace(in.detector, in.avatar, t) ||
        !Soure2TargetFaceChange::FindFirstFace(in.detector, f, s))
        return state.SkipWithError("no face found");
    FaceChanger changer;
    for (auto _ : state) {
        Mat target = in.avatar.Clone();
        changer.SetTargetImage(target);
        changer.AddFaceChangeData(f, s.faceLandmarks, t.faceLandmarks, 1.f);
        benchmark::DoNotOptimize(changer.ChangeFace());
    }
}

BENCHMARK_CAPTURE(BM_DetectorAlone, standIn, "stand-in")->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK_CAPTURE(BM_WholeChange, standIn, "stand-in")->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK_CAPTURE(BM_WholeChangeAvatarSearched, standIn, "stand-in")->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK_CAPTURE(BM_ChangeOnly, standIn, "stand-in")->Unit(benchmark::kMillisecond)->MinTime(0.5);
BENCHMARK_CAPTURE(BM_DetectorAlone, photo, "photo")->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK_CAPTURE(BM_WholeChange, photo, "photo")->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK_CAPTURE(BM_WholeChangeAvatarSearched, photo, "photo")->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK_CAPTURE(BM_ChangeOnly, photo, "photo")->Unit(benchmark::kMillisecond)->MinTime(0.5);

// Prints each whole change against the detector alone on the same frame, and the 50 ms goal.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& r : runs) {
            if (r.error_occurred) continue;
            std::string name = r.benchmark_name();
            double ms = r.GetAdjustedRealTime(); // in the run's unit, milliseconds
            auto slash = name.find('/');
            std::string kind = name.substr(0, slash), frame = name.substr(slash + 1);
            frame = frame.substr(0, frame.find('/'));
            if (kind == "BM_DetectorAlone") detector_[frame] = ms;
            if (kind == "BM_WholeChange") whole_[frame] = ms;
            if (kind == "BM_WholeChangeAvatarSearched") searched_[frame] = ms;
        }
    }
    void Finalize() override {
        ConsoleReporter::Finalize();
        for (auto& [frame, ms] : whole_) {
            double base = detector_.count(frame) ? detector_[frame] : 0;
            std::printf("%-9s whole change %6.1f ms = %.2f x the detector alone (%.1f ms); goal 50 ms: %s\n",
                        frame.c_str(), ms, base > 0 ? ms / base : 0.0, base, ms <= 50 ? "met" : "missed");
            if (searched_.count(frame))
                std::printf("%-9s with the avatar's face searched too: %6.1f ms = %.2f x\n", frame.c_str(),
                            searched_[frame], base > 0 ? searched_[frame] / base : 0.0);
        }
    }

private:
    std::map<std::string, double> detector_, whole_, searched_;
};

} // namespace

int main(int argc, char** argv) {
    OneCore();
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
