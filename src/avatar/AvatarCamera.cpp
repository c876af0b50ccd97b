/*
 * Asks the camera for a new picture only when the avatar has changed since the last frame. Start
 * draws once and records the avatar's pose and a hash of its look; LateUpdate compares both with
 * the current ones, draws on a difference and records them again.
 */
#include "avatar/AvatarCamera.h"

#include <functional>
#include <string>

#include "platform/core/Reflect.h"
#include "platform/render/Camera.h"
#include "platform/render/Color.h"
#include "platform/render/Components.h"
#include "platform/render/Effects.h"
#include "platform/render/Texture.h"

namespace vel {

void AvatarCameraRender::Awake() { camera_ = GetComponent<Camera>(); }

void AvatarCameraRender::Start() {
    RenderOnce();
    if (avatar) {
        lastPosition_ = avatar->position();
        lastRotation_ = avatar->rotation();
    }
    lastLook_ = LookSignature();
}

void AvatarCameraRender::LateUpdate() {
    // Both checks run before they are combined: HasAvatarChanged also stores the new look, and
    // skipping it after a move would cause a needless draw next frame.
    bool moved = HasAvatarMoved();
    bool changed = HasAvatarChanged();
    if (moved || changed) RenderOnce();
    if (avatar) {
        lastPosition_ = avatar->position();
        lastRotation_ = avatar->rotation();
    }
}

bool AvatarCameraRender::HasAvatarMoved() {
    if (!avatar) return false;
    return avatar->position() != lastPosition_ || avatar->rotation() != lastRotation_;
}

bool AvatarCameraRender::HasAvatarChanged() {
    uint64_t look = LookSignature();
    bool changed = look != lastLook_;
    lastLook_ = look;
    return changed;
}

uint64_t AvatarCameraRender::LookSignature() const {
    if (!avatar) return 0;
    uint64_t h = 1469598103934665603ull;
    auto mix = [&h](uint64_t v) {
        h ^= v;
        h *= 1099511628211ull;
    };
    for (RendererComponent* r : avatar->GetComponentsInChildren<RendererComponent>(true)) {
        mix(r->IsActiveAndEnabled());
        // The version is mixed in beside the address so that an update to the same texture object
        // counts as a change.
        mix(reinterpret_cast<uintptr_t>(r->material.texture.get()));
        mix(r->material.texture ? r->material.texture->version() : 0);
        const Color32 c = ToColor32(r->material.color);
        // Packs a byte per channel: opaque red becomes 0xFF0000FF.
        mix((uint64_t(c.r) << 24) | (uint64_t(c.g) << 16) | (uint64_t(c.b) << 8) | c.a);
        if (auto* text = dynamic_cast<TextMesh*>(r)) mix(std::hash<std::string>{}(text->text));
    }
    return h;
}

void AvatarCameraRender::OnClickOnSharingTab() { RenderOnce(); }

void AvatarCameraRender::RenderOnce() {
    if (!camera_) return;
    camera_->Render();
    ++renders_;
}

VEL_REGISTER(AvatarCameraRender) {
    VEL_FIELD(avatar);
    t.Operation("HasAvatarMoved", &AvatarCameraRender::HasAvatarMoved);
    t.Operation("OnClickOnSharingTab", &AvatarCameraRender::OnClickOnSharingTab);
}

} // namespace vel
