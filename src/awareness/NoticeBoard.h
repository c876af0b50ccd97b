#pragma once
// The notice board: the short messages a mission gives the pilot, on two channels. The main
// notice is a line of mission text typed out letter by letter; the sub notice is a warning
// that blinks with a tone. SimpleNoticeBoard holds the text of each channel; the facade on
// the HUD hands both texts every frame to their presenters.
#include <cstdint>
#include <string>
#include <vector>

#include "platform/core/Entity.h"
#include "platform/core/Routine.h"

namespace vel {

class Graphic;
class Text;

// One per scene (the first one created wins). An empty text is no notice.
class SimpleNoticeBoard : public Component {
    VEL_OBJECT(SimpleNoticeBoard, Component)
public:
    std::string currentMainNotice;
    std::vector<std::string> mainNoticeBoardLog; // notices posted with logging, oldest first
    std::string currentSubNotice;
    std::vector<std::string> subNoticeBoardLog;

    static SimpleNoticeBoard* instance();

    // A time-out clears the notice it was given with after that many seconds of game time; a
    // newer notice cancels it, so the newer one keeps its own full time.
    void NewMainNotice(std::string s);
    void NewMainNotice(std::string s, float f);
    void NewMainNotice(std::string s, bool b);
    void NewMainNotice(std::string s, float f, bool b);
    void ClearMainNotice();
    void NewSubNotice(std::string s);
    void NewSubNotice(std::string s, float f);
    void NewSubNotice(std::string s, bool b);
    void NewSubNotice(std::string s, float f, bool b);
    void ClearSubNotice();

    void Awake() override;
    void Update() override;

private:
    struct Channel {
        std::string* current;
        std::vector<std::string>* log;
        double clearAt = -1; // game time of the pending time-out, -1 for none
    };
    void Post(Channel& c, std::string s, float seconds, bool doLog);
    Channel main_{&currentMainNotice, &mainNoticeBoardLog};
    Channel sub_{&currentSubNotice, &subNoticeBoardLog};
};

// Types the main notice: each letter `charDelay` seconds after the one before.
class TypeWriterEffect : public Component {
    VEL_OBJECT(TypeWriterEffect, Component)
public:
    float charDelay = 0.05f; // seconds between letters; 0 shows the whole text at once
    std::string newMessageAlert; // sound group played when the text changes; empty: none
    std::string typeSound;       // played for each letter; empty: none
    std::string fullText;        // the text to show (written by the facade)
    std::string oldText;         // the text of the frame before
    Ref<Graphic> backdrop;       // optional plate behind the text, shown only while there is a text
    Ref<Text> tmp;

    void Start() override;
    void Update() override;

private:
    Routine TypeWrite();
    RoutineId typing_;
};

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

// On the HUD: copies the board's two texts into the presenters every frame.
class NoticeBoardFacade : public Component {
    VEL_OBJECT(NoticeBoardFacade, Component)
public:
    Ref<TypeWriterEffect> mainNoticeTypewriter;
    Ref<SubNoticeFlasher> subNoticeFlasher;
    Ref<SimpleNoticeBoard> nb;

    void Start() override;
    void Update() override;
};

} // namespace vel
