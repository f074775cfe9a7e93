#include "hub/updater/update_package.h"

#include "common/atomic_file.h"
#include "common/debug_log.h"
#include "common/install_journal.h"
#include "common/random.h"
#include "common/running_executable.h"
#include "hub/updater/updater_texts.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

namespace hub::updater {

namespace {

// The two files together are a few tens of megabytes; far more than that is
// not a package of ours and must not fill the memory.
constexpr size_t max_unpacked_bytes = 512u * 1024 * 1024;
constexpr size_t tar_block = 512;

common::Result<std::string> gunzip(std::string_view archive)
{
    z_stream stream {};
    if (inflateInit2(&stream, 16 + MAX_WBITS) != Z_OK)
        return common::Error("it could not be decompressed");
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(archive.data()));
    stream.avail_in = static_cast<uInt>(archive.size());
    std::string out;
    int status = Z_OK;
    char buffer[64 * 1024];
    while (status == Z_OK) {
        stream.next_out = reinterpret_cast<Bytef*>(buffer);
        stream.avail_out = sizeof buffer;
        status = inflate(&stream, Z_NO_FLUSH);
        if (status != Z_OK && status != Z_STREAM_END)
            break;
        out.append(buffer, sizeof buffer - stream.avail_out);
        if (out.size() > max_unpacked_bytes) {
            status = Z_MEM_ERROR;
            break;
        }
        if (status == Z_OK && stream.avail_in == 0 && stream.avail_out != 0) {
            status = Z_BUF_ERROR; // input ended before the stream did
            break;
        }
    }
    bool whole = status == Z_STREAM_END && stream.avail_in == 0;
    inflateEnd(&stream);
    if (!whole)
        return common::Error("it is not one whole gzip stream");
    return out;
}

std::optional<uint64_t> octal_field(std::string_view field)
{
    uint64_t value = 0;
    size_t i = 0;
    while (i < field.size() && field[i] == ' ')
        ++i;
    bool any = false;
    for (; i < field.size() && field[i] >= '0' && field[i] <= '7'; ++i) {
        if (value > (UINT64_MAX >> 3))
            return std::nullopt;
        value = value * 8 + static_cast<uint64_t>(field[i] - '0');
        any = true;
    }
    for (; i < field.size(); ++i) {
        if (field[i] != ' ' && field[i] != '\0')
            return std::nullopt;
    }
    if (!any)
        return std::nullopt;
    return value;
}

std::string_view c_field(std::string_view field) { return field.substr(0, field.find('\0')); }

bool checksum_matches(std::string_view header)
{
    auto stored = octal_field(header.substr(148, 8));
    if (!stored)
        return false;
    uint64_t sum = 0;
    for (size_t i = 0; i < tar_block; ++i)
        sum += (i >= 148 && i < 156) ? ' ' : static_cast<unsigned char>(header[i]);
    return sum == *stored;
}

common::Error install_failure(const std::string& what)
{
    return common::Error(std::string(text::install_failed_prefix) + what);
}

// The install's copies are named by 6 random bytes as hex.
constexpr size_t staged_suffix_bytes = 6;

} // namespace

common::Result<std::vector<PackageFile>> read_update_package(std::string_view archive)
{
    auto unpacked = gunzip(archive);
    if (!unpacked)
        return unpacked.error();
    std::string_view tar = *unpacked;
    std::vector<PackageFile> found(2);
    found[0].name = std::string(executable_file_name);
    found[1].name = std::string(library_file_name);
    bool seen[2] = {false, false};
    bool ended = false;
    while (tar.size() >= tar_block) {
        std::string_view header = tar.substr(0, tar_block);
        if (header.find_first_not_of('\0') == std::string_view::npos) {
            ended = true;
            break;
        }
        if (!checksum_matches(header))
            return common::Error("an entry's header is damaged");
        char type = header[156];
        auto size = octal_field(header.substr(124, 12));
        std::string name(c_field(header.substr(345, 155)));
        if (!name.empty())
            name += "/";
        name += c_field(header.substr(0, 100));
        if (name.starts_with("./"))
            name.erase(0, 2);
        if (type != '0' && type != '\0')
            return common::Error("it holds an entry that is not a plain file: " + name);
        if (!size || *size > tar.size() - tar_block)
            return common::Error("an entry is cut short: " + name);
        size_t index = name == executable_file_name ? 0 : name == library_file_name ? 1 : 2;
        if (index == 2)
            return common::Error("it holds a file the program does not have: " + name);
        if (seen[index])
            return common::Error("it holds a file twice: " + name);
        seen[index] = true;
        found[index].content = std::string(tar.substr(tar_block, *size));
        size_t padded = (*size + tar_block - 1) / tar_block * tar_block;
        tar.remove_prefix(std::min(tar.size(), tar_block + padded));
    }
    if (!ended)
        return common::Error("the archive is cut short");
    for (size_t i = 0; i < 2; ++i) {
        if (!seen[i])
            return common::Error("it lacks the file " + found[i].name);
    }
    return found;
}

std::filesystem::path running_install_folder()
{
    auto executable = common::running_executable_path();
    return executable ? executable->parent_path() : std::filesystem::path();
}

common::Result<void> check_install_folder_writable(const std::filesystem::path& folder)
{
    if (folder.empty() || ::faccessat(AT_FDCWD, folder.c_str(), W_OK | X_OK, AT_EACCESS) != 0)
        return common::Error(std::string(text::folder_not_writable_prefix) + folder.string());
    return {};
}

std::string running_executable_name()
{
    auto executable = common::running_executable_path();
    return executable ? executable->filename().string() : std::string(executable_file_name);
}

