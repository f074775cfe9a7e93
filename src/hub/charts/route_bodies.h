#pragma once
// The chart routes' bodies and queries as typed values. The record reader has
// already checked every member (and named the member in its refusal), so
// building these from a read record cannot fail.

#include "hub/http/record_reader.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <optional>
#include <string>

namespace hub::http {

struct OpBody {
    std::string window_label;
    std::string op;
    nlohmann::json args; // null when absent
};

struct OpsBody {
    std::string window_label;
    nlohmann::json ops; // a list of {op, args}, checked by the route
};

struct ExportDimensionsBody {
    std::optional<uint32_t> width;
    std::optional<uint32_t> height;
};

struct ExportBody {
    std::string window_label;
    std::optional<std::string> file_path;
    std::optional<uint32_t> scale_factor;
    std::optional<std::string> background_color;
    std::optional<ExportDimensionsBody> dimensions;
};

// POST /mcp/export_svg, and POST /mcp/save, /mcp/save_as and /mcp/close
// (WindowActionBody has the same two members).
struct WindowPathBody {
    std::string window_label;
    std::optional<std::string> file_path;
};

struct CreateBody {
    // Each null when absent (a member sent as null counts as absent).
    nlohmann::json chart_data;
    nlohmann::json chart_data_camel;
    std::optional<std::string> surface;
    nlohmann::json semantic_create;
    // Every other top-level member of the body; an empty object when none.
    nlohmann::json others = nlohmann::json::object();
};

struct EditBody {
    std::string file_path;
};

struct OpenBody {
    std::optional<std::string> file_path;
};

struct ApplyBody {
    std::string window_label;
    nlohmann::json chart_data;  // null when absent
    nlohmann::json chart_patch; // null when absent
};

struct PlaceChartBody {
    std::string window_label;
};

struct WaitReadyQuery {
    std::string window_label;
    std::optional<uint64_t> timeout_ms;
};

struct GetQuery {
    std::optional<std::string> path;
    std::optional<std::string> window_label;
};

[[nodiscard]] OpBody op_body_from(const DecodedRecord& record);
[[nodiscard]] ExportBody export_body_from(const DecodedRecord& record);
[[nodiscard]] WindowPathBody window_path_body_from(const DecodedRecord& record);
[[nodiscard]] CreateBody create_body_from(const DecodedRecord& record);
[[nodiscard]] EditBody edit_body_from(const DecodedRecord& record);
[[nodiscard]] OpenBody open_body_from(const DecodedRecord& record);
// The documents move out of the record: a large one is not held twice.
[[nodiscard]] ApplyBody apply_body_from(DecodedRecord&& record);
[[nodiscard]] PlaceChartBody place_chart_body_from(const DecodedRecord& record);
[[nodiscard]] OpsBody ops_body_from(const DecodedRecord& record);
[[nodiscard]] WaitReadyQuery wait_ready_query_from(const DecodedRecord& record);
[[nodiscard]] GetQuery get_query_from(const DecodedRecord& record);

} // namespace hub::http
