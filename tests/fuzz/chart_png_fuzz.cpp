// libFuzzer target: chart files from outside (opened, dropped, or handed
// over as base64 by a page) through the chunk walk, the payload decoders and
// the base64 check. Nothing may crash, hang or grow without bound; a
// decoded document must serialise back to JSON and stay within the cost
// limits it was read under (values, nesting, text length).

#include "hub/charts/chart_files.h"
#include "hub/charts/chart_png.h"

#include <cstddef>
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <string_view>

namespace {

// Small limits keep each run fast and let inputs reach them; that the
// limits hold is what matters.
constexpr common::JsonLimits fuzz_limits {.max_bytes = 1u << 20, .max_values = 4096, .max_depth = 64, .max_text_bytes = 256};

void require(bool holds)
{
    if (!holds)
        std::abort();
}

// Values, member names included, and the deepest nesting, as the meter counts them.
void measure(const nlohmann::json& value, std::size_t depth, std::size_t& values, std::size_t& deepest)
{
    ++values;
    if (value.is_string())
        require(value.get_ref<const std::string&>().size() <= fuzz_limits.max_text_bytes);
    if (!value.is_structured())
        return;
    deepest = std::max(deepest, depth + 1);
    for (auto item = value.begin(); item != value.end(); ++item) {
        if (value.is_object()) {
            ++values;
            require(item.key().size() <= fuzz_limits.max_text_bytes);
        }
        measure(*item, depth + 1, values, deepest);
    }
}

void check_decoded(std::span<const std::uint8_t> png)
{
    auto decoded = hub::charts::decode_chart_data_from_png(png, fuzz_limits);
    if (!decoded || !*decoded)
        return;
    (void)(*decoded)->dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    std::size_t values = 0;
    std::size_t deepest = 0;
    measure(**decoded, 0, values, deepest);
    require(values <= fuzz_limits.max_values);
    require(deepest <= fuzz_limits.max_depth);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    check_decoded(std::span<const std::uint8_t>(data, size));
    auto bytes = hub::charts::decode_png_base64(std::string_view(reinterpret_cast<const char*>(data), size));
    if (bytes)
        check_decoded(*bytes);
    return 0;
}
