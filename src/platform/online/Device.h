#pragma once
// What the game asks of the device: its identifier and the browser.
#include <string>

namespace vel::Device {

// A random secret made once per install and kept in a file beside the preferences
// ("device-id", readable by the player only). It stands for the device when signing in, so
// it is never shown or logged. Empty when it can neither be read nor made.
std::string UniqueIdentifier();
// The folder the preferences file lives in (pictures the game shares go there too).
std::string DataFolder();
// Opens the address in the system browser. False with a reason when it cannot.
bool OpenURL(const std::string& url, std::string* error = nullptr);

} // namespace vel::Device
