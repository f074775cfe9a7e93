#pragma once
// How many pixels the Hub's pages draw at once. Every raster a chart page
// starts (a PNG export, a save, the drag-out image and its picture) asks for
// its turn with the pixels it is about to draw, and holds them until the
// page says the raster has ended or its window goes: a page stopping an
// image whose request has ended (the Hub tells it) still holds its memory
// until its drawing has stopped, so the pixels go back only then. A
// raster that does not fit beside those being drawn waits, in order of
// arrival, without a thread. Each window draws in a web process of its own,
// so without the budget four windows asked for an image at the pixel limit
// would each draw one at once, a core and a few hundred MB apiece (an
// image that large is drawn in bands; drawn whole it held 1.6 GB).
//
// A raster drawn for a Hub request (an export, a remote save) names the
// request: once the request has ended (answered, timed out, its client gone
// or its window closed) its raster gets no turn, and one waiting is refused
// at once, so a page never draws for a caller that is no longer there.
//
// A request for more than the whole budget is counted as the whole budget:
// alone, any single image is drawn.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace hub {

// 2^27: the most one export may hold, and so the most drawn at once.
inline constexpr std::uint64_t raster_pixel_budget = 134'217'728;

class RasterBudget {
public:
    // What the budget and its open requests share; defined in raster_budget.cpp only.
    struct State;

    explicit RasterBudget(std::uint64_t capacity = raster_pixel_budget);
    RasterBudget(const RasterBudget&) = delete;
    RasterBudget& operator=(const RasterBudget&) = delete;

    // A Hub request whose page may draw or write a file for it, open while
    // the Hub waits for the page's answer; it closes when this goes.
    class OpenRequest {
    public:
        OpenRequest(OpenRequest&& other) noexcept;
        OpenRequest& operator=(OpenRequest&& other) noexcept;
        OpenRequest(const OpenRequest&) = delete;
        OpenRequest& operator=(const OpenRequest&) = delete;
        ~OpenRequest();

    private:
        friend class RasterBudget;
        OpenRequest(std::shared_ptr<State> state, std::string id);
        void close();
        std::shared_ptr<State> m_state;
        std::string m_id;
    };

    [[nodiscard]] OpenRequest open_request(std::string request_id);
    [[nodiscard]] bool request_open(const std::string& request_id) const;

    // Called once: with the turn's id when it is granted (its pixels are
    // then counted until end() or end_window()), or with nothing when it is
    // refused (its request has ended, or its window has closed). Called
    // without the budget's lock, on the thread that freed the pixels.
    using TurnAnswer = std::function<void(std::optional<std::uint64_t> turn)>;

    // Asks for `pixels` on behalf of the window `window`, for the request
    // `request_id` (none: the window's own raster, which waits as long as
    // its window lives). Answers at once when they fit and nobody waits.
    void ask(std::uint64_t pixels, std::string window, std::optional<std::string> request_id, TurnAnswer answer);

    // The raster of `turn` has ended: its pixels go back. False when the
    // window holds no such turn (ended already, or never granted).
    bool end(const std::string& window, std::uint64_t turn);

    // The window has closed: its turns end and its waiters are refused.
    void end_window(const std::string& window);

    // Pixels held now, and turns waiting: for tests.
    [[nodiscard]] std::uint64_t pixels_in_use() const;
    [[nodiscard]] std::size_t waiting() const;

private:
    std::shared_ptr<State> m_state;
};

} // namespace hub
