#pragma once
// The request records of the HTTP API: which members each route's body or
// query carries, in order, with their kinds.

#include "hub/http/query_reader.h"
#include "hub/http/record_reader.h"

namespace hub::http::records {

const RecordSpec& create_body();
const RecordSpec& edit_body();
const RecordSpec& open_body();
const RecordSpec& apply_body();
const RecordSpec& op_body();
const RecordSpec& ops_body();
const RecordSpec& window_action_body();
const RecordSpec& place_chart_body();
const RecordSpec& export_body();
const RecordSpec& export_dimensions_body();
const RecordSpec& export_svg_body();
const RecordSpec& screenshot_body();
const RecordSpec& eval_body();

const QuerySpec& wait_ready_query();
const QuerySpec& get_query();
const QuerySpec& browser_export_query();
const QuerySpec& browser_chart_query();

} // namespace hub::http::records
