/*
 * The request is one process-wide flag that stays set until Reset, atomic across threads.
 */
#include "menus/GameQuit.h"

#include <atomic>

namespace vel {

namespace {
std::atomic<bool> quitRequested{false};
}

void GameQuit::Request() { quitRequested = true; }
bool GameQuit::Requested() { return quitRequested; }
void GameQuit::Reset() { quitRequested = false; }

} // namespace vel
