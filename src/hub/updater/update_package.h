#pragma once
// An update package and how it is put in place.
//
// On Linux a package is a gzip-compressed tar archive holding exactly the
// program's two files, "quillframe" (the executable) and
// "libquillframe-hub.so" (the Hub library it loads from its own folder), as
// regular files at the archive's top level ("./" before a name is allowed).
// Nothing else may be in it: no folders, links, devices or other names, so an
// archive can never write outside the install folder or leave a half-known
// set of files behind. The signature covers the archive's bytes, and the
// archive is read only after the signature was checked.
//
// Installing writes both files beside the old ones, then swaps each in with a
// rename. A failure before the swaps leaves the old files; a failure during
// them puts the old files back. The running program keeps the files it has
// mapped; only a start in the two system calls between the swaps could see
// one new file and one old one. An install killed midway leaves its staged
// files, which the next start removes.

#include "common/result.h"

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace hub::updater {

inline constexpr std::string_view executable_file_name = "quillframe";
inline constexpr std::string_view library_file_name = "libquillframe-hub.so";

struct PackageFile {
    std::string name;
    std::string content;
};

// The two files, in the order above; an error (without the package prefix)
// says what is wrong with the archive.
[[nodiscard]] common::Result<std::vector<PackageFile>> read_update_package(std::string_view archive);

// The folder of the running executable.
[[nodiscard]] std::filesystem::path running_install_folder();

// Whether this user may replace the program's files in the folder; the error
// is the full refusal text.
[[nodiscard]] common::Result<void> check_install_folder_writable(const std::filesystem::path& folder);

// Puts the files in place as described above; the error is the full text.
[[nodiscard]] common::Result<void> install_package_files(const std::filesystem::path& folder,
    const std::vector<PackageFile>& files);

// Removes what an install that never finished (the Hub was killed during it)
// left in the folder: its staged new files and the kept old ones, by their
// exact names, nothing else. Run at start, before any install of this run.
void remove_install_leftovers(const std::filesystem::path& folder);

} // namespace hub::updater
