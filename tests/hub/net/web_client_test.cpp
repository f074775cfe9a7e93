// The web client's one thread against a name lookup that stalls: a request
// whose limit passes during the lookup ends at its limit, and a request
// queued meanwhile starts at once instead of waiting for the lookup.
//
// libcurl resolves names with getaddrinfo on a thread of its own. This test
// binary defines getaddrinfo itself, which the dynamic linker puts ahead of
// libc's for libcurl too: names under "stall.test" stall until the test lets
// them go, every other name goes to libc's own function.

#include "hub/net/web_client.h"

#include <gtest/gtest.h>

#include <dlfcn.h>
#include <netdb.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <string_view>
#include <thread>

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

struct StalledLookups {
    std::mutex mutex;
    std::condition_variable changed;
    bool released = false;
    int stalled = 0;
};

StalledLookups& stalled_lookups()
{
    static StalledLookups lookups;
    return lookups;
}

} // namespace

extern "C" int getaddrinfo(const char* node, const char* service, const addrinfo* hints, addrinfo** result)
{
    using Real = int (*)(const char*, const char*, const addrinfo*, addrinfo**);
    static Real real = reinterpret_cast<Real>(::dlsym(RTLD_NEXT, "getaddrinfo"));
    std::string_view name = node ? node : "";
    if (!name.ends_with(".stall.test"))
        return real(node, service, hints, result);
    auto& lookups = stalled_lookups();
    std::unique_lock lock(lookups.mutex);
    ++lookups.stalled;
    lookups.changed.notify_all();
    // As long as a slow resolver would take, unless the test ends first.
    lookups.changed.wait_for(lock, 8s, [&] { return lookups.released; });
    return EAI_NONAME;
}

namespace {

// Records when the client's thread took the transfer up and when it ended.
class TimedTransfer final : public hub::net::Transfer {
public:
    TimedTransfer(std::string url, std::chrono::milliseconds limit)
    {
        m_handle = curl_easy_init();
        hub::net::apply_web_service_options(m_handle, m_error, limit);
        m_url = std::move(url);
        curl_easy_setopt(m_handle, CURLOPT_URL, m_url.c_str());
    }
    ~TimedTransfer() override { curl_easy_cleanup(m_handle); }

    struct Times {
        std::mutex mutex;
        std::condition_variable changed;
        std::optional<Clock::time_point> started;
        std::optional<Clock::time_point> ended;
        CURLcode result = CURLE_OK;
    };
    std::shared_ptr<Times> times = std::make_shared<Times>();

    CURL* handle() override
    {
        std::scoped_lock lock(times->mutex);
        times->started = Clock::now();
        return m_handle;
    }
    void finished(CURLcode result) override
    {
        std::scoped_lock lock(times->mutex);
        times->ended = Clock::now();
        times->result = result;
        times->changed.notify_all();
    }

private:
    CURL* m_handle = nullptr;
    std::string m_url;
    char m_error[CURL_ERROR_SIZE] = {};
};

std::shared_ptr<TimedTransfer::Times> start(hub::net::WebClient& client, std::string url, std::chrono::milliseconds limit)
{
    auto transfer = std::make_unique<TimedTransfer>(std::move(url), limit);
    auto times = transfer->times;
    client.start(std::move(transfer));
    return times;
}

bool wait_ended(TimedTransfer::Times& times, std::chrono::milliseconds limit)
{
    std::unique_lock lock(times.mutex);
    return times.changed.wait_for(lock, limit, [&] { return times.ended.has_value(); });
}

double seconds_between(Clock::time_point from, Clock::time_point to)
{
    return std::chrono::duration<double>(to - from).count();
}

TEST(WebClient, AStalledNameLookupHoldsNeitherItsRequestPastItsLimitNorTheRequestsQueuedBehindIt)
{
    auto& lookups = stalled_lookups();
    {
        std::scoped_lock lock(lookups.mutex);
        lookups.released = false;
        lookups.stalled = 0;
    }
    hub::net::WebClient client;
    const auto begun = Clock::now();
    auto stalled = start(client, "http://service.stall.test/api/validate-token", 1000ms);
    {
        std::unique_lock lock(lookups.mutex);
        ASSERT_TRUE(lookups.changed.wait_for(lock, 5s, [&] { return lookups.stalled > 0; }))
            << "the lookup never reached the stalling resolver";
    }
    std::this_thread::sleep_until(begun + 1200ms);
    // A port nothing listens on: refused at once, no lookup involved.
    const auto queued = Clock::now();
    auto second = start(client, "http://127.0.0.1:9/api/validate-token", 5000ms);

    ASSERT_TRUE(wait_ended(*second, 10s));
    ASSERT_TRUE(wait_ended(*stalled, 10s));
    {
        std::scoped_lock lock(lookups.mutex);
        lookups.released = true;
    }
    lookups.changed.notify_all();

    std::scoped_lock lock(second->mutex, stalled->mutex);
    EXPECT_LT(seconds_between(queued, *second->started), 0.2) << "the second request waited for the lookup";
    EXPECT_LT(seconds_between(queued, *second->ended), 0.5);
    EXPECT_EQ(stalled->result, CURLE_OPERATION_TIMEDOUT);
    EXPECT_LT(seconds_between(begun, *stalled->ended), 1.2) << "the stalled request outlived its limit";
}

} // namespace
