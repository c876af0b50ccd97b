#pragma once
// Face capture and face swap on the avatar screen: the live camera picture, the change that
// pastes the player's face onto the avatar's face texture, and the avatar camera that draws
// only when something changed.
#include <memory>
#include <string>
#include <vector>

#include "avatar/AvatarCamera.h"
#include "avatar/FaceModule.h"
#include "platform/core/Entity.h"
#include "platform/math/Math.h"
#include "platform/vision/FaceLandmarkDetector.h"
#include "platform/vision/Mat.h"

namespace vel {

class Button;
class Camera;
class Texture;
class WebCamTextureToMatHelper;

// Shows the camera picture on the entity's raw UI image or mesh and keeps a copy of the frame.
class WebcamTexMat : public Component {
    VEL_OBJECT(WebcamTexMat, Component)
public:
    enum class MatType { mesh = 0, rawImage = 1 };

    MatType matType = MatType::rawImage;
    Ref<WebCamTextureToMatHelper> webCamTextureToMatHelper; // found on the entity before the first frame
    std::shared_ptr<Texture> texture;
    Mat webCamTextureMat;
    bool isInitialized = false;

    void Start() override;
    void Update() override;
    void OnWebCamTextureToMatHelperInitialized();
};

class Soure2TargetFaceChange : public Component, public FaceChangeControl {
    VEL_OBJECT(Soure2TargetFaceChange, Component)
public:
    enum class MatType { mesh = 0, rawImage = 1 };
    struct FaceRectLandmarks {
        FaceRect faceRect;
        std::vector<Vec2> faceLandmarks;
    };
    static constexpr const char* kModelFile = "sp_human_face_68_for_mobile.dat";

    Ref<Entity> target; // the avatar's face mesh
    Ref<Entity> source; // the camera display
    MatType sourceType = MatType::rawImage;
    bool drawSquare = true;
    bool drawLandmarks = true;
    std::shared_ptr<Texture> targetTexture, sourceTexture;
    std::shared_ptr<Texture> originaltexture;
    std::shared_ptr<FaceLandmarkDetector> faceLandmarkDetector;
    std::string sp_human_face_68_dat_filepath;
    // Turned off while the landmark model is missing or unreadable (may be left unset).
    Ref<Button> faceChangeButton;

    void Start() override;
    void OnDestroy() override;

    // Bound to the avatar screen's button. Detection, landmarks and the change run off the main
    // thread; the new face texture is applied on the main thread when they are done.
    void DoFaceChange() override;
    void RevertOriginal();
    // On the calling thread; false when no face is found or there is no model.
    bool FindFirstFace(const Mat& image, FaceRectLandmarks& face);
    void AnnotateFace(Mat& image, const FaceRectLandmarks& face);

    // The model is read and the detector ready.
    bool faceChangeAvailable() const override { return modelReady_; }
    bool changeRunning() const { return running_; }
    // Changes applied since the scene started.
    int changesApplied() const override { return changesApplied_; }

    static bool FindFirstFace(FaceLandmarkDetector& detector, const Mat& image, FaceRectLandmarks& face);
    static void AnnotateFace(Mat& image, const FaceRectLandmarks& face, bool drawSquare, bool drawLandmarks);

private:
    // The avatar's face found ahead of the next press, for the texture it was found in: a press
    // then only has the camera picture to search.
    struct TargetFace {
        std::weak_ptr<Texture> texture;
        uint32_t version = 0;
        bool found = false;
        FaceRectLandmarks face;
    };
    void FindTargetFaceAhead(const std::shared_ptr<Texture>& texture, Mat image);
    bool TargetFaceKnown(const std::shared_ptr<Texture>& texture) const;
    void SetButtonAvailable(bool on);
    TargetFace targetFace_;
    bool modelReady_ = false;
    bool modelFailed_ = false;
    bool running_ = false;
    int changesApplied_ = 0;
};

} // namespace vel
