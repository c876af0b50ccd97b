#pragma once
// The avatar screen: back to the main menu, turning the avatar, sharing a picture of it, and the
// pilot's name and wing badge.
#include <array>
#include <string>

#include "platform/core/Entity.h"
#include "platform/core/Routine.h"
#include "platform/render/Camera.h"
#include "platform/render/ScreenCapture.h"

namespace vel {

class Button;
class Image;
class Player;
class RectTransform;
class Text;
class TextMesh;
class UIManager;
struct ShareResult;

class UI_AvatarScreen : public Component {
    VEL_OBJECT(UI_AvatarScreen, Component)
public:
    Ref<Button> backButton;
    Ref<UIManager> uiMgr; // found before the first frame

    void Awake() override;
    void Start() override;
    // "MainMenu": not a mission scene, single mode, fade in 1 s, out 0.5 s, loading screen.
    void OnBackButtonClick();
};

class AvatarRotate : public Component {
    VEL_OBJECT(AvatarRotate, Component)
public:
    float yawInput = 0.f, pitchInput = 0.f;
    float yawSensitivity = 0.5f;   // degrees per unit of input per frame
    float maxYaw = 30.f;           // degrees either side
    float pitchSensitivity = 0.5f; // degrees per unit of input per frame
    float maxPitch = 15.f;         // degrees either side
    float yaw2apply = 0.f, pitch2apply = 0.f;
    int playerID = 0;
    Player* player = nullptr; // the input player `playerID`, looked up before the first frame

    void Start() override;
    void Update() override;
};

class AvatarPicSharing : public Component {
    VEL_OBJECT(AvatarPicSharing, Component)
public:
    static constexpr const char* kShareText = "Korvan - Veltrane";

    Ref<Button> shareTab;
    Ref<RectTransform> sharePanel, facePanel, topPanel, rightPanel;
    Ref<Button> faceChangeTab;
    Ref<Image> spinner;
    Ref<Text> sharingMessage;
    // Turned off, with the hint saying so, when the face change's module is not there.
    Ref<Button> faceChangeButton;
    Ref<Text> faceHint;
    static constexpr const char* kFaceChangeUnavailable = "The face change is unavailable on this computer.";
    std::string shareLink = "https://veltrane.example/"; // the game's share link (editor)
    std::array<Vec3, 4> topPanelCorners{}, rightPanelCorners{};
    RectInt rectToCapture;
    Picture avatarPhoto;

    void Awake() override;
    void Start() override;
    void OnShareTabClicked();
    Routine CaptureAndShare();
    bool sharing() const { return sharing_; }

private:
    void OnShareAnswer(const ShareResult& result);
    bool sharing_ = false;
};

class PilotNameWingRank : public Component {
    VEL_OBJECT(PilotNameWingRank, Component)
public:
    std::string wingKey;
    int wingValue = 0;
    std::string pilotNameKey;
    Ref<Entity> wing;
    Ref<TextMesh> pilotName;

    void Start() override { Init(); }
    void Init();
};

} // namespace vel
