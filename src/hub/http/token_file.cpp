/*
 * Creates or reads a per-user secret token in the state directory, and compares presented secrets
 * with it. When the file cannot be stat'ed, ensure_token_file writes a fresh UUID with mode 0600
 * through exclusive creation. If another process created the file first, it falls through and
 * reads theirs. read_token_text caps the size, narrows loose permissions on a file we own and
 * rejects invalid UTF-8, and the caller then trims Unicode whitespace.
 */
#include "hub/http/token_file.h"

#include "common/atomic_file.h"
#include "common/env.h"
#include "common/paths.h"
#include "common/random.h"
#include "common/unicode_trim.h"
#include "hub/http/texts.h"

#include <openssl/crypto.h>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace hub::http {

namespace {

// The cause part of an error text ("failed to create X: cause" -> "cause").
std::string cause_of(const std::string& message)
{
    // rfind takes the last separator, so "a: b: c" gives "c", and a text with no separator comes
    // back whole.
    auto separator = message.rfind(": ");
    return separator == std::string::npos ? message : message.substr(separator + 2);
}

common::Result<std::string> read_token_text(const std::filesystem::path& path)
{
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return common::Error(std::strerror(errno));
    std::string content;
    char buffer[4096];
    for (;;) {
        ssize_t count = ::read(fd, buffer, sizeof buffer);
        if (count < 0) {
            if (errno == EINTR)
                continue;
            // errno is saved first because close may overwrite it.
            int saved = errno;
            ::close(fd);
            return common::Error(std::strerror(saved));
        }
        if (count == 0)
            break;
        content.append(buffer, static_cast<size_t>(count));
        // The check follows each append, so a file of at most 65536 bytes passes and a larger one
        // fails one chunk past the limit.
        if (content.size() > 64 * 1024) {
            ::close(fd);
            return common::Error("file too large");
        }
    }
    // A secret readable by others is no secret: tighten a hand-made file.
    struct stat info {};
    // Only a file owned by the effective user is changed; for example, mode 0644 becomes 0600.
    if (::fstat(fd, &info) == 0 && info.st_uid == ::geteuid() && (info.st_mode & 077) != 0)
        ::fchmod(fd, 0600);
    ::close(fd);
    if (!common::is_valid_utf8(content))
        return common::Error("stream did not contain valid UTF-8");
    return content;
}

} // namespace

common::Result<std::string> ensure_token_file(const char* file_name)
{
    auto home = common::home_dir();
    if (!home)
        return home.error();
    auto folder = common::ensure_state_dir();
    if (!folder)
        return common::Error(std::string(text::create_state_dir_failed) + cause_of(folder.error().message));
    auto path = *folder / file_name;

    struct stat info {};
    // Any stat failure leads to the creation attempt, and exclusive creation then reports whether
    // the file was made or already existed.
    if (::stat(path.c_str(), &info) != 0) {
        auto token = common::uuid_v4();
        auto created = common::create_file_exclusively(path, token + "\n", 0600);
        if (!created)
            return common::Error(std::string("failed to write ") + file_name + ": " + cause_of(created.error().message));
        // The new token is returned as generated, without the trailing newline or a read-back.
        if (*created == common::CreateOutcome::created)
            return token;
        // Another Hub or thread created it first; use theirs.
    }
    auto content = read_token_text(path);
    if (!content)
        return common::Error(std::string("failed to read ") + file_name + ": " + content.error().message);
    auto trimmed = common::trim_unicode_whitespace(*content);
    if (trimmed.empty())
        return common::Error(std::string(file_name) + " is empty");
    return std::string(trimmed);
}

common::Result<std::string> ensure_mcp_token() { return ensure_token_file("mcp-token"); }

// Always returns true; the environment switch is read but has no effect.
bool mcp_require_auth_enabled()
{
    // Read for compatibility only; see the header.
    (void)common::require_auth_env_on();
    return true;
}

bool secrets_equal(std::string_view presented, std::string_view expected)
{
    // Differing lengths fail at once, and an empty expected secret matches nothing, not even an
    // empty presented one.
    if (presented.size() != expected.size() || expected.empty())
        return false;
    // CRYPTO_memcmp takes the same time wherever the bytes differ.
    return CRYPTO_memcmp(presented.data(), expected.data(), expected.size()) == 0;
}

} // namespace hub::http
