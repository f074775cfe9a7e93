#include "hub/runtime/freed_memory.h"

#include <atomic>
#include <condition_variable>
#include <malloc.h>
#include <mutex>
#include <thread>

namespace hub {

namespace {

std::atomic<std::size_t> freed_since_returned {0};

std::mutex returns_mutex;
HeapReturns returns;

// The thread that returns the heap when asked. Started at the first ask and
// gone with the process: a return it is in the middle of at exit is harmless.
class Returner {
public:
    void ask()
    {
        {
            std::scoped_lock lock(returns_mutex);
            ++returns.asked;
        }
        std::call_once(m_started, [this] { std::thread([this] { serve(); }).detach(); });
        {
            std::scoped_lock lock(m_mutex);
            m_asked = true;
        }
        m_changed.notify_one();
    }

private:
    [[noreturn]] void serve()
    {
        for (;;) {
            {
                std::unique_lock lock(m_mutex);
                m_changed.wait(lock, [this] { return m_asked; });
                m_asked = false;
            }
            return_freed_memory();
        }
    }

    std::once_flag m_started;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    bool m_asked = false;
};

// Never destroyed: the detached thread uses it until the process ends.
Returner& returner()
{
    static auto* one = new Returner;
    return *one;
}

} // namespace

void return_freed_memory()
{
    (void)malloc_trim(0);
    std::scoped_lock lock(returns_mutex);
    ++returns.made;
    returns.last_thread = std::this_thread::get_id();
}

void note_freed_memory(std::size_t bytes)
{
    if (bytes == 0)
        return;
    const std::size_t total = freed_since_returned.fetch_add(bytes) + bytes;
    if (total < freed_memory_worth_returning)
        return;
    // One caller asks for what the count held; frees counted meanwhile wait
    // for the next.
    std::size_t expected = total;
    while (expected >= freed_memory_worth_returning
        && !freed_since_returned.compare_exchange_weak(expected, 0)) {
    }
    if (expected >= freed_memory_worth_returning)
        returner().ask();
}

void note_freed_document(std::size_t text_bytes) { note_freed_memory(text_bytes); }

HeapReturns heap_returns()
{
    std::scoped_lock lock(returns_mutex);
    return returns;
}

} // namespace hub
