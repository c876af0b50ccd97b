/*
 * Shows the live camera picture on a UI image or mesh, and pastes the face found in one texture
 * onto the face in another. The camera part waits for its helper to report a first frame, then
 * copies new frames into a texture of the same size. The face part loads a landmark model on the
 * vision worker, and from then on a press copies both textures into a job, the worker finds the
 * faces and blends them, and a completion callback puts the result on the target's renderer.
 * Worker steps touch the job and the shared detector, not the component, whose flags and cached
 * face change in the callbacks.
 */
#include "avatar/FaceCapture.h"

#include <filesystem>

#include "avatar/FaceChanger.h"
#include "platform/core/Engine.h"
#include "platform/core/Log.h"
#include "platform/core/Reflect.h"
#include "platform/online/OnlineServices.h"
#include "platform/render/Camera.h"
#include "platform/render/Codecs.h"
#include "platform/render/Components.h"
#include "platform/render/Effects.h"
#include "platform/ui/Controls.h"
#include "platform/ui/Graphics.h"
#include "platform/vision/ImageOps.h"
#include "platform/vision/VisionWorker.h"
#include "platform/vision/WebCamTextureToMatHelper.h"

VEL_ENUM(vel::WebcamTexMat::MatType, {{"mesh", 0}, {"rawImage", 1}})
VEL_ENUM(vel::Soure2TargetFaceChange::MatType, {{"mesh", 0}, {"rawImage", 1}})

