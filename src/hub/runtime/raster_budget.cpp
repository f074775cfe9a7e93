/*
 * Shares a fixed budget of pixels among rasterizing work in first-come order. Grants and refusals
 * are worked out under the state's mutex and delivered only after it is released, as a call to the
 * asker's answer with its turn or with no value. A granted turn keeps its pixels until end names
 * it with the same window, or until end_window drops everything of that window. An OpenRequest
 * from open_request refuses the queued asks carrying its id when it closes, and asks naming an id
 * that is not open are refused at once.
 */
#include "hub/runtime/raster_budget.h"

#include <algorithm>
#include <list>
#include <mutex>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

namespace hub {

namespace {

// A queued ask; once granted, its turn becomes the key of its entry in held.
struct Waiter {
    std::uint64_t turn = 0;
    std::uint64_t pixels = 0;
    std::string window;
    std::optional<std::string> request_id;
    RasterBudget::TurnAnswer answer;
};

// Pixels granted to one turn, and the window that end must name to give them back.
struct Held {
    std::string window;
    std::uint64_t pixels = 0;
};

// Answers worked out under the lock, given once it is released: an answer
// may reach a page, or ask again.
using Deliveries = std::vector<std::pair<RasterBudget::TurnAnswer, std::optional<std::uint64_t>>>;

// A granted answer receives its turn, a refused one nullopt; an empty answer is skipped.
void deliver(Deliveries& deliveries)
{
    for (auto& [answer, turn] : deliveries) {
        if (answer)
            answer(turn);
    }
}

} // namespace

struct RasterBudget::State {
    // A total of zero becomes one, so the clamp in ask keeps its lower bound at or below its upper
    // bound and any single waiter fits an empty budget.
    explicit State(std::uint64_t total) : capacity(std::max<std::uint64_t>(total, 1)) {}

    // Grants every waiter at the head of the queue that now fits. Nobody
    // jumps the queue: a small image behind a large one waits too, so the
    // large one is not starved.
    void grant_locked(Deliveries& deliveries)
    {
        // With capacity 100 and 70 in use, a head asking 40 makes 110 and waits, and a waiter
        // behind it asking 10 waits with it.
        while (!queue.empty() && in_use + queue.front().pixels <= capacity) {
            auto& head = queue.front();
            in_use += head.pixels;
            held[head.turn] = Held {head.window, head.pixels};
            // The answer is moved out before pop_front destroys the waiter.
            deliveries.emplace_back(std::move(head.answer), head.turn);
            queue.pop_front();
        }
    }

    // Refuses the waiters `leaves` picks, then lets in those that fit now.
    template <class Predicate>
    void refuse_waiters_locked(Predicate leaves, Deliveries& deliveries)
    {
        for (auto waiter = queue.begin(); waiter != queue.end();) {
            if (leaves(*waiter)) {
                deliveries.emplace_back(std::move(waiter->answer), std::nullopt);
                waiter = queue.erase(waiter);
            } else {
                ++waiter;
            }
        }
        grant_locked(deliveries);
    }

    void close_request(const std::string& id)
    {
        Deliveries deliveries;
        {
            std::scoped_lock lock(mutex);
            // Erased first, so an ask naming this id that comes later is refused at once instead
            // of queued.
            open_requests.erase(id);
            refuse_waiters_locked([&](const Waiter& waiter) { return waiter.request_id == id; }, deliveries);
        }
        deliver(deliveries);
    }

    const std::uint64_t capacity;
    mutable std::mutex mutex;
    std::uint64_t in_use = 0;
    std::uint64_t next_turn = 1;
    std::unordered_set<std::string> open_requests;
    std::list<Waiter> queue;
    std::unordered_map<std::uint64_t, Held> held;
};

RasterBudget::RasterBudget(std::uint64_t capacity) : m_state(std::make_shared<State>(capacity)) {}

RasterBudget::OpenRequest::OpenRequest(std::shared_ptr<State> state, std::string id)
    : m_state(std::move(state))
    , m_id(std::move(id))
{
}

RasterBudget::OpenRequest::OpenRequest(OpenRequest&& other) noexcept
    : m_state(std::move(other.m_state))
    , m_id(std::move(other.m_id))
{
}

RasterBudget::OpenRequest& RasterBudget::OpenRequest::operator=(OpenRequest&& other) noexcept
{
    if (this != &other) {
        close();
        m_state = std::move(other.m_state);
        m_id = std::move(other.m_id);
    }
    return *this;
}

RasterBudget::OpenRequest::~OpenRequest() { close(); }

void RasterBudget::OpenRequest::close()
{
    // The exchange makes close run at most once, and a moved-from OpenRequest holds no state, so
    // each id is closed once.
    if (auto state = std::exchange(m_state, nullptr))
        state->close_request(m_id);
}

RasterBudget::OpenRequest RasterBudget::open_request(std::string request_id)
{
    {
        std::scoped_lock lock(m_state->mutex);
        m_state->open_requests.insert(request_id);
    }
    return OpenRequest(m_state, std::move(request_id));
}

bool RasterBudget::request_open(const std::string& request_id) const
{
    std::scoped_lock lock(m_state->mutex);
    return m_state->open_requests.contains(request_id);
}

void RasterBudget::ask(std::uint64_t pixels, std::string window, std::optional<std::string> request_id,
    TurnAnswer answer)
{
    auto& state = *m_state;
    Deliveries deliveries;
    {
        std::scoped_lock lock(state.mutex);
        // The request has already closed: the ask is refused without taking a turn.
        if (request_id && !state.open_requests.contains(*request_id)) {
            deliveries.emplace_back(std::move(answer), std::nullopt);
        } else {
            Waiter waiter;
            waiter.turn = state.next_turn++;
            // Zero pixels become 1, and an image larger than the whole budget becomes capacity, so
            // it is granted once the budget is empty instead of waiting forever.
            waiter.pixels = std::clamp<std::uint64_t>(pixels, 1, state.capacity);
            waiter.window = std::move(window);
            waiter.request_id = std::move(request_id);
            waiter.answer = std::move(answer);
            state.queue.push_back(std::move(waiter));
            state.grant_locked(deliveries);
        }
    }
    deliver(deliveries);
}

bool RasterBudget::end(const std::string& window, std::uint64_t turn)
{
    auto& state = *m_state;
    Deliveries deliveries;
    {
        std::scoped_lock lock(state.mutex);
        auto held = state.held.find(turn);
        // An unknown or already ended turn, or one granted to another window, changes nothing and
        // returns false.
        if (held == state.held.end() || held->second.window != window)
            return false;
        // The min keeps in_use from wrapping below zero.
        state.in_use -= std::min(held->second.pixels, state.in_use);
        state.held.erase(held);
        state.grant_locked(deliveries);
    }
    deliver(deliveries);
    return true;
}

void RasterBudget::end_window(const std::string& window)
{
    auto& state = *m_state;
    Deliveries deliveries;
    {
        std::scoped_lock lock(state.mutex);
        std::erase_if(state.held, [&](const auto& entry) {
            if (entry.second.window != window)
                return false;
            state.in_use -= std::min(entry.second.pixels, state.in_use);
            return true;
        });
        // Releasing the window's held pixels first lets the grant inside refuse_waiters_locked
        // admit other windows' waiters into them.
        state.refuse_waiters_locked([&](const Waiter& waiter) { return waiter.window == window; }, deliveries);
    }
    deliver(deliveries);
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
