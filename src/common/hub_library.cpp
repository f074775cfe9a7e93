#include "common/hub_library.h"

#include "common/debug_log.h"
#include "common/install_journal.h"
#include "common/product_version.h"
#include "common/running_executable.h"

#include <dlfcn.h>
#include <elf.h>
#include <fcntl.h>
#include <link.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

namespace common {

namespace {
constexpr const char* hub_entry_symbol = "quillframe_hub_main";
using HubEntry = int (*)(int, char**);
constexpr const char* restarted_variable = "QUILLFRAME_RESTARTED_FOR_UPDATE";

bool read_at(int file, void* buffer, size_t length, off_t offset)
{
    auto* out = static_cast<char*>(buffer);
    while (length > 0) {
        ssize_t got = ::pread(file, out, length, offset);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            return false;
        out += got;
        length -= static_cast<size_t>(got);
        offset += got;
    }
    return true;
}

Result<std::string> read_version_section(int file)
{
    const Error not_ours("it has no " + std::string(hub_version_section) + " section");
    ElfW(Ehdr) header {};
    if (!read_at(file, &header, sizeof header, 0) || std::memcmp(header.e_ident, ELFMAG, SELFMAG) != 0
        || header.e_ident[EI_CLASS] != (sizeof(void*) == 8 ? ELFCLASS64 : ELFCLASS32)
        || header.e_shentsize != sizeof(ElfW(Shdr)) || header.e_shnum == 0 || header.e_shnum > 4096
        || header.e_shstrndx >= header.e_shnum)
        return Error("it is not a library of this machine");
    std::vector<ElfW(Shdr)> sections(header.e_shnum);
    if (!read_at(file, sections.data(), sections.size() * sizeof(ElfW(Shdr)), static_cast<off_t>(header.e_shoff)))
        return not_ours;
    const auto& names = sections[header.e_shstrndx];
    if (names.sh_size > (1u << 20))
        return not_ours;
    std::string name_table(names.sh_size, '\0');
    if (!read_at(file, name_table.data(), name_table.size(), static_cast<off_t>(names.sh_offset)))
        return not_ours;
    for (const auto& section : sections) {
        if (section.sh_name >= name_table.size() || std::strcmp(name_table.c_str() + section.sh_name, hub_version_section) != 0)
            continue;
        if (section.sh_type != SHT_PROGBITS || section.sh_size > 256)
            return not_ours;
        std::string content(section.sh_size, '\0');
        if (!read_at(file, content.data(), content.size(), static_cast<off_t>(section.sh_offset)))
            return not_ours;
        content.resize(content.find('\0') == std::string::npos ? content.size() : content.find('\0'));
        if (!content.starts_with(hub_version_marker))
            return not_ours;
        return content.substr(hub_version_marker.size());
    }
    return not_ours;
}

// Whether the file at path is the one this process runs.
bool runs_file_at(const std::filesystem::path& path)
{
    struct stat running {}, on_disk {};
    if (::stat("/proc/self/exe", &running) != 0 || ::stat(path.c_str(), &on_disk) != 0)
        return true; // cannot tell: go on with what runs
    return running.st_dev == on_disk.st_dev && running.st_ino == on_disk.st_ino;
}

} // namespace

Result<std::string> read_hub_library_version(const std::filesystem::path& library)
{
    // Links are followed (packagers link the library into place), but the
    // file is opened without waiting and read only when it is a regular
    // file: a FIFO in its place would block the start for ever.
    int file = ::open(library.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (file < 0)
        return Error(std::strerror(errno));
    struct stat found {};
    if (::fstat(file, &found) != 0 || !S_ISREG(found.st_mode)) {
        ::close(file);
        return Error("it is not a regular file");
    }
    auto version = read_version_section(file);
    ::close(file);
    return version;
}

int run_hub_library(int argc, char** argv)
{
    auto executable = running_executable_path();
    auto library = executable ? executable->parent_path() / install_library_name
                              : std::filesystem::path(install_library_name);

    // Held until the library is loaded, so no install swaps the files
    // between the check below and the load. Starts share it: only an
    // install holds it alone, so a start waits for an install and never for
    // another start. A start that cannot use the lock file (a folder it may
    // not write, a file not its own) made no install there: it has none to
    // finish and goes on without the lock.
    const auto folder = executable ? executable->parent_path() : std::filesystem::path();
    const auto name = executable ? executable->filename().string() : std::string();
    auto lock_for = [&](InstallLockUse use) {
        return executable ? InstallFolder::lock(folder, name, {}, use)
                          : Result<InstallFolder>(Error(install_lock_unusable, "no folder"));
    };
    auto busy = [](const Error& error) {
        write_stderr_line("quillframe: " + error.message + "; start again when it is done");
        return 1;
    };
    std::optional<InstallFolder> locked;
    auto lock = lock_for(InstallLockUse::start);
    if (!lock && lock.error().code == install_lock_busy)
        return busy(lock.error());
    if (lock) {
        locked.emplace(std::move(*lock));
        // An install a kill interrupted is completed alone: the shared lock
        // is let go and the lock taken alone, and the journal read again
        // under it (another start may have completed it meanwhile).
        if (locked->exists(std::string(install_journal_name))) {
            locked.reset();
            auto alone = lock_for(InstallLockUse::completion);
            if (!alone && alone.error().code == install_lock_busy)
                return busy(alone.error());
            if (alone)
                locked.emplace(std::move(*alone));
        }
    }
    if (locked) {
        if (auto completed = complete_install(*locked); !completed)
            write_stderr_line("quillframe: an interrupted update could not be completed: " + completed.error().message);
        // The executable at this path is no longer the one this process
        // runs: a rollback put the old one back, or an install finished
        // while this start waited for the lock. The one there now matches
        // the library, so it runs instead (once: it does not come back here).
        const bool restarted = ::getenv(restarted_variable) != nullptr;
        ::unsetenv(restarted_variable);
        if (!restarted && !runs_file_at(*executable)) {
            locked.reset();
            ::setenv(restarted_variable, "1", 1);
            ::execv(executable->c_str(), argv);
            ::unsetenv(restarted_variable);
            write_stderr_line("quillframe: could not restart after an update: " + std::string(std::strerror(errno)));
            return 1;
        }
    }

    auto version = read_hub_library_version(library);
    if (!version) {
        write_stderr_line("Failed to load the Hub: " + library.string() + " cannot be used: " + version.error().message
            + "; reinstall Quillframe");
        return 1;
    }
    if (*version != product_version) {
        write_stderr_line("Failed to load the Hub: " + library.string() + " is version " + *version
            + ", but this program is version " + std::string(product_version) + "; reinstall Quillframe");
        return 1;
    }
    void* handle = ::dlopen(library.c_str(), RTLD_NOW | RTLD_LOCAL);
    locked.reset();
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
