#pragma once
// Every stored-preference key whose name the game's code fixes, in one place.
// Types: the value each key holds; readers give their own default when it is absent.
namespace vel::PrefKeys {

inline constexpr const char* firstLaunch = "firstLaunch";               // string "yes" / "no"
inline constexpr const char* emh = "emh";                               // int 0 easy, 1 medium, 2 hard
inline constexpr const char* initialPoint = "initialPoint";             // int
inline constexpr const char* spawnAircraftIndex = "spawnAircraftIndex"; // int
inline constexpr const char* SecondAircraftIndex = "SecondAircraftIndex"; // int
inline constexpr const char* dmSpawnAircraftIndex = "dmSpawnAircraftIndex"; // int
inline constexpr const char* ReverseSpawnOrder = "ReverseSpawnOrder";   // string "yes" / "no"
inline constexpr const char* mpMode = "mpMode";                         // int 0 deathmatch, 1 team battle
inline constexpr const char* Username = "Username";                     // string
inline constexpr const char* DeviceIdLinked = "DeviceIdLinked";         // string "yes" / "no"
inline constexpr const char* playerSensitivity = "playerSensitivity";   // float
inline constexpr const char* triAxis = "triAxis";                       // int 0 / 1
inline constexpr const char* invertY = "invertY";                       // int 0 / 1
inline constexpr const char* swapX = "swapX";                           // int 0 / 1
inline constexpr const char* musicVolume = "musicVolume";               // float 0..1
inline constexpr const char* audioEffectsVolume = "audioEffectsVolume"; // float 0..1
inline constexpr const char* forwardRestAngle = "forwardRestAngle";     // float, degrees
inline constexpr const char* forwardTiltLimit = "forwardTiltLimit";     // float, degrees

// The per-mission progress keys "SP00" ... "SP10" (strings of digits).
inline constexpr const char* levels[] = {"SP00", "SP01", "SP02", "SP03", "SP04", "SP05",
                                         "SP06", "SP07", "SP08", "SP09", "SP10"};

} // namespace vel::PrefKeys
