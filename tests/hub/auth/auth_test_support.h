#pragma once
// Fakes for the sign-in tests: a credential store whose behaviour each test
// sets, and a storage configuration that captures log lines.

#include "hub/auth/credential_store.h"
#include "hub/auth/session_state.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace auth_test {

class FakeCredentialStore final : public hub::auth::CredentialStore {
public:
    common::Result<std::optional<std::string>> read_secret() override
    {
        std::unique_lock lock(m_mutex);
        ++reads;
        if (!wait_unless_blocked(lock, block_reads))
            return cancelled();
        if (read_error)
            return *read_error;
        return secret;
    }

    common::Result<void> write_secret(std::string_view value) override
    {
        std::unique_lock lock(m_mutex);
        ++writes;
        if (!wait_unless_blocked(lock, block_writes))
            return cancelled();
        if (!write_errors.empty()) {
            auto error = write_errors.front();
            write_errors.pop_front();
            return error;
        }
        secret = std::string(value);
        return {};
    }

    common::Result<void> delete_secret() override
    {
        std::unique_lock lock(m_mutex);
        ++deletes;
        if (!wait_unless_blocked(lock, block_deletes))
            return cancelled();
        if (delete_error)
            return *delete_error;
        secret.reset();
        return {};
    }

    void cancel_running_call() override
    {
        std::scoped_lock lock(m_mutex);
        ++cancels;
        if (honour_cancel && m_in_call) {
            m_cancel_requested = true;
            m_changed.notify_all();
        }
    }

    // Lets every blocked and later call through.
    void release()
    {
        std::scoped_lock lock(m_mutex);
        block_reads = block_writes = block_deletes = false;
        m_changed.notify_all();
    }
    void release_reads() { release(); }

    std::optional<std::string> stored()
    {
        std::scoped_lock lock(m_mutex);
        return secret;
    }

    // True once a call is waiting in the store.
    bool wait_until_blocked(std::chrono::milliseconds timeout = std::chrono::seconds(5))
    {
        std::unique_lock lock(m_mutex);
        return m_changed.wait_for(lock, timeout, [&] { return m_in_call; });
    }

    // Set up before use; read after.
    std::optional<std::string> secret;
    std::optional<common::Error> read_error;
    std::deque<common::Error> write_errors;
    std::optional<common::Error> delete_error;
    bool block_reads = false;
    bool block_writes = false;
    bool block_deletes = false;
    // A store whose calls cannot be cancelled keeps a blocked call running.
    bool honour_cancel = true;
    std::atomic<int> reads { 0 };
    std::atomic<int> writes { 0 };
    std::atomic<int> deletes { 0 };
    std::atomic<int> cancels { 0 };

private:
    // Waits while `blocked`; false when the call was cancelled meanwhile.
    bool wait_unless_blocked(std::unique_lock<std::mutex>& lock, const bool& blocked)
    {
        if (!blocked)
            return true;
        m_in_call = true;
        m_changed.notify_all();
        // The test releases the store or the caller cancels; a test that
        // forgets both fails on this deadline instead of hanging.
        m_changed.wait_for(lock, std::chrono::seconds(60), [&] { return !blocked || m_cancel_requested; });
        m_in_call = false;
        bool cancelled = m_cancel_requested;
        m_cancel_requested = false;
        return !cancelled;
    }
    static common::Error cancelled()
    {
        return hub::auth::credential_error(hub::auth::CredentialErrorKind::operation_failed, "cancelled");
    }

    std::mutex m_mutex;
    std::condition_variable m_changed;
    bool m_in_call = false;
    bool m_cancel_requested = false;
};

class LogRecorder {
public:
    std::function<void(std::string_view)> sink()
    {
        return [this](std::string_view line) {
            std::scoped_lock lock(m_mutex);
            m_lines.emplace_back(line);
        };
    }
    std::vector<std::string> lines()
    {
        std::scoped_lock lock(m_mutex);
        return m_lines;
    }

private:
    std::mutex m_mutex;
    std::vector<std::string> m_lines;
};

class FakeClock {
public:
    std::function<std::chrono::steady_clock::time_point()> source()
    {
        return [this] { return now(); };
    }
    std::chrono::steady_clock::time_point now()
    {
        std::scoped_lock lock(m_mutex);
        return m_now;
    }
    void advance(std::chrono::milliseconds by)
    {
        std::scoped_lock lock(m_mutex);
        m_now += by;
    }

private:
    std::mutex m_mutex;
    std::chrono::steady_clock::time_point m_now { std::chrono::hours(1000) };
};

} // namespace auth_test
