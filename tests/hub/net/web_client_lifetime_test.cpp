// The web client's lifetime: one of its transfers' callbacks may destroy it.

#include "hub/net/web_client.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <functional>
#include <mutex>

namespace {

// A request to a closed loopback port, which fails at once, and a callback.
class RefusedTransfer final : public hub::net::Transfer {
public:
    explicit RefusedTransfer(std::function<void(CURLcode)> on_finished)
        : m_handle(curl_easy_init())
        , m_on_finished(std::move(on_finished))
    {
        curl_easy_setopt(m_handle.get(), CURLOPT_URL, "http://127.0.0.1:1/");
        curl_easy_setopt(m_handle.get(), CURLOPT_TIMEOUT_MS, 5000L);
    }
    CURL* handle() override { return m_handle.get(); }
    void finished(CURLcode result) override { m_on_finished(result); }

private:
    hub::net::CurlHandle m_handle;
    std::function<void(CURLcode)> m_on_finished;
};

TEST(WebClientLifetime, ATransfersCallbackMayDestroyTheClient)
{
    hub::net::ensure_curl_initialised();
    auto client = std::make_unique<hub::net::WebClient>();
    std::mutex mutex;
    std::condition_variable changed;
    bool destroyed = false;
    std::optional<CURLcode> seen;
    client->start(std::make_unique<RefusedTransfer>([&](CURLcode result) {
        // On the client's own thread: the client goes while its loop is
        // inside this very callback.
        client.reset();
        std::scoped_lock lock(mutex);
        seen = result;
        destroyed = true;
        changed.notify_all();
    }));
    std::unique_lock lock(mutex);
    ASSERT_TRUE(changed.wait_for(lock, std::chrono::seconds(10), [&] { return destroyed; }));
    EXPECT_EQ(seen, CURLE_COULDNT_CONNECT);

    // A new client works as before: nothing global was left broken.
    auto next = std::make_unique<hub::net::WebClient>();
    bool answered = false;
    next->start(std::make_unique<RefusedTransfer>([&](CURLcode) {
        std::scoped_lock inner(mutex);
        answered = true;
        changed.notify_all();
    }));
    ASSERT_TRUE(changed.wait_for(lock, std::chrono::seconds(10), [&] { return answered; }));
}

} // namespace
