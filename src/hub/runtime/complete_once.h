#pragma once
// Hands a result to a waiting Asio handler exactly once: detaches its
// cancellation slot, so a late cancel cannot reach a finished wait, and posts
// the call to the handler's own executor, never running it inline on the
// thread that happened to finish the wait.

#include <boost/asio/associated_cancellation_slot.hpp>
#include <boost/asio/associated_executor.hpp>
#include <boost/asio/post.hpp>

#include <optional>
#include <utility>

namespace hub {

template <class Handler, class Value>
void complete_once(std::optional<Handler>& handler, Value value)
{
    namespace asio = boost::asio;
    auto slot = asio::get_associated_cancellation_slot(*handler);
    if (slot.is_connected())
        slot.clear();
    Handler done = std::move(*handler);
    handler.reset();
    auto executor = asio::get_associated_executor(done);
    asio::post(executor, [done = std::move(done), value = std::move(value)]() mutable {
        std::move(done)(std::move(value));
    });
}

} // namespace hub
