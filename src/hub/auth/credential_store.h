#pragma once
// The operating system's credential store, reduced to the one entry the Hub
// keeps there: the session secret. The Linux implementation talks to the
// Secret Service; tests use a fake. The calls block; CredentialCalls gives
// each a deadline.

#include "common/result.h"

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace hub::auth {

// Entry properties. The label is what keyring managers show the user.
inline constexpr std::string_view credential_service = "com.quillframe.app";
inline constexpr std::string_view credential_user = "hub-session";
inline constexpr std::string_view credential_label = "hub-session.com.quillframe.app";

enum class CredentialErrorKind {
    // The store cannot be opened or the entry cannot be addressed; the
    // message is already the full text ("no OS credential store: ...").
    entry_unavailable = 1,
    // The store answered with an error; the message is the store's own text.
    operation_failed = 2,
};

[[nodiscard]] inline common::Error credential_error(CredentialErrorKind kind, std::string message)
{
    return common::Error(static_cast<int>(kind), std::move(message));
}

class CredentialStore {
public:
    virtual ~CredentialStore() = default;
    // The secret, or nothing when the store has no such entry. May block for
    // a long time (the store may wait for the user to allow access).
    [[nodiscard]] virtual common::Result<std::optional<std::string>> read_secret() = 0;
    // Creates or replaces the entry.
    [[nodiscard]] virtual common::Result<void> write_secret(std::string_view secret) = 0;
    // Deleting an entry that does not exist succeeds.
    [[nodiscard]] virtual common::Result<void> delete_secret() = 0;
    // Asks the call in progress on another thread, if any, to end soon with
    // an error; never waits. Its caller has given up on it.
    virtual void cancel_running_call() { }
};

struct CredentialEntry {
    std::string service { credential_service };
    std::string user { credential_user };
    std::string label { credential_label };
};

// The Secret Service (libsecret) store of the user's session bus. Tests pass
// an entry of their own so they never touch a real user's session.
[[nodiscard]] std::shared_ptr<CredentialStore> make_secret_service_store(CredentialEntry entry = {});

} // namespace hub::auth
