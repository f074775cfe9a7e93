#include "hub/net/web_client.h"

#include "common/debug_log.h"

#include <dirent.h>
#include <fcntl.h>

#include <cstdlib>
#include <exception>
#include <map>
#include <set>
#include <string>

namespace hub::net {

namespace {

// A transfer's own failure ends that transfer only, never the client.
void finish(Transfer& transfer, CURLcode result)
{
    try {
        transfer.finished(result);
    } catch (const std::exception& error) {
        common::write_stderr_line(std::string("[hub] web request callback failed: ") + error.what());
    } catch (...) {
        common::write_stderr_line("[hub] web request callback failed");
    }
}

std::set<int> open_descriptors()
{
    std::set<int> found;
    if (DIR* folder = ::opendir("/proc/self/fd")) {
        // The listing's own descriptor is free again once it is closed.
        int own = ::dirfd(folder);
        while (dirent* entry = ::readdir(folder)) {
            if (entry->d_name[0] != '.' && std::atoi(entry->d_name) != own)
                found.insert(std::atoi(entry->d_name));
        }
        ::closedir(folder);
    }
    return found;
}

// libcurl opens the multi handle's wake-up socket pair without close-on-exec,
// and it lives as long as the client: a web process started by WebKit would
// inherit it. Every descriptor the Hub opens is close-on-exec, so marking
// whatever appeared meanwhile (above the standard streams) is safe.
CURLM* make_multi_handle()
{
    auto before = open_descriptors();
    CURLM* multi = curl_multi_init();
    for (int descriptor : open_descriptors()) {
        if (descriptor > 2 && !before.contains(descriptor)) {
            int flags = ::fcntl(descriptor, F_GETFD);
            if (flags >= 0)
                (void)::fcntl(descriptor, F_SETFD, flags | FD_CLOEXEC);
        }
    }
    return multi;
}

// How long one poll may sleep when nothing happens; wake-ups and socket
// activity end it earlier, so this only bounds a missed signal.
constexpr int idle_poll_ms = 1000;

} // namespace

// What the client and its thread share. The thread holds it too, so a
// client destroyed by one of its own transfers' callbacks (on the client's
// thread, which cannot join itself) leaves the loop its multi handle until
// the loop has ended; the last holder cleans the handle up.
struct WebClient::Loop {
    CURLM* multi = nullptr;
    std::mutex mutex;
    std::vector<std::unique_ptr<Transfer>> queued;
    bool stopping = false;

    Loop() = default;
    Loop(const Loop&) = delete;
    Loop& operator=(const Loop&) = delete;
    ~Loop()
    {
        if (multi)
            curl_multi_cleanup(multi);
    }
};

WebClient::WebClient()
    : m_loop(std::make_shared<Loop>())
{
    ensure_curl_initialised();
    m_loop->multi = make_multi_handle();
    if (m_loop->multi)
        m_thread = std::thread([loop = m_loop] { run(*loop); });
}

WebClient::~WebClient()
{
    stop();
}

void WebClient::start(std::unique_ptr<Transfer> transfer)
{
    Loop& loop = *m_loop;
    {
        std::scoped_lock lock(loop.mutex);
        if (!loop.stopping && loop.multi) {
            loop.queued.push_back(std::move(transfer));
            transfer = nullptr;
        }
    }
    if (transfer) {
        finish(*transfer, loop.multi ? CURLE_ABORTED_BY_CALLBACK : CURLE_OUT_OF_MEMORY);
        return;
    }
    curl_multi_wakeup(loop.multi);
}

void WebClient::stop()
{
    Loop& loop = *m_loop;
    {
        std::scoped_lock lock(loop.mutex);
        loop.stopping = true;
    }
    if (!loop.multi)
        return;
    curl_multi_wakeup(loop.multi);
    std::call_once(m_joined, [this] {
        if (!m_thread.joinable())
            return;
        // Stopped from one of its own callbacks: the loop ends by itself once
        // the callback returns, holding what it uses.
        if (m_thread.get_id() == std::this_thread::get_id())
            m_thread.detach();
        else
            m_thread.join();
    });
}

void WebClient::run(Loop& loop)
{
    std::map<CURL*, std::unique_ptr<Transfer>> active;
    auto end = [&](CURL* easy, CURLcode result) {
        curl_multi_remove_handle(loop.multi, easy);
        auto found = active.find(easy);
        if (found == active.end())
            return;
        auto transfer = std::move(found->second);
        active.erase(found);
        finish(*transfer, result);
    };
    for (;;) {
        std::vector<std::unique_ptr<Transfer>> arrived;
        bool stopping = false;
        {
            std::scoped_lock lock(loop.mutex);
            arrived.swap(loop.queued);
            stopping = loop.stopping;
        }
        for (auto& transfer : arrived) {
            CURL* easy = transfer->handle();
            if (stopping || !easy) {
                finish(*transfer, easy ? CURLE_ABORTED_BY_CALLBACK : CURLE_FAILED_INIT);
                continue;
            }
            if (curl_multi_add_handle(loop.multi, easy) != CURLM_OK) {
                finish(*transfer, CURLE_FAILED_INIT);
                continue;
            }
            active.emplace(easy, std::move(transfer));
        }
        if (stopping)
            break;
        int running = 0;
        curl_multi_perform(loop.multi, &running);
        int left = 0;
        while (CURLMsg* message = curl_multi_info_read(loop.multi, &left)) {
            if (message->msg == CURLMSG_DONE)
                end(message->easy_handle, message->data.result);
        }
        curl_multi_poll(loop.multi, nullptr, 0, idle_poll_ms, nullptr);
    }
    while (!active.empty())
        end(active.begin()->first, CURLE_ABORTED_BY_CALLBACK);
}

} // namespace hub::net
