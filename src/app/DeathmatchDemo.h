#pragma once
// The deathmatch demo: four copies of the game in one process on the game's own room server
// and backend on loopback. Each signs in, goes through the multiplayer panel, the aircraft
// selection and the lobby; they count down, fly the same arena, shoot each other down,
// respawn, and end on the scoreboard with their scores posted. The first copy is drawn and
// screenshotted at each step.
#include <string>

#include "app/Demo.h"

namespace vel {

DemoResult RunDeathmatchDemo(const std::string& outDir);

} // namespace vel
