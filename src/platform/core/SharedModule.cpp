#include "platform/core/SharedModule.h"

#include <dlfcn.h>

#include <filesystem>

namespace vel {

bool OpenSharedModule(const void* addressInCaller, const std::string& fileName, std::string* error) {
    std::filesystem::path path(fileName);
    if (path.is_relative()) {
        Dl_info info{};
        if (dladdr(addressInCaller, &info) && info.dli_fname)
            path = std::filesystem::path(info.dli_fname).parent_path() / path;
    }
    if (dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL)) return true;
    if (error) {
        const char* why = dlerror();
        *error = path.string() + ": " + (why ? why : "cannot be opened");
    }
    return false;
}

} // namespace vel
