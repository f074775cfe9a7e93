#include "hub/tokens/token_file.h"

#include "common/atomic_file.h"
#include "common/env.h"
#include "common/paths.h"
#include "common/random.h"
#include "common/unicode_trim.h"

#include <openssl/crypto.h>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <map>
#include <mutex>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>

namespace hub::http {

namespace {

// The cause part of an error text ("failed to create X: cause" -> "cause").
std::string cause_of(const std::string& message)
{
    auto separator = message.rfind(": ");
    return separator == std::string::npos ? message : message.substr(separator + 2);
}

// Opens without following a link and checks the open file itself, so the
// file checked is the file read: a link could point at any file, and a file
// of another user's holds a token that user chose or can read.
common::Result<std::string> read_token_text(const std::filesystem::path& path)
{
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    if (fd < 0) {
        if (errno == ELOOP)
            return common::Error(std::string(text::token_is_link));
        return common::Error(std::strerror(errno));
    }
    struct stat info {};
    if (::fstat(fd, &info) != 0) {
        int saved = errno;
        ::close(fd);
        return common::Error(std::strerror(saved));
    }
    if (!S_ISREG(info.st_mode)) {
        ::close(fd);
        return common::Error(std::string(text::token_not_regular));
    }
    if (info.st_uid != ::geteuid()) {
        ::close(fd);
        return common::Error(std::string(text::token_foreign) + " (uid " + std::to_string(info.st_uid) + ")");
    }
    auto content = common::read_descriptor(fd, 64 * 1024);
    if (!content) {
        ::close(fd);
        return content.error();
    }
    // A secret readable by others is no secret: tighten a hand-made file.
    if ((info.st_mode & 077) != 0)
        ::fchmod(fd, 0600);
    ::close(fd);
    if (!common::is_valid_utf8(*content))
        return common::Error("stream did not contain valid UTF-8");
    return content;
}

// What a token file was when it was last read. The token layer asks on every
// request; the file is read again only when it changed (replaced, rewritten,
// emptied, re-owned, its mode changed) or went away.
struct FileIdentity {
    dev_t device = 0;
    ino_t inode = 0;
    off_t size = 0;
    timespec modified {};
    timespec changed {};
    uid_t owner = 0;
    mode_t mode = 0;

    static FileIdentity of(const struct stat& info)
    {
        return { info.st_dev, info.st_ino, info.st_size, info.st_mtim, info.st_ctim, info.st_uid, info.st_mode };
    }
    bool same_as(const FileIdentity& other) const
    {
        return device == other.device && inode == other.inode && size == other.size
            && modified.tv_sec == other.modified.tv_sec && modified.tv_nsec == other.modified.tv_nsec
            && changed.tv_sec == other.changed.tv_sec && changed.tv_nsec == other.changed.tv_nsec
            && owner == other.owner && mode == other.mode;
    }
};

struct CachedRead {
    FileIdentity identity;
    common::Result<std::string> outcome;
};

std::mutex cache_mutex;
std::map<std::string, CachedRead> cache;

std::optional<common::Result<std::string>> cached_read(const std::filesystem::path& path)
{
    struct stat info {};
    if (::lstat(path.c_str(), &info) != 0)
        return std::nullopt;
    std::scoped_lock lock(cache_mutex);
    auto found = cache.find(path.string());
    if (found == cache.end() || !found->second.identity.same_as(FileIdentity::of(info)))
        return std::nullopt;
    return found->second.outcome;
}

void remember_read(const std::filesystem::path& path, const struct stat& info, const common::Result<std::string>& outcome)
{
    std::scoped_lock lock(cache_mutex);
    cache.insert_or_assign(path.string(), CachedRead { FileIdentity::of(info), outcome });
}

common::Result<std::string> read_token(const std::filesystem::path& path, const char* file_name)
{
    auto content = read_token_text(path);
    if (!content)
        return common::Error(std::string("failed to read ") + file_name + ": " + content.error().message);
    auto trimmed = common::trim_unicode_whitespace(*content);
    if (trimmed.empty())
        return common::Error(std::string(file_name) + " is empty");
    return std::string(trimmed);
}

} // namespace

common::Result<std::string> ensure_token_file(const char* file_name)
{
    auto home = common::home_dir();
    if (!home)
        return home.error();
    if (auto known = common::state_file(file_name))
        if (auto cached = cached_read(*known))
            return *cached;

    auto folder = common::ensure_state_dir();
    if (!folder)
        return common::Error(std::string(text::create_state_dir_failed) + cause_of(folder.error().message));
    auto path = *folder / file_name;

    struct stat before {};
    if (::lstat(path.c_str(), &before) != 0) {
        auto token = common::uuid_v4();
        auto created = common::create_file_exclusively(path, token + "\n", 0600);
        if (!created)
            return common::Error(std::string("failed to write ") + file_name + ": " + cause_of(created.error().message));
        if (*created == common::CreateOutcome::created) {
            if (::lstat(path.c_str(), &before) == 0)
                remember_read(path, before, token);
            return token;
        }
        // Another Hub or thread created it first; use theirs.
        if (::lstat(path.c_str(), &before) != 0)
            return common::Error(std::string("failed to read ") + file_name + ": " + std::strerror(errno));
    }
    auto outcome = read_token(path, file_name);
    // Reading may have tightened the mode; remember the file as it is now,
    // unless it was replaced meanwhile (then the next call reads it).
    struct stat after {};
    if (::lstat(path.c_str(), &after) == 0 && after.st_ino == before.st_ino && after.st_dev == before.st_dev
        && after.st_size == before.st_size && after.st_mtim.tv_nsec == before.st_mtim.tv_nsec
        && after.st_mtim.tv_sec == before.st_mtim.tv_sec)
        before = after;
    remember_read(path, before, outcome);
    return outcome;
}

common::Result<std::string> ensure_mcp_token() { return ensure_token_file("mcp-token"); }

bool mcp_require_auth_enabled()
{
    // Read for compatibility only; see the header.
    (void)common::require_auth_env_on();
    return true;
}

bool secrets_equal(std::string_view presented, std::string_view expected)
{
    if (presented.size() != expected.size() || expected.empty())
        return false;
    return CRYPTO_memcmp(presented.data(), expected.data(), expected.size()) == 0;
}

} // namespace hub::http
