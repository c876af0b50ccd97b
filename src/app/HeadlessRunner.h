#pragma once
// Runs a scene with no window at a fixed frame time and writes the state it is
// asked for as JSON. The command line and the tests share it.
#include <map>
#include <string>
#include <vector>

namespace vel {

class Engine;

struct HeadlessOptions {
    std::string scene;
    int frames = 60;
    float dt = 1.f / 60.f;
    std::string prefsFile;              // empty: the player's own preferences
    std::string dumpFile;               // empty: no dump
    std::vector<std::string> watch;     // entity paths; empty: every entity
    int sampleEvery = 0;                // > 0: also record the watched entities every N frames
    std::string inputFile;              // scripted input, when the input module is present
    std::string contentRoot;            // empty: found next to the executable
    std::string screenshot;             // PNG of the last frame, drawn offscreen
    int shotWidth = 1280, shotHeight = 720;
    bool gl = false;                    // draw with OpenGL offscreen instead of the null renderer
    std::map<std::string, std::string> launchOptions; // e.g. {"aircraft", "Falcon"}, {"camera", "face.png"}
    std::string backendUrl;             // the game backend; empty: $VELTRANE_BACKEND_URL or none
    bool localServices = false;         // run the room server and the backend on loopback
    bool progress = false;              // report frames done to standard error about once a second
};

struct HeadlessResult {
    bool ok = false;
    std::string error;
    int framesRun = 0;
    std::string dumpJson; // the dump as text (also written to dumpFile when given)
};

HeadlessResult RunHeadless(const HeadlessOptions& options);

// Writes the watched entities (transforms and reflected fields) of the loaded scenes as JSON text.
std::string DumpEntities(Engine& engine, const std::vector<std::string>& watch);

} // namespace vel
