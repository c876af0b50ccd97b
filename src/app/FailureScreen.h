#pragma once
// The screen a run ends on when the game cannot go on (a scene the start-up needs did not
// load): the reason, in words, over whatever was on screen.
#include <string>

namespace vel {

class Engine;

// Adds a scene "FailureScreen" that shows the text on top of every other canvas. False when
// even that could not be built (the text has been logged either way).
bool ShowFailureScreen(Engine& engine, const std::string& text);

} // namespace vel
