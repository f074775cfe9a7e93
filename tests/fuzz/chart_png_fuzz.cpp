// libFuzzer target: chart files from outside (opened, dropped, or handed
// over as base64 by a page) through the chunk walk, the payload decoders and
// the base64 check. Nothing may crash, hang or grow without bound; a
// decoded document must serialise back to JSON.

#include "hub/charts/chart_files.h"
#include "hub/charts/chart_png.h"

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    std::span<const std::uint8_t> input(data, size);
    // A small inflate limit keeps each run fast; the limit check is what matters.
    auto decoded = hub::charts::decode_chart_data_from_png(input, 1u << 20);
    if (decoded && *decoded)
        (void)(*decoded)->dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);

    auto bytes = hub::charts::decode_png_base64(std::string_view(reinterpret_cast<const char*>(data), size));
    if (bytes)
        (void)hub::charts::decode_chart_data_from_png(*bytes, 1u << 20);
    return 0;
}
