/*
 * Turns a library name into a dlopen handle in one helper; one entry point reports only success,
 * the other goes on to look up a symbol.
 */
#include "platform/core/SharedModule.h"

#include <dlfcn.h>

#include <filesystem>

namespace vel {
namespace {

void* OpenModuleHandle(const void* addressInCaller, const std::string& fileName, std::string* error) {
    std::filesystem::path path(fileName);
    // An absolute path is used as it stands. If dladdr cannot place the address, the relative name
    // goes to dlopen unchanged.
    if (path.is_relative()) {
        Dl_info info{};
        if (dladdr(addressInCaller, &info) && info.dli_fname)
            path = std::filesystem::path(info.dli_fname).parent_path() / path;
    }
    // RTLD_NOW makes an unresolved symbol fail here instead of at its first call.
    if (void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL)) return handle;
    if (error) {
        const char* why = dlerror();
        *error = path.string() + ": " + (why ? why : "cannot be opened");
    }
    return nullptr;
}

} // namespace

bool OpenSharedModule(const void* addressInCaller, const std::string& fileName, std::string* error) {
    return OpenModuleHandle(addressInCaller, fileName, error) != nullptr;
}

void* OpenSharedModuleSymbol(const void* addressInCaller, const std::string& fileName, const char* symbol,
                             std::string* error) {
    void* handle = OpenModuleHandle(addressInCaller, fileName, error);
    if (!handle) return nullptr;
    if (void* address = dlsym(handle, symbol)) return address;
    if (error) *error = fileName + " has no " + symbol;
    return nullptr;
}

} // namespace vel
