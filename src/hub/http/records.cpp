#include "hub/http/records.h"

namespace hub::http::records {

namespace {

constexpr auto text = MemberKind::text;
constexpr auto any = MemberKind::json_value;
constexpr auto u32 = MemberKind::u32;
constexpr auto required = Presence::required;
constexpr auto optional = Presence::optional;

} // namespace

const RecordSpec& create_body()
{
    static const RecordSpec spec { "struct CreateBody", "", true, OtherMembers::collect,
        { { "chart_data", any, optional }, { "chartData", any, optional }, { "surface", text, optional },
            { "semanticCreate", any, optional } } };
    return spec;
}

const RecordSpec& edit_body()
{
    static const RecordSpec spec { "struct EditBody", "", true, OtherMembers::read_and_drop,
        { { "file_path", MemberKind::path, required } } };
    return spec;
}

const RecordSpec& open_body()
{
    static const RecordSpec spec { "struct OpenBody", "struct OpenBody with 1 element", false, OtherMembers::skip,
        { { "file_path", MemberKind::path, optional, false } } };
    return spec;
}

const RecordSpec& apply_body()
{
    static const RecordSpec spec { "struct ApplyBody", "struct ApplyBody with 3 elements", false, OtherMembers::skip,
        { { "window_label", text, required, false }, { "chart_data", any, optional, true },
            { "chart_patch", any, optional, true } } };
    return spec;
}

const RecordSpec& op_body()
{
    static const RecordSpec spec { "struct OpBody", "struct OpBody with 3 elements", false, OtherMembers::skip,
        { { "window_label", text, required, false }, { "op", text, required, false },
            { "args", any, Presence::null_when_absent, true } } };
    return spec;
}

const RecordSpec& ops_body()
{
    static const RecordSpec spec { "struct OpsBody", "struct OpsBody with 2 elements", false, OtherMembers::skip,
        { { "window_label", text, required, false }, { "ops", any, required, false } } };
    return spec;
}

const RecordSpec& window_action_body()
{
    static const RecordSpec spec { "struct WindowActionBody", "struct WindowActionBody with 2 elements", false,
        OtherMembers::skip, { { "window_label", text, required, false }, { "file_path", MemberKind::path, optional, true } } };
    return spec;
}

const RecordSpec& place_chart_body()
{
    static const RecordSpec spec { "struct PlaceChartBody", "struct PlaceChartBody with 1 element", false,
        OtherMembers::skip, { { "window_label", text, required, false } } };
    return spec;
}

const RecordSpec& export_dimensions_body()
{
    static const RecordSpec spec { "struct ExportDimensionsBody", "struct ExportDimensionsBody with 2 elements", false,
        OtherMembers::skip, { { "width", u32, optional, true }, { "height", u32, optional, true } } };
    return spec;
}

const RecordSpec& export_body()
{
    static const RecordSpec spec { "struct ExportBody", "struct ExportBody with 5 elements", false, OtherMembers::skip,
        { { "window_label", text, required, false }, { "file_path", MemberKind::path, optional, true },
            { "scale_factor", u32, optional, true }, { "background_color", text, optional, true },
            { "dimensions", MemberKind::nested, optional, true, &export_dimensions_body() } } };
    return spec;
}

const RecordSpec& export_svg_body()
{
    static const RecordSpec spec { "struct ExportSvgBody", "struct ExportSvgBody with 2 elements", false,
        OtherMembers::skip, { { "window_label", text, required, false }, { "file_path", MemberKind::path, optional, true } } };
    return spec;
}

const RecordSpec& screenshot_body()
{
    static const RecordSpec spec { "struct ScreenshotBody", "struct ScreenshotBody with 2 elements", false,
        OtherMembers::skip, { { "window_label", text, optional, true }, { "file_path", MemberKind::path, optional, true } } };
    return spec;
}

const RecordSpec& eval_body()
{
    static const RecordSpec spec { "struct EvalBody", "struct EvalBody with 2 elements", false, OtherMembers::skip,
        { { "window_label", text, required, false }, { "script", text, required, false } } };
    return spec;
}

const QuerySpec& wait_ready_query()
{
    static const QuerySpec spec { { { "window_label", QueryKind::text, true }, { "timeout_ms", QueryKind::u64, false } } };
    return spec;
}

const QuerySpec& get_query()
{
    static const QuerySpec spec { { { "path", QueryKind::path, false }, { "window_label", QueryKind::text, false } } };
    return spec;
}

const QuerySpec& browser_export_query()
{
    static const QuerySpec spec { { { "window_label", QueryKind::text, true }, { "scale_factor", QueryKind::u32, false } } };
    return spec;
}

const QuerySpec& browser_chart_query()
{
    static const QuerySpec spec { { { "window_label", QueryKind::text, true } } };
    return spec;
}

} // namespace hub::http::records
