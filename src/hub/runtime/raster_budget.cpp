#include "hub/runtime/raster_budget.h"

#include "hub/runtime/reply_channel.h"

#include <boost/asio/use_awaitable.hpp>

#include <algorithm>
#include <list>
#include <mutex>
#include <utility>
#include <vector>

namespace hub {

namespace {

struct Waiter {
    std::uint64_t pixels = 0;
    ReplySender<bool> sender;
    // Set under the budget's lock when the pixels were counted for it.
    bool granted = false;
};

} // namespace

struct RasterBudget::State {
    explicit State(std::uint64_t total) : capacity(std::max<std::uint64_t>(total, 1)) {}

    // Counts the pixels of every waiter at the head of the queue that now
    // fits, and returns their senders, to be told after the lock is gone.
    std::vector<ReplySender<bool>> grant_locked()
    {
        std::vector<ReplySender<bool>> granted;
        while (!queue.empty() && in_use + queue.front()->pixels <= capacity) {
            auto& head = queue.front();
            in_use += head->pixels;
            head->granted = true;
            granted.push_back(std::move(head->sender));
            queue.pop_front();
        }
        return granted;
    }

    void release(std::uint64_t pixels)
    {
        std::vector<ReplySender<bool>> granted;
        {
            std::scoped_lock lock(mutex);
            in_use -= std::min(pixels, in_use);
            granted = grant_locked();
        }
        for (auto& sender : granted)
            sender.send(true);
    }

    const std::uint64_t capacity;
    mutable std::mutex mutex;
    std::uint64_t in_use = 0;
    std::list<std::shared_ptr<Waiter>> queue;
};

RasterBudget::RasterBudget(std::uint64_t capacity) : m_state(std::make_shared<State>(capacity)) {}

RasterBudget::Lease::Lease(std::shared_ptr<State> state, std::uint64_t pixels)
    : m_state(std::move(state))
    , m_pixels(pixels)
{
}

RasterBudget::Lease::Lease(Lease&& other) noexcept
    : m_state(std::move(other.m_state))
    , m_pixels(std::exchange(other.m_pixels, 0))
{
}

RasterBudget::Lease& RasterBudget::Lease::operator=(Lease&& other) noexcept
{
    if (this != &other) {
        if (m_state)
            m_state->release(m_pixels);
        m_state = std::move(other.m_state);
        m_pixels = std::exchange(other.m_pixels, 0);
    }
    return *this;
}

RasterBudget::Lease::~Lease()
{
    if (m_state)
        m_state->release(m_pixels);
}

namespace {

using RasterBudgetState = RasterBudget::State;

// A waiter's place in the queue, left however its wait ends, the destruction
// of its coroutine included: a turn granted meanwhile is handed back, so no
// pixels stay counted for a request that will never draw.
class QueuedWaiter {
public:
    QueuedWaiter(std::shared_ptr<RasterBudgetState> state, std::shared_ptr<Waiter> waiter)
        : m_state(std::move(state))
        , m_waiter(std::move(waiter))
    {
    }
    QueuedWaiter(const QueuedWaiter&) = delete;
    QueuedWaiter& operator=(const QueuedWaiter&) = delete;
    ~QueuedWaiter()
    {
        if (!m_settled && settle())
            m_state->release(m_waiter->pixels);
    }

    // Takes the waiter out of the queue unless it was granted; true when it was.
    bool settle()
    {
        m_settled = true;
        bool granted = false;
        std::vector<ReplySender<bool>> unblocked;
        {
            std::scoped_lock lock(m_state->mutex);
            granted = m_waiter->granted;
            if (!granted) {
                m_state->queue.remove(m_waiter);
                // A waiter that leaves the head may let smaller ones behind it in.
                unblocked = m_state->grant_locked();
            }
        }
        for (auto& sender : unblocked)
            sender.send(true);
        return granted;
    }

private:
    std::shared_ptr<RasterBudgetState> m_state;
    std::shared_ptr<Waiter> m_waiter;
    bool m_settled = false;
};

} // namespace

boost::asio::awaitable<RasterBudget::Turn> RasterBudget::acquire(std::uint64_t pixels,
    std::chrono::steady_clock::duration limit)
{
    auto state = m_state;
    pixels = std::clamp<std::uint64_t>(pixels, 1, state->capacity);
    auto waiter = std::make_shared<Waiter>();
    waiter->pixels = pixels;
    auto channel = make_reply_channel<bool>();
    bool at_once = false;
    {
        std::scoped_lock lock(state->mutex);
        // Nobody jumps the queue: a small image behind a large one waits too,
        // so the large one is not starved.
        if (state->queue.empty() && state->in_use + pixels <= state->capacity) {
            state->in_use += pixels;
            at_once = true;
        } else {
            waiter->sender = std::move(channel.sender);
            state->queue.push_back(waiter);
        }
    }
    if (at_once) {
        Turn turn;
        turn.end = ReplyEnd::answered;
        turn.lease.emplace(Lease(state, pixels));
        co_return turn;
    }

    QueuedWaiter queued(state, waiter);
    auto outcome = co_await channel.receiver.async_wait(limit, boost::asio::use_awaitable);
    Turn turn;
    if (queued.settle()) {
        turn.lease.emplace(Lease(state, pixels));
        if (outcome.end == ReplyEnd::answered) {
            turn.end = ReplyEnd::answered;
            co_return turn;
        }
        // Granted as the limit passed: the caller is told it is too late, so
        // the pixels go back unused.
        turn.lease.reset();
    }
    turn.end = outcome.end == ReplyEnd::cancelled ? ReplyEnd::cancelled : ReplyEnd::timed_out;
    co_return turn;
}

std::uint64_t RasterBudget::pixels_in_use() const
{
    std::scoped_lock lock(m_state->mutex);
    return m_state->in_use;
}

std::size_t RasterBudget::waiting() const
{
    std::scoped_lock lock(m_state->mutex);
    return m_state->queue.size();
}

} // namespace hub
