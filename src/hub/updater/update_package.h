#pragma once
// An update package and how it is put in place.
//
// On Linux a package is a gzip-compressed tar archive holding exactly the
// program's two files, "quillframe" (the executable, installed under the
// running executable's own name) and
// "libquillframe-hub.so" (the Hub library it loads from its own folder), as
// regular files at the archive's top level ("./" before a name is allowed).
// Nothing else may be in it: no folders, links, devices or other names, so an
// archive can never write outside the install folder or leave a half-known
// set of files behind. The signature covers the archive's bytes, and the
// archive is read only after the signature was checked.
//
// Installing is one transaction (common/install_journal.h): both files are
// written beside the old ones, the old ones kept under a second name, then
// each swapped in with a rename, the executable first, while a journal
// beside them records how far it got. A failure puts the old files back once
// the journal records it (when it cannot, nothing is touched and the next
// start acts on the journal as it stands); a kill is completed by the next
// start, which ends with a matching pair. The running program keeps the
// files it has mapped.

#include "common/install_journal.h"
#include "common/result.h"

#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace hub::updater {

inline constexpr std::string_view executable_file_name = common::install_executable_name;
inline constexpr std::string_view library_file_name = common::install_library_name;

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

// Told each step an install reaches: "staging", "swapping", "between swaps"
// (after the executable's swap, before the library's) and "swapped"; tests
// end the process there to show what the next start makes of it.
using InstallCheckpoint = std::function<void(std::string_view step)>;

// The running executable's file name, under which an update installs the
// package's executable; "quillframe" when it cannot be told.
[[nodiscard]] std::string running_executable_name();

// Puts the files in place as described above, the package's executable
// under `executable_name`; the error is the full text. When the failure path
// cannot record its rollback it changes nothing and the error says what the
// next start will do: text::completed_at_next_start when it will finish the
// install.
[[nodiscard]] common::Result<void> install_package_files(const std::filesystem::path& folder,
    const std::string& executable_name, const std::vector<PackageFile>& files,
    const InstallCheckpoint& checkpoint = {});

} // namespace hub::updater
