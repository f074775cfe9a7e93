#pragma once
// A Completion (common/completion.h) that resumes an Asio operation: the
// answer is posted to the handler's own executor, never run inline on the
// thread that happened to deliver it, and the executor is kept from running
// out of work while the answer is awaited. Dropped uncalled, it resumes the
// operation with `if_dropped`.

#include "common/completion.h"

#include <boost/asio/associated_executor.hpp>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/post.hpp>

#include <utility>

namespace hub {

template <class T, class Handler>
[[nodiscard]] common::Completion<T> asio_completion(Handler handler, T if_dropped)
{
    namespace asio = boost::asio;
    auto work = asio::make_work_guard(asio::get_associated_executor(handler));
    return common::Completion<T>(
        [handler = std::move(handler), work = std::move(work)](T value) mutable {
            auto executor = asio::get_associated_executor(handler);
            asio::post(executor, [handler = std::move(handler), value = std::move(value)]() mutable {
                std::move(handler)(std::move(value));
            });
            work.reset();
        },
        std::move(if_dropped));
}

} // namespace hub
