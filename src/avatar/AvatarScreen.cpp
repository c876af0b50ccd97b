/*
 * Runs the avatar screen: going back to the main menu, turning an entity by player input, sharing
 * a picture of the screen, and showing the pilot's name and wings from the preferences. The
 * components don't call each other. Sharing takes the longest path: a click starts a routine that
 * waits for the frame's end, reads the screen and hands the picture to the share sheet, and
 * success and failure both come back through OnShareAnswer. The button and share callbacks hold a
 * Ref and test it, so one that fires after its component has gone does nothing.
 */
#include "avatar/AvatarScreen.h"

#include "avatar/FaceModule.h"
#include "missions/SceneNames.h"
#include "missions/UIManager.h"
#include "platform/core/Engine.h"
#include "platform/core/Log.h"
#include "platform/core/Reflect.h"
#include "platform/input/Input.h"
#include "platform/online/OnlineServices.h"
#include "platform/prefs/Prefs.h"
#include "platform/render/Effects.h"
#include "platform/render/Renderer.h"
#include "platform/share/ShareSheet.h"
#include "platform/ui/Controls.h"
#include "platform/ui/Graphics.h"
#include "platform/ui/RectTransform.h"

namespace vel {

namespace {
Renderer* CurrentRenderer() {
    Engine* e = Engine::Current();
    return e ? e->FindModule<Renderer>() : nullptr;
}
} // namespace

// ---------------------------------------------------------------- UI_AvatarScreen

void UI_AvatarScreen::Awake() {
    if (!backButton) return;
    Ref<UI_AvatarScreen> self(this);
    backButton->onClick.AddListener([self] {
        if (self) self->OnBackButtonClick();
    });
}

void UI_AvatarScreen::Start() { uiMgr = FindObjectOfType<UIManager>(); }

void UI_AvatarScreen::OnBackButtonClick() {
    // Looked up once in Start, so it stays null in a scene without a UIManager; the click is then
    // logged and the screen stays.
    if (!uiMgr) {
        Log::Error("UIManager not found", &entity());
        return;
    }
    uiMgr->LoadScene(SceneNames::MainMenu, false, LoadSceneMode::Single, 1.f, 0.5f, true, false);
}

// ---------------------------------------------------------------- AvatarRotate

void AvatarRotate::Start() { player = Input::GetPlayer(playerID); }

// Adds input to running angles and sets the rotation from them outright, so roll stays 0 and the
// entity's earlier rotation is replaced. Clamping the running angle itself lets it turn back at
// once: with maxYaw 45, 44 plus a step of 3 stops at 45, and a step of -3 then gives 42.
void AvatarRotate::Update() {
    yawInput = player ? player->GetAxis("Yaw") : 0.f;
    pitchInput = player ? player->GetAxis("Pitch") : 0.f;
    yaw2apply = Mathf::Clamp(yaw2apply + yawInput * yawSensitivity, -maxYaw, maxYaw);
    pitch2apply = Mathf::Clamp(pitch2apply + pitchInput * pitchSensitivity, -maxPitch, maxPitch);
    transform().SetRotation(Quaternion::Euler(pitch2apply, yaw2apply, 0.f));
}

// ---------------------------------------------------------------- AvatarPicSharing

void AvatarPicSharing::Awake() {
    if (shareTab) {
        Ref<AvatarPicSharing> self(this);
        shareTab->onClick.AddListener([self] {
            if (self) self->OnShareTabClicked();
        });
    }
    topPanelCorners = {};
    rightPanelCorners = {};
    Analytics::CustomEvent("AvatarSceneLoaded");
}

void AvatarPicSharing::Start() {
    if (topPanel) topPanelCorners = topPanel->GetWorldCorners();
    if (rightPanel) rightPanelCorners = rightPanel->GetWorldCorners();
    // Left of the right panel and below the top panel, from the screen's lower left corner.
    rectToCapture = {0, 0, static_cast<int>(rightPanelCorners[0].x), static_cast<int>(topPanelCorners[0].y)};
    // The scene's face change came with the face module; without it (logged when it failed to
    // load) the rest of the screen works and the face page says so.
    if (!FaceChangeControl::Find()) {
        if (faceChangeButton) faceChangeButton->SetInteractable(false);
        if (faceHint) faceHint->SetText(kFaceChangeUnavailable);
    }
}

void AvatarPicSharing::OnShareTabClicked() {
    if (sharing_) return; // one share at a time
    StartRoutine(CaptureAndShare());
}

// sharing_ blocks further clicks until OnShareAnswer clears it, so each way out of this routine
// has to lead there, or the share tab would stop responding.
Routine AvatarPicSharing::CaptureAndShare() {
    sharing_ = true;
    Analytics::CustomEvent("AvatarPicShared");
    if (spinner) spinner->entity().SetActive(true);
    if (sharingMessage) sharingMessage->SetText("Capturing pic for sharing...");
    avatarPhoto = Picture{};
    avatarPhoto.width = rectToCapture.width;
    avatarPhoto.height = rectToCapture.height;
    // The capture reads what has been drawn, so it waits until the frame is complete.
    co_await EndOfFrame();

    Renderer* renderer = CurrentRenderer();
    Picture shot;
    std::string captureError;
    // An empty area is ruled out first, so CaptureRect is only called with a positive size and an
    // existing renderer.
    if (rectToCapture.width <= 0 || rectToCapture.height <= 0) captureError = "there is no avatar area to capture";
    else if (!renderer || !ScreenCapture::CaptureRect(*renderer, rectToCapture, shot))
        captureError = "the screen cannot be read (" + (renderer ? renderer->description() : std::string("no renderer")) + ")";
    if (!captureError.empty()) {
        ShareResult failed;
        failed.error = captureError;
        OnShareAnswer(failed);
        co_return;
    }
    avatarPhoto = std::move(shot);

    ShareSheet* sheet = ShareSheet::Current();
    if (!sheet) {
        ShareResult failed;
        failed.error = "there is no share sheet on this device";
        OnShareAnswer(failed);
        co_return;
    }
    ShareRequest request;
    request.text = kShareText;
    request.link = shareLink;
    // Copied, so avatarPhoto still holds the picture after the request is moved into the sheet.
    request.picture = avatarPhoto;
    request.subject = "avatar";
    Ref<AvatarPicSharing> self(this);
    // The routine can end before the sheet answers; the screen counts as sharing until the
    // callback arrives.
    sheet->Share(std::move(request), [self](const ShareResult& r) {
        if (self) self->OnShareAnswer(r);
    });
}

void AvatarPicSharing::OnShareAnswer(const ShareResult& r) {
    sharing_ = false;
    if (spinner) spinner->entity().SetActive(false);
    if (r.started) {
        Log::Info("Sharing started " + r.savedPath, &entity());
        if (sharingMessage) sharingMessage->SetText("Share process started...");
    } else {
        Log::Warning("Failed to share: " + r.error, &entity());
        if (sharingMessage) sharingMessage->SetText("Sharing error: " + r.error);
    }
}

// ---------------------------------------------------------------- PilotNameWingRank

void PilotNameWingRank::Init() {
    // A missing key or unset target leaves the scene's own setting alone. With wingValue 3, a
    // stored 3 or 5 shows the wing and 2 hides it.
    if (!wingKey.empty() && PlayerPrefs::HasKey(wingKey) && wing)
        wing->SetActive(PlayerPrefs::GetInt(wingKey) >= wingValue);
    if (!pilotNameKey.empty() && PlayerPrefs::HasKey(pilotNameKey) && pilotName)
        pilotName->text = PlayerPrefs::GetString(pilotNameKey);
}

VEL_REGISTER(UI_AvatarScreen) {
    VEL_FIELD(backButton);
    t.Operation("OnBackButtonClick", &UI_AvatarScreen::OnBackButtonClick);
}

// Update overwrites yawInput and pitchInput each time, while yaw2apply and pitch2apply carry over,
// so values given to those two beforehand act as starting angles.
VEL_REGISTER(AvatarRotate) {
    VEL_FIELD(yawInput);
    VEL_FIELD(pitchInput);
    VEL_FIELD(yawSensitivity);
    VEL_FIELD(maxYaw);
    VEL_FIELD(pitchSensitivity);
    VEL_FIELD(maxPitch);
    VEL_FIELD(yaw2apply);
    VEL_FIELD(pitch2apply);
    VEL_FIELD(playerID);
}

VEL_REGISTER(AvatarPicSharing) {
    VEL_FIELD(shareTab);
    VEL_FIELD(sharePanel);
    VEL_FIELD(facePanel);
    VEL_FIELD(topPanel);
    VEL_FIELD(rightPanel);
    VEL_FIELD(faceChangeTab);
    VEL_FIELD(spinner);
    VEL_FIELD(sharingMessage);
    VEL_FIELD(faceChangeButton);
    VEL_FIELD(faceHint);
    VEL_FIELD(shareLink);
    t.Operation("OnShareTabClicked", &AvatarPicSharing::OnShareTabClicked);
}

VEL_REGISTER(PilotNameWingRank) {
    VEL_FIELD(wingKey);
    VEL_FIELD(wingValue);
    VEL_FIELD(pilotNameKey);
    VEL_FIELD(wing);
    VEL_FIELD(pilotName);
    t.Operation("Init", &PilotNameWingRank::Init);
}


} // namespace vel
