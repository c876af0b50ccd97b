#pragma once
// The face change's code (camera capture, face landmarks, the change itself) and the libraries
// it needs are a module of their own, libvel_avatar_face.so, opened the first time a scene names
// one of its components; the rest of the game never loads them. Without the module the avatar
// screen still works and says the face change is unavailable.
#include <string>

namespace vel {

// What the game asks of the scene's face change, whose class lives in the module.
class FaceChangeControl {
public:
    FaceChangeControl();
    virtual ~FaceChangeControl();
    FaceChangeControl(const FaceChangeControl&) = delete;
    FaceChangeControl& operator=(const FaceChangeControl&) = delete;

    virtual bool faceChangeAvailable() const = 0; // the landmark model is read
    virtual int changesApplied() const = 0;
    virtual void DoFaceChange() = 0;

    // The face change made last of those alive (the avatar scene has one); null without one,
    // as when the module could not be opened.
    static FaceChangeControl* Find();
};

namespace FaceModule {
// The module's file: a name beside the game's libraries, or a path. For tests and for running
// without the module; takes effect at the first open.
void SetFile(std::string file);
// Opens the module now (once); false, logged, when it cannot be.
bool Open();
} // namespace FaceModule

} // namespace vel