namespace vel {

// ---------------------------------------------------------------- WebcamTexMat

void WebcamTexMat::Start() {
    webCamTextureToMatHelper = GetComponent<WebCamTextureToMatHelper>();
    if (!webCamTextureToMatHelper) {
        Log::Error("WebcamTexMat needs a WebCamTextureToMatHelper on its entity", &entity());
        return;
    }
    Ref<WebcamTexMat> self(this);
    // Subscribing comes before Initialize, so the event is caught even if it is raised during that
    // call. The handler tests self because the component may be gone by the time it runs.
    webCamTextureToMatHelper->onInitialized.SubscribeOwned(this, [self] {
        if (self) self->OnWebCamTextureToMatHelperInitialized();
    });
    webCamTextureToMatHelper->Initialize();
}

// Builds a texture of the frame's size and hands it to the raw image or the mesh material. It runs
// on the helper's event and again from Update when the frame size changes. An empty frame leaves
// everything as it was, so before the first success isInitialized stays false and Update does
// nothing.
void WebcamTexMat::OnWebCamTextureToMatHelperInitialized() {
    Log::Info("OnWebCamTextureToMatHelperInitialized", &entity());
    if (!webCamTextureToMatHelper) return;
    webCamTextureMat = webCamTextureToMatHelper->GetMat();
    if (webCamTextureMat.empty()) return;
    texture = std::make_shared<Texture>(webCamTextureMat.cols(), webCamTextureMat.rows());
    texture->name = "WebcamTexture";
    (void)ImageOps::MatToTexture(webCamTextureMat, *texture);
    if (matType == MatType::rawImage) {
        // A UI image keeps its layout size: scaling it by the picture's pixels would cover the screen.
        if (auto* raw = GetComponent<RawImage>()) {
            raw->texture = texture;
            raw->SetEnabled(true);
        }
    } else {
        // One local unit per pixel: a 640 by 480 frame gives the mesh a scale of (640, 480, 1),
        // which keeps the picture's proportions.
        transform().SetLocalScale(Vec3(static_cast<float>(webCamTextureMat.cols()),
                                       static_cast<float>(webCamTextureMat.rows()), 1.f));
        if (auto* r = GetComponent<RendererComponent>()) r->material.texture = texture;
    }
    isInitialized = true;
}

void WebcamTexMat::Update() {
    // isInitialized is set after the texture is made, so the size comparison below can use the
    // texture without a null test. Frames that brought nothing new are skipped to save the copy.
    if (!isInitialized || !webCamTextureToMatHelper || !webCamTextureToMatHelper->DidUpdateThisFrame()) return;
    webCamTextureMat = webCamTextureToMatHelper->GetMat();
    if (webCamTextureMat.cols() != texture->width() || webCamTextureMat.rows() != texture->height()) {
        OnWebCamTextureToMatHelperInitialized(); // a source that changed size gets a texture of the new size
        return;
    }
    (void)ImageOps::MatToTexture(webCamTextureMat, *texture);
}

// ---------------------------------------------------------------- Soure2TargetFaceChange

namespace {
// Null covers both a missing entity and an entity without a renderer, so callers need a single
// test.
RendererComponent* RendererOf(const Ref<Entity>& e) { return IsNone(e.Get()) ? nullptr : e->GetComponent<RendererComponent>(); }
} // namespace

void Soure2TargetFaceChange::Start() {
    std::string root = Engine::Current() ? Engine::Current()->contentRoot() : std::string("content");
    sp_human_face_68_dat_filepath = (std::filesystem::path(root) / "models" / kModelFile).string();
    // Kept before any change is applied, because RevertOriginal has no other way back to the first
    // face.
    if (auto* r = RendererOf(target)) originaltexture = r->material.texture;
    faceLandmarkDetector = std::make_shared<FaceLandmarkDetector>();
    // The button stays off until the model has loaded. If the file is missing or fails to load,
    // nothing turns it on again.
    SetButtonAvailable(false);
    std::error_code ec;
    // The error_code form does not throw. A path that cannot be checked counts as missing and
    // turns the feature off.
    if (!std::filesystem::exists(sp_human_face_68_dat_filepath, ec)) {
        modelFailed_ = true;
        Log::Error(std::string("Face change is off: the landmark model ") + kModelFile + " is missing from " +
                       std::filesystem::path(sp_human_face_68_dat_filepath).parent_path().string() +
                       " (scripts/setup installs it and the build links it there)",
                   &entity());
        return;
    }
    // About half a second for the model: read off the main thread.
    auto detector = faceLandmarkDetector;
    auto path = sp_human_face_68_dat_filepath;
    // The worker step writes error and ok, and the completion step reads them after Start has
    // returned, so both lambdas share ownership of them.
    auto error = std::make_shared<std::string>();
    auto ok = std::make_shared<bool>(false);
    Ref<Soure2TargetFaceChange> self(this);
    VisionWorker::Post([detector, path, error, ok] { *ok = detector->LoadModel(path, error.get()); },
                       [self, error, ok] {
                           if (!self) return;
                           if (!*ok) {
                               self->modelFailed_ = true;
                               Log::Error("Face change is off: " + *error, &self->entity());
                               return;
                           }
                           self->modelReady_ = true;
                           self->SetButtonAvailable(true);
                           // With the model ready, the avatar's face is searched at once, so the
                           // first press may already find it in targetFace_.
                           if (auto* r = RendererOf(self->target); r && r->material.texture) {
                               Mat image;
                               ImageOps::TextureToMat(*r->material.texture, image);
                               self->FindTargetFaceAhead(r->material.texture, std::move(image));
                           }
                       });
}

void Soure2TargetFaceChange::OnDestroy() {
    // A change still running keeps its own share of the detector; the component's share goes.
    faceLandmarkDetector.reset();
}

// Searches the image on the worker and stores the outcome in targetFace_ together with the texture
// and version it belongs to. The image must hold that texture's current pixels. A search that
// finds no face is stored too, which spares the next press from repeating it.
void Soure2TargetFaceChange::FindTargetFaceAhead(const std::shared_ptr<Texture>& texture, Mat image) {
    struct Search {
        std::shared_ptr<FaceLandmarkDetector> detector;
        Mat image;
        bool found = false;
        FaceRectLandmarks face;
    };
    auto search = std::make_shared<Search>();
    search->detector = faceLandmarkDetector;
    search->image = std::move(image);
    // A weak pointer lets the cached entry refer to the texture without keeping a replaced one
    // alive.
    std::weak_ptr<Texture> weak = texture;
    // Read now rather than in the callback: if the texture changes during the search, the stored
    // version no longer matches and the result is not used.
    uint32_t version = texture->version();
    Ref<Soure2TargetFaceChange> self(this);
    VisionWorker::Post([search] { search->found = FindFirstFace(*search->detector, search->image, search->face); },
                       [self, search, weak, version] {
                           if (!self) return;
                           self->targetFace_ = {weak, version, search->found, std::move(search->face)};
                       });
}

// The cached face counts for the same texture object at the same version. A face found at version
// 3 is ignored once the texture reports 4, and a texture that has been freed locks to null and
// cannot match.
bool Soure2TargetFaceChange::TargetFaceKnown(const std::shared_ptr<Texture>& texture) const {
    return texture && targetFace_.texture.lock() == texture && targetFace_.version == texture->version();
}

void Soure2TargetFaceChange::SetButtonAvailable(bool on) {
    if (faceChangeButton) faceChangeButton->SetInteractable(on);
}

// Reads both textures afresh, copies their pixels into a job and posts it. The analytics event
// goes out first, so presses that end in one of the early returns are counted as well.
void Soure2TargetFaceChange::DoFaceChange() {
    Analytics::CustomEvent("AvatarFaceCustomized");
    if (IsNone(target.Get()) || IsNone(source.Get())) return;
    RendererComponent* targetRenderer = RendererOf(target);
    targetTexture = targetRenderer ? targetRenderer->material.texture : nullptr;
    if (sourceType == MatType::rawImage) {
        auto* raw = source->GetComponent<RawImage>();
        sourceTexture = raw ? raw->texture : nullptr;
    } else {
        auto* r = RendererOf(source);
        sourceTexture = r ? r->material.texture : nullptr;
    }
    if (!targetTexture || !sourceTexture) return;
    if (!modelReady_) {
        Log::Warning(modelFailed_ ? "Face change is off: no landmark model" : "The landmark model is still loading",
                     &entity());
        return;
    }
    if (running_) return; // one change at a time; the press that came during it is dropped

    // Holds what the worker needs, including copies of the drawing flags, so the component may
    // change or be destroyed while the job runs. The lambdas share the job and it is freed with
    // the last of them.
    struct Job {
        std::shared_ptr<FaceLandmarkDetector> detector;
        Mat target, source;
        bool drawSquare = true, drawLandmarks = true;
        bool targetKnown = false, targetFound = false;
        FaceRectLandmarks targetFace;
        bool changed = false;
        std::vector<std::string> errors;
    };
    auto job = std::make_shared<Job>();
    job->detector = faceLandmarkDetector;
    // A cached "not found" is passed on as known too; the worker then stops at once without
    // searching either picture.
    if (TargetFaceKnown(targetTexture)) {
        job->targetKnown = true;
        job->targetFound = targetFace_.found;
        job->targetFace = targetFace_.face;
    }
    job->drawSquare = drawSquare;
    job->drawLandmarks = drawLandmarks;
    ImageOps::TextureToMat(*targetTexture, job->target);
    ImageOps::TextureToMat(*sourceTexture, job->source);
    // Set before posting and cleared first thing in the callback. The worker's early returns
    // merely leave changed false, so a press that finds no face still frees the way for the next
    // one.
    running_ = true;
    Ref<Soure2TargetFaceChange> self(this);
    VisionWorker::Post(
        [job] {
            FaceRectLandmarks& targetFace = job->targetFace;
            FaceRectLandmarks sourceFace;
            if (!job->targetKnown) job->targetFound = FindFirstFace(*job->detector, job->target, targetFace);
            if (!job->targetFound) return;
            if (!FindFirstFace(*job->detector, job->source, sourceFace)) return;
            // The marks are drawn after detection, so they cannot disturb this search, and before
            // the blend, so the pasted face covers those beneath it.
            AnnotateFace(job->target, targetFace, job->drawSquare, job->drawLandmarks);
            FaceChanger changer;
            // Messages are collected on the worker and logged in the callback, where the entity
            // can be named once self has been tested.
            changer.onError = [job](const std::string& e) { job->errors.push_back(e); };
            changer.SetTargetImage(job->target);
            changer.AddFaceChangeData(job->source, sourceFace.faceLandmarks, targetFace.faceLandmarks, 1.f);
            job->changed = changer.ChangeFace();
            changer.Dispose();
            // The camera copy is no longer needed, and releasing it here keeps it from living on
            // until the callback has run.
            job->source.Release();
        },
        [self, job] {
            if (!self) return;
            self->running_ = false;
            for (const std::string& e : job->errors) Log::Error(e, &self->entity());
            if (!job->changed) return;
            // Looked up again because the target or its renderer may have gone while the worker
            // ran.
            RendererComponent* r = RendererOf(self->target);
            if (!r) return;
            // A new texture is made rather than writing into the current one, which may be
            // originaltexture and must keep its pixels for RevertOriginal.
            auto texture = std::make_shared<Texture>(job->target.cols(), job->target.rows());
            texture->name = "AvatarFaceChanged";
            if (!ImageOps::MatToTexture(job->target, *texture)) return;
            r->material.texture = texture;
            self->targetTexture = texture;
            ++self->changesApplied_;
            // The next press pastes onto this result: find its face now, while the player looks.
            self->FindTargetFaceAhead(texture, std::move(job->target));
        });
}

// Swaps the renderer's texture back and leaves targetTexture alone, since DoFaceChange reads it
// from the renderer again. A cached face found in a changed texture does not match the original,
// so the next press searches again.
void Soure2TargetFaceChange::RevertOriginal() {
    if (auto* r = RendererOf(target)) r->material.texture = originaltexture;
}

bool Soure2TargetFaceChange::FindFirstFace(const Mat& image, FaceRectLandmarks& face) {
    // A running change uses the same detector on the worker, so the answer is false until it ends.
    // False here therefore does not prove that the image has no face.
    if (!modelReady_ || !faceLandmarkDetector || running_) return false;
    return FindFirstFace(*faceLandmarkDetector, image, face);
}

// The detector works on the image last given to SetImage, so that call must precede Detect and
// DetectLandmark. With several faces, the first in the detector's order is taken, not the largest.
// On false, face is left untouched.
bool Soure2TargetFaceChange::FindFirstFace(FaceLandmarkDetector& detector, const Mat& image, FaceRectLandmarks& face) {
    if (!detector.isLoaded() || image.empty()) return false;
    detector.SetImage(image);
    std::vector<FaceRect> rects = detector.Detect();
    if (rects.empty()) return false;
    std::vector<std::vector<Vec2>> landmarks;
    for (const FaceRect& r : rects) landmarks.push_back(detector.DetectLandmark(r));
    face.faceRect = rects.front();
    face.faceLandmarks = landmarks.front();
    return true;
}

void Soure2TargetFaceChange::AnnotateFace(Mat& image, const FaceRectLandmarks& face) {
    AnnotateFace(image, face, drawSquare, drawLandmarks);
}

// Takes the flags as arguments so the worker can pass the job's copies instead of reading the
// component. The box is cut to whole pixels, so an x of 10.7 is drawn at 10.
void Soure2TargetFaceChange::AnnotateFace(Mat& image, const FaceRectLandmarks& face, bool square, bool landmarks) {
    if (square) {
        const FaceRect& r = face.faceRect;
        ImageOps::DrawRectangle(image, {static_cast<int>(r.x), static_cast<int>(r.y), static_cast<int>(r.width),
                                        static_cast<int>(r.height)},
                                Scalar(255, 0, 0, 255), 2);
    }
    if (landmarks) ImageOps::DrawFaceLandmarks(image, face.faceLandmarks, Scalar(0, 0, 255, 255), 1, true);
}

VEL_REGISTER(WebcamTexMat) {
    VEL_FIELD(matType);
    VEL_FIELD(webCamTextureToMatHelper);
    VEL_FIELD(texture);
    VEL_FIELD(isInitialized);
}

VEL_REGISTER(Soure2TargetFaceChange) {
    VEL_FIELD(target);
    VEL_FIELD(source);
    VEL_FIELD(sourceType);
    VEL_FIELD(drawSquare);
    VEL_FIELD(drawLandmarks);
    VEL_FIELD(targetTexture);
    VEL_FIELD(sourceTexture);
    VEL_FIELD(originaltexture);
    VEL_FIELD(sp_human_face_68_dat_filepath);
    VEL_FIELD(faceChangeButton);
    t.Operation("DoFaceChange", &Soure2TargetFaceChange::DoFaceChange);
    t.Operation("RevertOriginal", &Soure2TargetFaceChange::RevertOriginal);
}

} // namespace vel
