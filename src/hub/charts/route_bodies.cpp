/*
 * Turns a record the reader has already checked into the typed bodies and queries of the chart
 * routes, with one builder per route shape. Each builder reads members by name through the
 * record's text, u32, value and take accessors. A window_label or file_path that a body holds as a
 * plain string becomes the empty string when absent, and optional members stay empty. Only the
 * export dimensions are read member by member here, because they arrive as a nested object.
 */
#include "hub/charts/route_bodies.h"

namespace hub::http {

namespace {

// Yields the member only when JSON holds it as an unsigned integer. A missing member, a negative
// number, a float or a string each give nullopt.
std::optional<uint32_t> u32_member(const nlohmann::json& object, const char* name)
{
    auto member = object.find(name);
    if (member == object.end() || !member->is_number_unsigned())
        return std::nullopt;
    return static_cast<uint32_t>(member->get<uint64_t>());
}

} // namespace

OpBody op_body_from(const DecodedRecord& record)
{
    return { record.text("window_label").value_or(""), record.text("op").value_or(""), record.value("args") };
}

OpsBody ops_body_from(const DecodedRecord& record)
{
    return { record.text("window_label").value_or(""), record.value("ops") };
}

ExportBody export_body_from(const DecodedRecord& record)
{
    ExportBody body;
    body.window_label = record.text("window_label").value_or("");
    body.file_path = record.text("file_path");
    body.scale_factor = record.u32("scale_factor");
    body.background_color = record.text("background_color");
    // Dimensions that are absent or not an object leave body.dimensions empty. An object with
    // neither width nor height still yields dimensions whose two members are empty.
    if (auto dimensions = record.value("dimensions"); dimensions.is_object())
        body.dimensions = ExportDimensionsBody { u32_member(dimensions, "width"), u32_member(dimensions, "height") };
    return body;
}

WindowPathBody window_path_body_from(const DecodedRecord& record)
{
    return { record.text("window_label").value_or(""), record.text("file_path") };
}

CreateBody create_body_from(const DecodedRecord& record)
{
    CreateBody body;
    body.chart_data = record.value("chart_data");
    body.chart_data_camel = record.value("chartData");
    body.surface = record.text("surface");
    body.semantic_create = record.value("semanticCreate");
    if (record.others.is_object())
        body.others = record.others;
    return body;
}

EditBody edit_body_from(const DecodedRecord& record) { return { record.text("file_path").value_or("") }; }

OpenBody open_body_from(const DecodedRecord& record) { return { record.text("file_path") }; }

// take moves the two documents out, so the record is used up. The braced list is evaluated left to
// right, so the label is read before anything is taken.
ApplyBody apply_body_from(DecodedRecord&& record)
{
    return { record.text("window_label").value_or(""), record.take("chart_data"), record.take("chart_patch") };
}

PlaceChartBody place_chart_body_from(const DecodedRecord& record)
{
    return { record.text("window_label").value_or("") };
}

WaitReadyQuery wait_ready_query_from(const DecodedRecord& record)
{
    WaitReadyQuery query;
    query.window_label = record.text("window_label").value_or("");
    // A timeout_ms that is not an unsigned integer is dropped as if absent. A value of 0 is kept
    // and passed on.
    if (auto timeout = record.value("timeout_ms"); timeout.is_number_unsigned())
        query.timeout_ms = timeout.get<uint64_t>();
    return query;
}

GetQuery get_query_from(const DecodedRecord& record) { return { record.text("path"), record.text("window_label") }; }

} // namespace hub::http
