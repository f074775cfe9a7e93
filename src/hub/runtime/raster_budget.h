#pragma once
// How many pixels the Hub's pages draw at once. Every image a page is asked
// to draw at full size (a PNG export, a save) takes its pixels from one
// budget for as long as the page works on it; an image that does not fit
// beside those being drawn waits its turn, in order of arrival, without a
// thread and within its own limit. Each window draws in a web process of its
// own, so without the budget four windows asked for an image at the pixel
// limit each hold one at once, gigabytes apiece.
//
// A request for more than the whole budget is counted as the whole budget:
// alone, any single image is drawn.

#include "hub/runtime/reply_sender.h"

#include <boost/asio/awaitable.hpp>

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>

namespace hub {

// 2^27: the most one export may hold, and so the most drawn at once.
inline constexpr std::uint64_t raster_pixel_budget = 134'217'728;

class RasterBudget {
public:
    // What the budget and its leases share; defined in raster_budget.cpp only.
    struct State;

    explicit RasterBudget(std::uint64_t capacity = raster_pixel_budget);
    RasterBudget(const RasterBudget&) = delete;
    RasterBudget& operator=(const RasterBudget&) = delete;

    // Pixels held while a page draws; handed back when it goes.
    class Lease {
    public:
        Lease(Lease&& other) noexcept;
        Lease& operator=(Lease&& other) noexcept;
        Lease(const Lease&) = delete;
        Lease& operator=(const Lease&) = delete;
        ~Lease();

    private:
        friend class RasterBudget;
        Lease(std::shared_ptr<State> state, std::uint64_t pixels);
        std::shared_ptr<State> m_state;
        std::uint64_t m_pixels = 0;
    };

    struct Turn {
        // answered: the lease is held; timed_out or cancelled: none is, and
        // none ever will be for this request.
        ReplyEnd end = ReplyEnd::cancelled;
        std::optional<Lease> lease;
    };

    // Waits, at most `limit` and without a thread, until `pixels` fit beside
    // the images being drawn and every earlier waiter has had its turn.
    [[nodiscard]] boost::asio::awaitable<Turn> acquire(std::uint64_t pixels, std::chrono::steady_clock::duration limit);

    // Pixels held now, and requests waiting: for tests.
    [[nodiscard]] std::uint64_t pixels_in_use() const;
    [[nodiscard]] std::size_t waiting() const;

private:
    std::shared_ptr<State> m_state;
};

} // namespace hub
