#pragma once
// The state actions that post notices from mission scripts: a state's own description, and
// a text with a count-down.
#include <string>

#include "platform/fsm/FsmAction.h"

namespace vel {

enum class MessageBus { main = 0, sub = 1 };

// Posts the description of its state on a channel, for a time when asked, and finishes.
class Description2Notice : public FsmAction {
    VEL_OBJECT(Description2Notice, FsmAction)
public:
    MessageBus messageBus = MessageBus::main;
    bool useTime = false;
    bool doLogging = false;
    std::string notice2give; // set to the text it posts
    float time4notice = 0;   // seconds the notice stays when useTime is set

    void OnEnter() override;
};

// Posts `noticeText` and the time left every frame, counting down from `time4notice`
// ("01:15" with showInMinSecFormat, else "75"), then clears the channel and finishes.
class NoticeWithTimeUpdate : public FsmAction {
    VEL_OBJECT(NoticeWithTimeUpdate, FsmAction)
public:
    MessageBus messageBus = MessageBus::main;
    std::string noticeText;
    bool useTime = false; // no effect here
    float time4notice = 0;
    bool showInMinSecFormat = false;
    bool EveryFrame = false; // without it the action posts nothing
    bool doLogging = false;  // a log line each time the shown text changes
    std::string notice2give;
    float timeToDisplay = 0;

    void OnEnter() override;
    void OnUpdate() override;

private:
    void Post(const std::string& text);
    std::string lastLogged_;
    bool logged_ = false;
};

} // namespace vel
