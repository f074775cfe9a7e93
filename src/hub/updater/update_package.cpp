#include "hub/updater/update_package.h"

#include "common/atomic_file.h"
#include "common/random.h"
#include "common/running_executable.h"
#include "hub/updater/updater_texts.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <dirent.h>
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

// An install names what it stages "." + file + ".update-" + suffix and what
// it keeps of the old file "." + file + ".previous-" + suffix.
constexpr size_t staged_suffix_bytes = 6;

bool is_lower_hex(std::string_view text)
{
    return std::all_of(text.begin(), text.end(), [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

bool is_install_leftover(std::string_view name)
{
    for (std::string_view file : {executable_file_name, library_file_name}) {
        for (std::string_view kind : {std::string_view(".update-"), std::string_view(".previous-")}) {
            std::string prefix = "." + std::string(file) + std::string(kind);
            if (name.size() == prefix.size() + 2 * staged_suffix_bytes && name.starts_with(prefix)
                && is_lower_hex(name.substr(prefix.size())))
                return true;
        }
    }
    return false;
}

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

common::Result<void> install_package_files(const std::filesystem::path& folder, const std::vector<PackageFile>& files)
{
    if (auto writable = check_install_folder_writable(folder); !writable)
        return writable;
    const std::string suffix = common::random_hex(staged_suffix_bytes);
    struct Slot {
        std::filesystem::path target, staged, backup;
        bool had_old = false, staged_made = false, backed_up = false, swapped = false;
    };
    std::vector<Slot> slots;
    for (const auto& file : files) {
        Slot slot;
        slot.target = folder / file.name;
        slot.staged = folder / ("." + file.name + ".update-" + suffix);
        slot.backup = folder / ("." + file.name + ".previous-" + suffix);
        slots.push_back(std::move(slot));
    }
    auto undo = [&] {
        for (auto it = slots.rbegin(); it != slots.rend(); ++it) {
            if (it->swapped) {
                if (it->backed_up)
                    (void)::rename(it->backup.c_str(), it->target.c_str());
                else
                    (void)::unlink(it->target.c_str());
            } else if (it->backed_up) {
                (void)::unlink(it->backup.c_str());
            }
            if (it->staged_made && !it->swapped)
                (void)::unlink(it->staged.c_str());
        }
    };

    // 1. Every new file written and synced beside the old one.
    for (size_t i = 0; i < files.size(); ++i) {
        Slot& slot = slots[i];
        struct stat old {};
        slot.had_old = ::lstat(slot.target.c_str(), &old) == 0;
        if (slot.had_old && !S_ISREG(old.st_mode)) {
            undo();
            return install_failure(slot.target.string() + " is not a plain file");
        }
        mode_t mode = slot.had_old ? (old.st_mode & 07777) : 0755;
        int descriptor = ::open(slot.staged.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
        if (descriptor < 0) {
            std::string cause = std::strerror(errno);
            undo();
            return install_failure(slot.staged.string() + ": " + cause);
        }
        slot.staged_made = true;
        auto written = common::write_all(descriptor, files[i].content);
        bool synced = written && ::fchmod(descriptor, mode | S_IRUSR | S_IXUSR) == 0 && ::fsync(descriptor) == 0;
        std::string cause = written ? std::strerror(errno) : written.error().message;
        ::close(descriptor);
        if (!synced) {
            undo();
            return install_failure(slot.staged.string() + ": " + cause);
        }
    }
    // 2. The old files kept under a second name, so a failed swap can be undone.
    for (auto& slot : slots) {
        if (!slot.had_old)
            continue;
        if (::link(slot.target.c_str(), slot.backup.c_str()) != 0) {
            std::string cause = std::strerror(errno);
            undo();
            return install_failure(slot.target.string() + ": " + cause);
        }
        slot.backed_up = true;
    }
    // 3. The swaps.
    for (auto& slot : slots) {
        if (::rename(slot.staged.c_str(), slot.target.c_str()) != 0) {
            std::string cause = std::strerror(errno);
            undo();
            return install_failure(slot.target.string() + ": " + cause);
        }
        slot.swapped = true;
    }
    if (int directory = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); directory >= 0) {
        (void)::fsync(directory);
        ::close(directory);
    }
    for (auto& slot : slots) {
        if (slot.backed_up)
            (void)::unlink(slot.backup.c_str());
    }
    return {};
}

void remove_install_leftovers(const std::filesystem::path& folder)
{
    int directory = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (directory < 0)
        return;
    DIR* listing = ::fdopendir(directory);
    if (!listing) {
        ::close(directory);
        return;
    }
    // Names only, relative to the folder's descriptor: unlinkat removes a
    // link itself, never what it points to, and refuses a folder, so nothing
    // outside this folder is touched whatever stands under such a name.
    std::vector<std::string> leftovers;
    while (dirent* entry = ::readdir(listing)) {
        if (is_install_leftover(entry->d_name))
            leftovers.emplace_back(entry->d_name);
    }
    for (const auto& name : leftovers)
        (void)::unlinkat(directory, name.c_str(), 0);
    ::closedir(listing);
}

} // namespace hub::updater
