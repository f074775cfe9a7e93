/*
 * Builds the JSON a chart page boots from, and the window size it opens at. chart_boot_payload
 * stamps a document and a file path with the current UTC time. restarted_chart_boot_payload builds
 * on it for a reloaded page, then puts back the stored creation time and adds the unsaved flag.
 * inner_size_for_boot_payload reads the canvas size back out of such a payload.
 */
#include "hub/shell/boot_payload.h"

#include <cstdio>
#include <ctime>

namespace hub {

std::string rfc3339_utc(std::chrono::system_clock::time_point time)
{
    using namespace std::chrono;
    auto since_epoch = time.time_since_epoch();
    // floor, not truncation, keeps the remainder non-negative for times before the epoch: -0.25 s
    // gives second -1 and 750000000 ns.
    auto seconds_part = floor<seconds>(since_epoch);
    auto nanos = duration_cast<nanoseconds>(since_epoch - seconds_part).count();
    std::time_t whole = seconds_part.count();
    std::tm utc {};
    gmtime_r(&whole, &utc);
    char head[80];
    std::snprintf(head, sizeof head, "%04d-%02d-%02dT%02d:%02d:%02d", utc.tm_year + 1900, utc.tm_mon + 1, utc.tm_mday,
        utc.tm_hour, utc.tm_min, utc.tm_sec);
    std::string text = head;
    if (nanos != 0) {
        char fraction[32];
        // This picks the shortest exact fraction: 250000000 ns gives .250, 250500000 ns gives
        // .250500, and 250500001 ns gives all nine digits.
        if (nanos % 1'000'000 == 0)
            std::snprintf(fraction, sizeof fraction, ".%03lld", static_cast<long long>(nanos / 1'000'000));
        else if (nanos % 1'000 == 0)
            std::snprintf(fraction, sizeof fraction, ".%06lld", static_cast<long long>(nanos / 1'000));
        else
            std::snprintf(fraction, sizeof fraction, ".%09lld", static_cast<long long>(nanos));
        text += fraction;
    }
    text += "+00:00";
    return text;
}

nlohmann::json chart_boot_payload(nlohmann::json chart_document, std::optional<std::string> file_path)
{
    nlohmann::json payload = nlohmann::json::object();
    payload["initialCd"] = std::move(chart_document);
    payload["initialFilePath"] = file_path ? nlohmann::json(*file_path) : nlohmann::json(nullptr);
    payload["documentCreatedAt"] = rfc3339_utc(std::chrono::system_clock::now());
    return payload;
}

nlohmann::json restarted_chart_boot_payload(nlohmann::json chart_document, std::optional<std::string> file_path,
    std::string document_created_at, bool dirty)
{
    if (chart_document.is_null())
        file_path.reset();
    // The base payload gets a fresh timestamp, which the stored one replaces only when the stored
    // one is non-empty.
    auto payload = chart_boot_payload(std::move(chart_document), std::move(file_path));
    if (!document_created_at.empty())
        payload["documentCreatedAt"] = std::move(document_created_at);
    payload["initialIsDirty"] = dirty;
    return payload;
}

nlohmann::json new_chart_boot_payload() { return chart_boot_payload(nullptr, std::nullopt); }

platform::LogicalSize inner_size_for_boot_payload(const nlohmann::json& payload)
{
    if (!payload.is_object())
        return default_chart_inner_size;
    auto document = payload.find("initialCd");
    if (document == payload.end() || !document->is_object())
        return default_chart_inner_size;
    auto canvas = document->find("canvas");
    if (canvas == document->end() || !canvas->is_object())
        return default_chart_inner_size;
    auto width = canvas->find("width");
    auto height = canvas->find("height");
    if (width == canvas->end() || height == canvas->end() || !width->is_number() || !height->is_number())
        return default_chart_inner_size;
    double w = width->get<double>();
    double h = height->get<double>();
    // The test is written as a negation so that a NaN width or height also falls back to the
    // default.
    if (!(w > 0) || !(h > 0))
        return default_chart_inner_size;
    // For example, an 800×600 canvas opens at 1080×628.
    return {w + chart_chrome_allowance.width, h + chart_chrome_allowance.height};
}

} // namespace hub
