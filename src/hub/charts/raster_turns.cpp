#include "hub/charts/raster_turns.h"

#include "hub/charts/chart_texts.h"

#include <charconv>
#include <cmath>
#include <limits>

namespace hub::charts {

namespace {

const std::string& caller(CommandCall& call) { return call.command.window_label; }

// The pixels as the page counted them; anything not a positive count asks
// for one pixel, and the budget counts a larger one as the whole budget.
std::uint64_t pixel_count(double pixels)
{
    if (!(pixels >= 1))
        return 1;
    if (!(pixels < static_cast<double>(std::numeric_limits<std::uint64_t>::max())))
        return std::numeric_limits<std::uint64_t>::max();
    return static_cast<std::uint64_t>(std::ceil(pixels));
}

std::optional<std::uint64_t> turn_number(const std::string& text)
{
    std::uint64_t turn = 0;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), turn);
    if (error != std::errc() || end != text.data() + text.size())
        return std::nullopt;
    return turn;
}

} // namespace

namespace commands {

void request_raster_turn(CommandCall& call, CommandAnswer answer)
{
    auto pixels = pixel_count(call.args.number("pixels"));
    // The answer waits for the turn without a thread: the budget calls it
    // from whichever thread frees the pixels, or refuses it.
    call.hub.state.raster_budget.ask(pixels, caller(call), call.args.optional_text("requestId"),
        [answer = std::move(answer)](std::optional<std::uint64_t> turn) {
            if (turn)
                answer(nlohmann::json(std::to_string(*turn)));
            else
                answer(common::Error(std::string(text::raster_turn_refused)));
        });
    // The end-to-end tests wait on the turns taken and waiting.
    call.hub.notify_windows_changed();
}

common::Result<nlohmann::json> end_raster_turn(CommandCall& call)
{
    // A turn already ended (its window's close ended it first) is no fault.
    if (auto turn = turn_number(call.args.text("turnId")))
        (void)call.hub.state.raster_budget.end(caller(call), *turn);
    call.hub.notify_windows_changed();
    return nlohmann::json(nullptr);
}

} // namespace commands

common::Result<void> check_request_open(CommandCall& call)
{
    auto request_id = call.args.optional_text("requestId");
    if (request_id && !call.hub.state.raster_budget.request_open(*request_id))
        return common::Error(std::string(text::request_ended));
    return {};
}

common::StillWanted request_still_open(CommandCall& call)
{
    auto request_id = call.args.optional_text("requestId");
    if (!request_id)
        return {};
    // The budget lives as long as the Hub, which outlives every command's work.
    return [&budget = call.hub.state.raster_budget, id = std::move(*request_id)] { return budget.request_open(id); };
}

} // namespace hub::charts
