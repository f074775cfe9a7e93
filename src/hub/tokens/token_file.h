#pragma once
// The per-user secret files: ~/.quillframe/mcp-token (the adapter sends it on
// every request) and ~/.quillframe/browser-bridge-token (handed to the browser
// extension and the presentation add-in).

#include "common/result.h"

#include <string>
#include <string_view>

namespace hub::http {

// Returns the trimmed token of ~/.quillframe/<file_name>, creating the file
// with a fresh UUID and a line feed when it does not exist. Created 0600 in
// the 0700 folder with O_EXCL: when another process creates it at the same
// moment, its token is read instead of overwritten. An existing file is never
// rewritten, and never followed when it is a symbolic link: a link, a file
// that is not a regular file, or one owned by another user is refused. A file
// that did not change since the last call (same inode, size, times, owner and
// mode) is not read again: the last outcome, token or error, is returned.
// Errors: the home folder's text, "failed to create ~/.quillframe: ...",
// "failed to write <file_name>: ...", "failed to read <file_name>: ...",
// "<file_name> is empty".
[[nodiscard]] common::Result<std::string> ensure_token_file(const char* file_name);

// ensure_token_file("mcp-token"); looked at on every call, so a replaced,
// emptied or deleted file takes effect at once.
[[nodiscard]] common::Result<std::string> ensure_mcp_token();

// Whether requests must carry the MCP token. Always true: on this platform
// every local user shares the loopback interface, so a Hub that let requests
// through without the token would serve any user's processes. The adapter
// always sends it. QUILLFRAME_MCP_REQUIRE_AUTH keeps its accepted values for
// older launch scripts, but no value switches the check off.
[[nodiscard]] bool mcp_require_auth_enabled();

// Compares two secrets without leaking through timing where they differ.
[[nodiscard]] bool secrets_equal(std::string_view presented, std::string_view expected);

// The texts of the secret files, in the HTTP API's text namespace: the
// server reports them as its own.
namespace text {
inline constexpr std::string_view create_state_dir_failed = "failed to create ~/.quillframe: ";
// Why an existing token file is refused ("failed to read <file>: <why>").
inline constexpr std::string_view token_is_link = "it is a symbolic link, which this program does not follow";
inline constexpr std::string_view token_not_regular = "it is not a regular file";
inline constexpr std::string_view token_foreign = "it is owned by another user";
} // namespace text

} // namespace hub::http
