/*
 * Refuses a PNG export whose pixel count would pass export_pixel_limit. export_canvas takes the
 * request's width and height, or else the document's canvas. export_size_refusal multiplies both
 * sides by the scale and compares the product with the limit, building a 400 error that names both
 * sizes. When no canvas size can be found it returns nothing, and the page then does the check
 * itself.
 */
#include "hub/charts/export_size.h"

#include "common/number_text.h"
#include "hub/http/texts.h"

namespace hub::charts {

namespace {

constexpr double default_scale = 2;

// Gives nothing unless `object` is a JSON object whose member is a number above zero; a missing,
// non-numeric, zero or negative member all count as absent.
std::optional<double> positive_member(const nlohmann::json& object, const char* name)
{
    if (!object.is_object())
        return std::nullopt;
    auto member = object.find(name);
    if (member == object.end() || !member->is_number())
        return std::nullopt;
    double value = member->get<double>();
    return value > 0 ? std::optional<double>(value) : std::nullopt;
}

struct CanvasSize {
    double width = 0;
    double height = 0;
};

// The request's dimensions when both are given, else the chart's canvas.
std::optional<CanvasSize> export_canvas(const ExportSizeRequest& request, const nlohmann::json& document)
{
    // Both request sides must be above zero; with only one given, both sides come from the
    // document's canvas, never a mix.
    if (request.width.value_or(0) > 0 && request.height.value_or(0) > 0)
        return CanvasSize {static_cast<double>(*request.width), static_cast<double>(*request.height)};
    if (!document.is_object())
        return std::nullopt;
    auto canvas = document.find("canvas");
    if (canvas == document.end())
        return std::nullopt;
    auto width = positive_member(*canvas, "width");
    auto height = positive_member(*canvas, "height");
    if (!width || !height)
        return std::nullopt;
    return CanvasSize {*width, *height};
}

} // namespace

std::optional<common::Error> export_size_refusal(const ExportSizeRequest& request, const nlohmann::json& document)
{
    auto canvas = export_canvas(request, document);
    if (!canvas)
        return std::nullopt;
    const double width = canvas->width;
    const double height = canvas->height;
    // Doubles hold every product of four u32 values without overflow.
    const double scale = request.scale_factor.value_or(0) > 0 ? *request.scale_factor : default_scale;
    // With no scale asked, a 1000 x 500 canvas counts 2000 x 1000 = 2,000,000 pixels.
    const double pixels = width * scale * height * scale;
    if (pixels <= export_pixel_limit)
        return std::nullopt;
    using common::plain_number_text;
    std::string message(http::text::export_too_large_prefix);
    message += plain_number_text(width * scale) + " x " + plain_number_text(height * scale);
    message += " pixels (scale " + plain_number_text(scale) + " of a " + plain_number_text(width) + " x "
        + plain_number_text(height) + " canvas) is more than the limit of " + plain_number_text(export_pixel_limit)
        + " pixels";
    return common::Error(400, std::move(message));
}

} // namespace hub::charts
