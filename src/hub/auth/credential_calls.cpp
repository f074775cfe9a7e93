#include "hub/auth/credential_calls.h"

#include <condition_variable>
#include <deque>
#include <mutex>
#include <system_error>
#include <thread>

namespace hub::auth {

struct CredentialCalls::Job {
    enum class State { queued, running, finished, dropped };
    std::function<void(CredentialStore&)> body;
    State state = State::queued;
};

// Shared with the worker, which may outlive the CredentialCalls that made it
// (a call stuck in the store keeps it, and the store, alive until it returns).
struct CredentialCalls::Queue {
    std::shared_ptr<CredentialStore> store;
    std::mutex mutex;
    // Jobs added, a job finished, or closing.
    std::condition_variable changed;
    std::deque<std::shared_ptr<Job>> jobs;
    bool worker_started = false;
    bool closing = false;
};

CredentialCalls::CredentialCalls(std::shared_ptr<CredentialStore> store) : m_queue(std::make_shared<Queue>())
{
    m_queue->store = std::move(store);
}

CredentialCalls::~CredentialCalls()
{
    std::scoped_lock lock(m_queue->mutex);
    m_queue->closing = true;
    m_queue->changed.notify_all();
}

bool CredentialCalls::run(std::function<void(CredentialStore&)> body, std::chrono::milliseconds deadline)
{
    auto job = std::make_shared<Job>();
    job->body = std::move(body);
    std::unique_lock lock(m_queue->mutex);
    if (!m_queue->worker_started) {
        try {
            std::thread([queue = m_queue] { work(queue); }).detach();
        } catch (const std::system_error&) {
            // No thread, no answer: the callers' fall-back for a store that
            // never answers.
            return false;
        }
        m_queue->worker_started = true;
    }
    m_queue->jobs.push_back(job);
    m_queue->changed.notify_all();
    if (m_queue->changed.wait_for(lock, deadline, [&] { return job->state == Job::State::finished; }))
        return true;
    if (job->state == Job::State::queued) {
        job->state = Job::State::dropped;
        return false;
    }
    // Still running. Cancelled under the queue lock so that the worker cannot
    // have moved on to the next call meanwhile; cancelling only flags the
    // store's call and never waits.
    m_queue->store->cancel_running_call();
    return false;
}

std::optional<common::Result<std::optional<std::string>>> CredentialCalls::read_secret(
    std::chrono::milliseconds deadline)
{
    auto answer = std::make_shared<std::optional<common::Result<std::optional<std::string>>>>();
    if (!run([answer](CredentialStore& store) { *answer = store.read_secret(); }, deadline))
        return std::nullopt;
    return std::move(*answer);
}

std::optional<common::Result<void>> CredentialCalls::write_secret(std::string secret,
    std::chrono::milliseconds deadline)
{
    auto answer = std::make_shared<std::optional<common::Result<void>>>();
    auto body = [answer, secret = std::move(secret)](CredentialStore& store) { *answer = store.write_secret(secret); };
    if (!run(std::move(body), deadline))
        return std::nullopt;
    return std::move(*answer);
}

std::optional<common::Result<void>> CredentialCalls::delete_secret(std::chrono::milliseconds deadline)
{
    auto answer = std::make_shared<std::optional<common::Result<void>>>();
    if (!run([answer](CredentialStore& store) { *answer = store.delete_secret(); }, deadline))
        return std::nullopt;
    return std::move(*answer);
}

void CredentialCalls::work(const std::shared_ptr<Queue>& queue)
{
    using State = Job::State;
    std::unique_lock lock(queue->mutex);
    for (;;) {
        // Idle until there is work: this thread has nothing else to wait for.
        queue->changed.wait(lock, [&] { return queue->closing || !queue->jobs.empty(); });
        if (queue->jobs.empty())
            return; // closing, and nothing left to run
        auto job = std::move(queue->jobs.front());
        queue->jobs.pop_front();
        if (job->state == State::dropped)
            continue;
        job->state = State::running;
        lock.unlock();
        try {
            job->body(*queue->store);
        } catch (...) {
            // Finishes without an answer; the caller treats it as none.
        }
        lock.lock();
        job->state = State::finished;
        queue->changed.notify_all();
    }
}

} // namespace hub::auth
