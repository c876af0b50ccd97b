#pragma once
// The scenes the game moves between by name, and how a mission's companion scenes are named.
#include <string>

namespace vel::SceneNames {

inline constexpr const char* Startup = "Startup";
inline constexpr const char* Core = "Core";
inline constexpr const char* MainMenu = "MainMenu";
inline constexpr const char* Training = "Training";
inline constexpr const char* FreeFlight = "FreeFlight";
inline constexpr const char* AugmentedReality = "AugmentedReality";
inline constexpr const char* Avatar = "Avatar";

// The companion scene holding a mission's scripts.
inline std::string Stagehand(const std::string& mission) { return mission + "_stagehand"; }
// The story scene shown before a mission.
inline std::string Story(const std::string& mission) { return mission + "_story"; }

} // namespace vel::SceneNames
