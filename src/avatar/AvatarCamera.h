#pragma once
// The avatar screen's camera, which draws the pilot's bust only when something changed.
#include <cstdint>

#include "platform/core/Entity.h"
#include "platform/math/Math.h"

namespace vel {

class Camera;

// Draws the avatar camera once at start, whenever the avatar has moved (or its look changed),
// and once when the sharing tab is clicked; it never draws on its own.
class AvatarCameraRender : public Component {
    VEL_OBJECT(AvatarCameraRender, Component)
public:
    Ref<Transform> avatar;

    void Awake() override;
    void Start() override;
    void LateUpdate() override;
    // The avatar's position or rotation differs from last frame's; false without an avatar.
    bool HasAvatarMoved();
    // A texture, colour, visibility or text of the avatar's parts differs from last frame's.
    bool HasAvatarChanged();
    void OnClickOnSharingTab();
    int rendersRequested() const { return renders_; }

private:
    void RenderOnce();
    uint64_t LookSignature() const;
    Ref<Camera> camera_;
    Vec3 lastPosition_{0.f};
    Quat lastRotation_{1.f, 0.f, 0.f, 0.f};
    uint64_t lastLook_ = 0;
    int renders_ = 0;
};

} // namespace vel
