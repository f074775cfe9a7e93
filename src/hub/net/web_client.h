#pragma once
// The Hub's requests to the web service, all on one libcurl multi handle
// driven by a thread of its own: a slow or silent service holds no pool
// thread, and any number of requests wait side by side, each within the
// time-out its easy handle carries. Transfers are started from any thread;
// each one hears its result once, on the client's thread, and must not
// block there (it hands the result on, to a completion that posts).

#include "hub/net/curl_support.h"

#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace hub::net {

class Transfer {
public:
    virtual ~Transfer() = default;
    // The prepared easy handle; the transfer owns it and everything its
    // options point to, so they live until the transfer goes.
    [[nodiscard]] virtual CURL* handle() = 0;
    // Called once with the transfer's result, after the handle has left the
    // multi handle. CURLE_ABORTED_BY_CALLBACK when the client stopped first.
    virtual void finished(CURLcode result) = 0;
};

class WebClient {
public:
    // Starts the thread at once.
    WebClient();
    ~WebClient(); // stop()
    WebClient(const WebClient&) = delete;
    WebClient& operator=(const WebClient&) = delete;

    // Queues the transfer for the client's thread. After stop() it finishes
    // at once, on the calling thread, as aborted.
    void start(std::unique_ptr<Transfer> transfer);

    // Ends every transfer in flight or queued (each finishes as aborted) and
    // joins the thread, which never waits on the network itself: libcurl
    // resolves names on threads of its own, and a transfer made with the
    // common options (quick exit) never waits for one of those to end, when
    // it times out or is removed. Called from a transfer's own callback, it
    // leaves the thread to end once the callback returns, so a callback may
    // destroy the client. Later calls do nothing.
    void stop();

private:
    struct Loop;
    static void run(Loop& loop);

    std::shared_ptr<Loop> m_loop;
    std::once_flag m_joined;
    std::thread m_thread;
};

} // namespace hub::net
