/*
 * Opens the shared library that holds the face change, at most once, and keeps a list of live
 * controls through which the game reaches the face change. Static initialisation hands over three
 * type names with a callback that calls Open. Controls join the list when constructed and leave it
 * when destroyed, under one mutex.
 */
#include "avatar/FaceModule.h"

#include <algorithm>
#include <mutex>
#include <vector>

#include "platform/core/Log.h"
#include "platform/core/SharedModule.h"
#include "platform/core/TypeInfo.h"

namespace vel {

namespace {
// Function-local statics are built on first use, so static initialisers in other files can call
// these accessors in whatever order they run.
std::mutex& ControlsMutex() {
    static std::mutex m;
    return m;
}
std::vector<FaceChangeControl*>& Controls() {
    static std::vector<FaceChangeControl*> live;
    return live;
}
std::string& ModuleFile() {
    static std::string file = "libvel_avatar_face.so";
    return file;
}
// The components of the module, as scenes name them.
const bool kOnDemand = [] {
    AddTypesOnDemand({"WebCamTextureToMatHelper", "WebcamTexMat", "Soure2TargetFaceChange"},
                     [] { (void)FaceModule::Open(); });
    return true;
}();
} // namespace

FaceChangeControl::FaceChangeControl() {
    std::lock_guard lock(ControlsMutex());
    Controls().push_back(this);
}

FaceChangeControl::~FaceChangeControl() {
    std::lock_guard lock(ControlsMutex());
    auto& live = Controls();
    live.erase(std::remove(live.begin(), live.end(), this), live.end());
}

FaceChangeControl* FaceChangeControl::Find() {
    std::lock_guard lock(ControlsMutex());
    return Controls().empty() ? nullptr : Controls().back();
}

void FaceModule::SetFile(std::string file) { ModuleFile() = std::move(file); }

bool FaceModule::Open() {
    static std::once_flag once;
    static bool opened = false;
    // A failed attempt uses up the flag too: later calls return false at once, without another try
    // or log line.
    std::call_once(once, [] {
        std::string error;
        opened = OpenSharedModule(reinterpret_cast<const void*>(&FaceModule::Open), ModuleFile(), &error);
        if (opened) Log::Info("Opened the face module " + ModuleFile());
        else Log::Error("The face change is unavailable: the face module could not be loaded (" + error + ")");
    });
    return opened;
}

} // namespace vel
