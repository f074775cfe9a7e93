#include "common/hub_library.h"

#include "common/debug_log.h"
#include "common/running_executable.h"

#include <dlfcn.h>
#include <filesystem>
#include <string>
#include <system_error>

namespace common {

namespace {
constexpr const char* hub_library_name = "libquillframe-hub.so";
constexpr const char* hub_entry_symbol = "quillframe_hub_main";
using HubEntry = int (*)(int, char**);
} // namespace

int run_hub_library(int argc, char** argv)
{
    auto executable = running_executable_path();
    auto library = executable ? executable->parent_path() / hub_library_name : std::filesystem::path(hub_library_name);
    void* handle = ::dlopen(library.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
        const char* cause = ::dlerror();
        write_stderr_line(std::string("Failed to load the Hub: ") + (cause ? cause : library.string()));
        return 1;
    }
    auto entry = reinterpret_cast<HubEntry>(::dlsym(handle, hub_entry_symbol));
    if (!entry) {
        write_stderr_line(std::string("Failed to load the Hub: ") + hub_entry_symbol + " missing in " + library.string());
        return 1;
    }
    // The library stays loaded for the life of the process: GTK and WebKit
    // cannot be unloaded safely.
    return entry(argc, argv);
}

} // namespace common
