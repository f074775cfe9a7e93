#pragma once
// The Hub's threads besides the UI thread, created once at start-up and
// shared by everything that waits or blocks: one Asio context for I/O and
// timers (the HTTP server, the bridges, the sign-in listener, the background
// tasks' timers); one pool for routes' file work, whose callers stop waiting
// at a limit; one for the background tasks' bodies (chart file opens, the
// first window, the tray's refresh, a downloaded update's signature check and
// its install); a small pool for the Hub's
// upkeep (the port file's rewrite, keeping a new session); and the web
// client, whose one thread carries every request to the web service side by
// side. Each kind of slow work has threads of its own, so routes' writes
// stuck on a stalled folder hold up neither a task, nor the upkeep, nor a
// sign-in check. Calls that may never return keep threads of their own and
// never come here.
//
// Only files that post work include this header: it brings in Asio.

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/thread_pool.hpp>

#include "hub/net/web_client.h"

#include <chrono>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

namespace hub {

struct ExecutorsOptions {
    unsigned io_threads = 2;
    // Routes' file work: a stalled folder can hold these, and only these.
    unsigned blocking_threads = 2;
    unsigned upkeep_threads = 2;
    unsigned task_threads = 4;
};

class Executors {
public:
    // Starts the threads at once: work may be posted from the first moment.
    explicit Executors(ExecutorsOptions options = {});
    // Stops, waits for the threads without a limit and shuts down.
    ~Executors();
    Executors(const Executors&) = delete;
    Executors& operator=(const Executors&) = delete;

    [[nodiscard]] boost::asio::io_context& io() { return m_io; }
    [[nodiscard]] boost::asio::thread_pool& blocking() { return m_blocking; }
    [[nodiscard]] boost::asio::thread_pool& upkeep() { return m_upkeep; }
    [[nodiscard]] boost::asio::thread_pool& tasks() { return m_tasks; }
    [[nodiscard]] net::WebClient& web() { return m_web; }

    // Stops the context and the pools (queued work is not run), ends the web
    // client's requests (each answers as aborted) and joins every thread by
    // the deadline. False when a thread was still busy then
    // (a blocking call nobody can interrupt): it is left running, and this
    // object must then outlive the process. Later calls return the first
    // call's answer.
    [[nodiscard]] bool stop(std::chrono::steady_clock::time_point deadline);

    // After a stop() that joined: destroys every handler and coroutine frame
    // still queued or waiting, now, while the objects they refer to are still
    // alive. Owners call it before destroying what those frames use; the
    // context and the pool themselves stay until this object goes, so I/O
    // objects destroyed afterwards are still valid.
    void shutdown();

private:
    // Asio destroys pending handlers only in shutdown(), which it keeps
    // protected for the destructor; these expose it.
    class Context : public boost::asio::io_context {
    public:
        using boost::asio::io_context::io_context;
        using boost::asio::execution_context::shutdown;
    };
    class Pool : public boost::asio::thread_pool {
    public:
        using boost::asio::thread_pool::thread_pool;
        using boost::asio::execution_context::shutdown;
    };

    Context m_io;
    Pool m_blocking;
    Pool m_upkeep;
    Pool m_tasks;
    // After the context: a request it ends posts its answer there.
    net::WebClient m_web;
    std::optional<boost::asio::executor_work_guard<boost::asio::io_context::executor_type>> m_keep_running;
    std::vector<std::thread> m_io_threads;
    std::once_flag m_stopped;
    bool m_joined = false;
    bool m_shut_down = false;
};

} // namespace hub
