#pragma once
// Quitting the game: a quit button asks for it, and the app's frame loop ends once it sees
// the request after a frame.
namespace vel {

class GameQuit {
public:
    static void Request();
    static bool Requested();
    // Back to running (a new game in the same process, tests).
    static void Reset();
};

} // namespace vel
