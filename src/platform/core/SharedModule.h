#pragma once
// Opening one of the game's own shared libraries at run time, for code that only some screens
// need (and whose libraries are too heavy to load at every start).
#include <string>

namespace vel {

// Opens `fileName` from the folder of the library that holds `addressInCaller` (the game's
// libraries lie side by side, in the build folder and when installed). The library's reflected
// types register themselves as it loads. False, with the path tried and the loader's reason in
// `error`, when the file is missing or cannot be loaded; a library stays open once opened.
bool OpenSharedModule(const void* addressInCaller, const std::string& fileName, std::string* error);
// The same, then the address of `symbol` in it (a function it exports with C linkage); null, with
// the reason in `error`, when the library cannot be opened or lacks the symbol.
void* OpenSharedModuleSymbol(const void* addressInCaller, const std::string& fileName, const char* symbol,
                             std::string* error);

} // namespace vel