namespace {

// What the next start makes of the journal on disk when the failure path
// could not record its rollback and so left every file as it was.
common::Error left_for_the_next_start(const common::InstallFolder& at, const std::string& what)
{
    auto on_disk = at.read_journal();
    if (on_disk && *on_disk && (*on_disk)->state == common::InstallState::swapping && !(*on_disk)->files.empty()
        && !at.exists(common::staged_name((*on_disk)->files.front().name, (*on_disk)->suffix)))
        return common::Error(std::string(text::completed_at_next_start));
    // Staging, or swapping with nothing swapped yet: the next start drops
    // the staged copies and the old files stay; a rollback on disk puts them
    // back. Either way the update was not installed.
    return install_failure(what);
}

} // namespace

common::Result<void> install_package_files(const std::filesystem::path& folder, const std::string& executable_name,
    const std::vector<PackageFile>& files, const InstallCheckpoint& checkpoint)
{
    if (auto writable = check_install_folder_writable(folder); !writable)
        return writable;
    auto locked = common::InstallFolder::lock(folder, executable_name, {}, common::InstallLockUse::install);
    if (!locked)
        return install_failure(locked.error().message);
    const common::InstallFolder& at = *locked;
    // What an earlier install in this folder left is completed first: its
    // kept files must not be mistaken for this one's.
    if (auto earlier = common::complete_install(at); !earlier)
        return install_failure(earlier.error().message);
    auto reached = [&](std::string_view step) {
        if (checkpoint)
            checkpoint(step);
    };

    common::InstallJournal journal;
    journal.suffix = common::random_hex(staged_suffix_bytes);
    std::vector<mode_t> modes;
    for (const auto& file : files) {
        if (file.name != executable_file_name && file.name != library_file_name)
            return install_failure(file.name + " is not a file of the program");
        // The package's executable replaces the one that runs, whatever a
        // packager named it; the library keeps the name the loader wants.
        const std::string name = file.name == executable_file_name ? executable_name : file.name;
        struct stat old {};
        bool had_old = ::fstatat(at.descriptor(), name.c_str(), &old, AT_SYMLINK_NOFOLLOW) == 0;
        if (had_old && !S_ISREG(old.st_mode))
            return install_failure((folder / name).string() + " is not a plain file");
        journal.files.push_back({name, had_old});
        modes.push_back(had_old ? (old.st_mode & 07777) : 0755);
    }
    // Every failure from here puts the old files back and removes the
    // copies, once the journal on disk says so; a kill leaves that to the
    // next start, by the journal. When the rollback cannot be recorded,
    // nothing is touched: undoing a swap the journal does not know of could
    // leave a start to finish half an install.
    auto fail = [&](const std::string& what) -> common::Result<void> {
        journal.state = common::InstallState::rolling_back;
        if (auto recorded = at.write_journal(journal); !recorded)
            return left_for_the_next_start(at, what);
        if (auto undone = common::roll_back_install(at, journal); !undone)
            common::write_stderr_line("[updater] the failed update's copies stay until the next start: "
                + undone.error().message);
        return install_failure(what);
    };
    // Nothing is written yet: a staging journal this left behind only
    // makes the next start look for copies that are not there.
    if (auto written = at.write_journal(journal); !written)
        return install_failure(written.error().message);
    reached("staging");

    // 1. Every new file written and synced beside the old one.
    for (size_t i = 0; i < files.size(); ++i) {
        const std::string staged = common::staged_name(journal.files[i].name, journal.suffix);
        int descriptor = ::openat(at.descriptor(), staged.c_str(),
            O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
        if (descriptor < 0)
            return fail((folder / staged).string() + ": " + std::strerror(errno));
        auto written = common::write_all(descriptor, files[i].content);
        bool synced = written && ::fchmod(descriptor, modes[i] | S_IRUSR | S_IXUSR) == 0 && ::fsync(descriptor) == 0;
        std::string cause = written ? std::strerror(errno) : written.error().message;
        ::close(descriptor);
        if (!synced)
            return fail((folder / staged).string() + ": " + cause);
    }
    // 2. The old files kept under a second name, so the swaps can be undone.
    for (const auto& file : journal.files) {
        if (!file.had_old)
            continue;
        const std::string previous = common::previous_name(file.name, journal.suffix);
        if (::linkat(at.descriptor(), file.name.c_str(), at.descriptor(), previous.c_str(), 0) != 0)
            return fail((folder / file.name).string() + ": " + std::strerror(errno));
    }
    if (auto synced = at.sync(); !synced)
        return fail(synced.error().message);
    // 3. The swaps, the executable first: once it is swapped, a start
    // finishes the install rather than undoing it. The folder is synced
    // after each, so no later swap reaches the disk without an earlier one.
    journal.state = common::InstallState::swapping;
    if (auto written = at.write_journal(journal); !written)
        return fail(written.error().message);
    reached("swapping");
    for (size_t i = 0; i < journal.files.size(); ++i) {
        if (i > 0)
            reached("between swaps");
        const auto& file = journal.files[i];
        const std::string staged = common::staged_name(file.name, journal.suffix);
        if (::renameat(at.descriptor(), staged.c_str(), at.descriptor(), file.name.c_str()) != 0)
            return fail((folder / file.name).string() + ": " + std::strerror(errno));
        if (auto synced = at.sync(); !synced)
            return fail(synced.error().message);
    }
    reached("swapped");
    // 4. Done: the kept old files and the journal go; a failure here only
    // leaves them for the next start, which finishes the same way.
    if (auto finished = common::complete_install(at); !finished)
        common::write_stderr_line("[updater] the installed update's old files stay until the next start: "
            + finished.error().message);
    return {};
}

} // namespace hub::updater
