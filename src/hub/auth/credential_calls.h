#pragma once
// Every call into the credential store, with a deadline. The store may wait
// for the user to allow access (or hang on a stuck keyring daemon), so its
// calls run on a thread of their own, one at a time and in the order they
// were asked: a late delete can never remove an entry written after it.
//
// A call that has not started by its deadline is dropped and never runs; one
// in progress is asked to stop (CredentialStore::cancel_running_call) and its
// late answer is dropped unseen.

#include "common/result.h"
#include "hub/auth/credential_store.h"

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace hub::auth {

class CredentialCalls {
public:
    explicit CredentialCalls(std::shared_ptr<CredentialStore> store);
    // Never waits: a call in progress finishes (or is cancelled) on the
    // worker, which then ends.
    ~CredentialCalls();
    CredentialCalls(const CredentialCalls&) = delete;
    CredentialCalls& operator=(const CredentialCalls&) = delete;

    // Nothing when the store gave no answer by the deadline (or the call
    // could not be run at all).
    [[nodiscard]] std::optional<common::Result<std::optional<std::string>>> read_secret(
        std::chrono::milliseconds deadline);
    [[nodiscard]] std::optional<common::Result<void>> write_secret(std::string secret,
        std::chrono::milliseconds deadline);
    [[nodiscard]] std::optional<common::Result<void>> delete_secret(std::chrono::milliseconds deadline);

private:
    struct Queue;
    struct Job;

    // Runs `body` on the worker and waits for it until the deadline; false
    // when it did not finish (it then never runs, or runs on unseen).
    [[nodiscard]] bool run(std::function<void(CredentialStore&)> body, std::chrono::milliseconds deadline);
    static void work(const std::shared_ptr<Queue>& queue);

    std::shared_ptr<Queue> m_queue;
};

} // namespace hub::auth
