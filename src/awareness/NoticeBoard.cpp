#include "awareness/NoticeBoard.h"

#include "platform/audio/AudioManager.h"
#include "platform/core/Reflect.h"
#include "platform/ui/Graphics.h"

namespace vel {

void SubNoticeFlasher::Start() {
    tmp = GetComponent<Text>();
    if (tmp) tmp->SetText("");
}

void SubNoticeFlasher::Update() {
    if (tmp && !flashText.empty() && !isFlashOn) StartRoutine(Flash());
}

Routine SubNoticeFlasher::Flash() {
    isFlashOn = true;
    if (tmp) tmp->SetText(flashText);
    co_await Seconds(flashOn);
    if (tmp) tmp->SetText("");
    if (!warningTone.empty()) AudioManager::Play2D(warningTone);
    co_await Seconds(flashOff);
    isFlashOn = false;
}

VEL_REGISTER(SubNoticeFlasher) {
    VEL_FIELD(flashText);
    VEL_FIELD(flashOn);
    VEL_FIELD(isFlashOn);
    VEL_FIELD(flashOff);
    VEL_FIELD(warningTone);
}

} // namespace vel
