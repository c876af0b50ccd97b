#pragma once
// The accounts demo: the game with its own backend on loopback, a board of pilots, and the
// player going through the sign-in gate (a refused sign-in, a new account, a sign-in), posting
// a match score and opening and sharing the leaderboard, with a screenshot at each step.
#include <string>

#include "app/Demo.h"

namespace vel {

DemoResult RunAccountsDemo(const std::string& outDir);

} // namespace vel
