// The web client's one thread against a name lookup that stalls: a request
// whose limit passes during the lookup ends by that limit, and a request
// queued meanwhile starts and ends instead of waiting for the lookup.
//
// libcurl resolves names with getaddrinfo on a thread of its own. This test
// binary defines getaddrinfo itself, which the dynamic linker puts ahead of
// libc's for libcurl too: names under "stall.test" stall until the test lets
// them go, every other name goes to libc's own function.

#include "hub/net/web_client.h"

#include <gtest/gtest.h>

#include <dlfcn.h>
#include <netdb.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string_view>

namespace {

using namespace std::chrono_literals;

struct StalledLookups {
    std::mutex mutex;
    std::condition_variable changed;
    bool released = false;
    int stalled = 0;
    int returned = 0;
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
    // Until the test ends (it lets every lookup go then); the bound only
    // keeps a test that crashed from leaving the thread for ever.
    lookups.changed.wait_for(lock, 600s, [&] { return lookups.released; });
    ++lookups.returned;
    return EAI_NONAME;
}

namespace {

// Records how the transfer ended, once it has.
class RecordedTransfer final : public hub::net::Transfer {
public:
    RecordedTransfer(std::string url, std::chrono::milliseconds limit)
    {
        m_handle = curl_easy_init();
        hub::net::apply_web_service_options(m_handle, m_error, limit);
        m_url = std::move(url);
        curl_easy_setopt(m_handle, CURLOPT_URL, m_url.c_str());
    }
    ~RecordedTransfer() override { curl_easy_cleanup(m_handle); }

    struct Outcome {
        std::mutex mutex;
        std::condition_variable changed;
        bool ended = false;
        CURLcode result = CURLE_OK;
    };
    std::shared_ptr<Outcome> outcome = std::make_shared<Outcome>();

    CURL* handle() override { return m_handle; }
    void finished(CURLcode result) override
    {
        std::scoped_lock lock(outcome->mutex);
        outcome->ended = true;
        outcome->result = result;
        outcome->changed.notify_all();
    }

private:
    CURL* m_handle = nullptr;
    std::string m_url;
    char m_error[CURL_ERROR_SIZE] = {};
};

using Outcome = RecordedTransfer::Outcome;

std::shared_ptr<Outcome> start(hub::net::WebClient& client, std::string url, std::chrono::milliseconds limit)
{
    auto transfer = std::make_unique<RecordedTransfer>(std::move(url), limit);
    auto outcome = transfer->outcome;
    client.start(std::move(transfer));
    return outcome;
}

bool wait_ended(Outcome& outcome, std::chrono::milliseconds limit)
{
    std::unique_lock lock(outcome.mutex);
    return outcome.changed.wait_for(lock, limit, [&] { return outcome.ended; });
}

bool has_ended(Outcome& outcome)
{
    std::scoped_lock lock(outcome.mutex);
    return outcome.ended;
}

// Lets every stalled lookup go when the test ends, however it ends, before
// the client goes: a client that waits for its lookups, the fault looked for
// here, then ends instead of holding the test binary.
struct ReleaseLookups {
    ~ReleaseLookups()
    {
        auto& lookups = stalled_lookups();
        {
            std::scoped_lock lock(lookups.mutex);
            lookups.released = true;
        }
        lookups.changed.notify_all();
    }
};

// Order, not time: the stalled lookups are held until the test ends, so
// everything checked here happens while they are still held, however slow
// the machine.
TEST(WebClient, AStalledNameLookupHoldsNeitherItsRequestPastItsLimitNorTheRequestsQueuedBehindIt)
{
    auto& lookups = stalled_lookups();
    {
        std::scoped_lock lock(lookups.mutex);
        lookups.released = false;
        lookups.stalled = 0;
        lookups.returned = 0;
    }
    auto stalled_at_least = [&](int count) {
        std::unique_lock lock(lookups.mutex);
        return lookups.changed.wait_for(lock, 30s, [&] { return lookups.stalled >= count; });
    };
    auto returned = [&] {
        std::scoped_lock lock(lookups.mutex);
        return lookups.returned;
    };
    hub::net::WebClient client;
    const ReleaseLookups release_at_end; // goes before the client

    // A limit no loaded machine reaches while this test runs: this request
    // is certainly still waiting on its lookup throughout.
    auto held = start(client, "http://held.stall.test/api/validate-token", 600s);
    ASSERT_TRUE(stalled_at_least(1)) << "the lookup never reached the stalling resolver";

    // Queued behind the stalled lookup; a port nothing listens on refuses it
    // at once, no lookup involved.
    auto second = start(client, "http://127.0.0.1:9/api/validate-token", 30s);
    ASSERT_TRUE(wait_ended(*second, 60s)) << "the request queued behind the stalled lookup never ended";
    EXPECT_EQ(returned(), 0) << "the lookup was let go before the queued request ended";
    EXPECT_FALSE(has_ended(*held)) << "the stalled request ended before the one queued behind it";
    {
        std::scoped_lock lock(second->mutex);
        EXPECT_EQ(second->result, CURLE_COULDNT_CONNECT);
    }

    // Its limit passes during the lookup: it ends by that limit, with the
    // lookup still held.
    auto timed_out = start(client, "http://limited.stall.test/api/validate-token", 300ms);
    ASSERT_TRUE(stalled_at_least(2)) << "the second lookup never reached the stalling resolver";
    ASSERT_TRUE(wait_ended(*timed_out, 60s)) << "the stalled request outlived its limit";
    EXPECT_EQ(returned(), 0) << "the stalled request ended only once its lookup was let go";
    EXPECT_FALSE(has_ended(*held));
    std::scoped_lock lock(timed_out->mutex);
    EXPECT_EQ(timed_out->result, CURLE_OPERATION_TIMEDOUT);
}

} // namespace
