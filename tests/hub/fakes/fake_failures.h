/*
 * A mutex-guarded map from operation name to error message, which a fake checks before acting.
 * Setting the same operation twice keeps the later message, and clearing one that was never set
 * does nothing.
 */
#pragma once
// Operations a test makes fail: set_failure("create_window", "no display")
// makes that call answer the error until cleared.

#include "common/result.h"

#include <map>
#include <mutex>
#include <optional>
#include <string>

namespace test_support {

class FakeFailures {
public:
    void set(const std::string& operation, std::string message)
    {
        std::scoped_lock lock(m_mutex);
        m_failures[operation] = std::move(message);
    }
    void clear(const std::string& operation)
    {
        std::scoped_lock lock(m_mutex);
        m_failures.erase(operation);
    }
    [[nodiscard]] std::optional<common::Error> find(const std::string& operation) const
    {
        std::scoped_lock lock(m_mutex);
        auto found = m_failures.find(operation);
        if (found == m_failures.end())
            return std::nullopt;
        // Builds a fresh Error from the stored message on each call, so the failure repeats until
        // clear is called.
        return common::Error(found->second);
    }

private:
    mutable std::mutex m_mutex;
    std::map<std::string, std::string> m_failures;
};

} // namespace test_support
