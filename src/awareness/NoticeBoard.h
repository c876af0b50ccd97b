#pragma once
// Presenters of the notice board's channels.
#include "platform/core/Entity.h"
#include "platform/core/Routine.h"

namespace vel {

class Text;

// Blinks a warning line: shown `flashOn` seconds, hidden `flashOff` seconds with a tone.
class SubNoticeFlasher : public Component {
    VEL_OBJECT(SubNoticeFlasher, Component)
public:
    std::string flashText;
    float flashOn = 0.5f;
    bool isFlashOn = false;
    float flashOff = 0.2f;
    std::string warningTone;
    Ref<Text> tmp;

    void Start() override;
    void Update() override;

private:
    Routine Flash();
};

} // namespace vel
