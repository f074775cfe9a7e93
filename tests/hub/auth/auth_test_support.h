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
        if (block_reads)
            m_released.wait(lock, [&] { return !block_reads; });
        if (read_error)
            return *read_error;
        return secret;
    }

    common::Result<void> write_secret(std::string_view value) override
    {
        std::scoped_lock lock(m_mutex);
        ++writes;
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
        std::scoped_lock lock(m_mutex);
        ++deletes;
        if (delete_error)
            return *delete_error;
        secret.reset();
        return {};
    }

    void release_reads()
    {
        std::scoped_lock lock(m_mutex);
        block_reads = false;
        m_released.notify_all();
    }

    std::optional<std::string> stored()
    {
        std::scoped_lock lock(m_mutex);
        return secret;
    }

    // Set up before use; read after.
    std::optional<std::string> secret;
    std::optional<common::Error> read_error;
    std::deque<common::Error> write_errors;
    std::optional<common::Error> delete_error;
    bool block_reads = false;
    std::atomic<int> reads { 0 };
    std::atomic<int> writes { 0 };
    std::atomic<int> deletes { 0 };

private:
    std::mutex m_mutex;
    std::condition_variable m_released;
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
