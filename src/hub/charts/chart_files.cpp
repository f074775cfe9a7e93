#include "hub/charts/chart_files.h"

#include "common/ascii.h"
#include "common/paths.h"
#include "common/unicode_trim.h"
#include "hub/charts/chart_png.h"
#include "hub/charts/chart_texts.h"

#include <array>
#include <cstdio>
#include <ctime>
#include <sys/stat.h>

namespace hub::charts {

namespace {

common::Error base64_error(const std::string& description)
{
    return common::Error(std::string(text::invalid_base64) + description);
}

// Over an existing file a save behaves as the user expects of an editor: a
// link keeps pointing at the chart, which gets the new content and keeps its
// mode. The page keeps the path it named (the link). A new file is created
// under the umask; a numbered new name never touches what is there.
common::Result<std::filesystem::path> store(const std::filesystem::path& target, std::string_view content,
    common::NameTaken when_taken, const common::StillWanted& still_wanted)
{
    if (when_taken != common::NameTaken::replace)
        return common::place_file_atomically(target, content, when_taken, 0666, common::ModeRule::umask_applies,
            still_wanted);
    if (auto written = common::replace_file_contents(target, content, 0666, common::ModeRule::umask_applies,
            common::ForeignOwner::keep, still_wanted);
        !written)
        return written.error();
    return target;
}

// A write nobody waits for any more is no failure to write: its caller gets
// the same answer as one refused before writing.
common::Error store_error(std::string_view failed_text, const common::Error& error)
{
    if (error.code == common::no_longer_wanted_code)
        return common::Error(std::string(text::request_ended));
    return common::Error(std::string(failed_text) + error.message);
}

} // namespace

// A strict decoder of our own: the usual library decoders skip white space
// and ignore non-zero trailing bits, which this format refuses.
common::Result<std::vector<std::uint8_t>> decode_png_base64(std::string_view text)
{
    text = common::trim_unicode_whitespace(text);
    if (auto marker = text.find("base64,"); marker != std::string_view::npos)
        text.remove_prefix(marker + 7);

    std::size_t padding = 0;
    while (padding < 2 && padding < text.size() && text[text.size() - 1 - padding] == '=')
        ++padding;
    std::string_view body = text.substr(0, text.size() - padding);
    if (auto bad = common::first_non_base64_symbol(body))
        return base64_error("invalid symbol " + std::to_string(static_cast<unsigned char>(body[*bad]))
            + " at offset " + std::to_string(*bad));
    if (text.size() % 4 != 0) {
        if (padding == 0)
            return base64_error("missing padding (length " + std::to_string(text.size()) + " is not a multiple of 4)");
        return base64_error("invalid padding");
    }
    if (body.size() % 4 == 1)
        return base64_error("invalid length " + std::to_string(text.size()));

    auto bytes = common::decode_base64_symbols(body);
    if (!bytes)
        return base64_error("non-zero trailing bits at offset " + std::to_string(body.size() - 1));
    return std::move(*bytes);
}

std::filesystem::path with_extension(const std::filesystem::path& path, std::string_view extension)
{
    auto current = path.filename().extension().string();
    if (!current.empty() && common::ascii_lowercase(current.substr(1)) == extension)
        return path;
    auto text = path.string();
    text += '.';
    text += extension;
    return text;
}

common::Result<std::string> write_chart_png(std::string_view png_text, const std::filesystem::path& target,
    common::NameTaken when_taken, const common::StillWanted& still_wanted)
{
    auto bytes = decode_png_base64(png_text);
    if (!bytes)
        return bytes.error();
    auto chart_data = decode_chart_data_from_png(*bytes);
    if (!chart_data)
        return chart_data.error();
    if (!*chart_data)
        return common::Error(std::string(text::missing_chart_chunk));
    auto written = store(with_extension(target, "png"),
        std::string_view(reinterpret_cast<const char*>(bytes->data()), bytes->size()), when_taken, still_wanted);
    if (!written)
        return store_error(text::write_png_failed, written.error());
    return written->string();
}

common::Result<std::string> write_svg_export(std::string_view svg, const std::filesystem::path& target,
    common::NameTaken when_taken, const common::StillWanted& still_wanted)
{
    auto written = store(with_extension(target, "svg"), svg, when_taken, still_wanted);
    if (!written)
        return store_error(text::write_svg_failed, written.error());
    return written->string();
}

std::string export_time_stamp(std::chrono::system_clock::time_point time)
{
    using namespace std::chrono;
    auto whole = floor<seconds>(time);
    auto millis = duration_cast<milliseconds>(time - whole).count();
    std::time_t seconds_since_epoch = system_clock::to_time_t(whole);
    std::tm utc {};
    gmtime_r(&seconds_since_epoch, &utc);
    char stamp[40];
    std::snprintf(stamp, sizeof stamp, "%04d%02d%02d-%02d%02d%02d-%03d", utc.tm_year + 1900, utc.tm_mon + 1,
        utc.tm_mday, utc.tm_hour, utc.tm_min, utc.tm_sec, static_cast<int>(millis));
    return stamp;
}

common::Result<std::filesystem::path> export_file_path(std::string_view extension,
    std::chrono::system_clock::time_point now)
{
    auto state = common::state_dir();
    if (!state)
        return state.error();
    // The state folder holds secrets: when the first export makes it, it is
    // private like every other maker leaves it. Failures show below.
    (void)::mkdir(state->c_str(), 0700);
    auto folder = *state / "exports";
    std::error_code error;
    std::filesystem::create_directories(folder, error);
    if (error)
        return common::Error(std::string(text::create_export_dir_failed) + error.message());
    return folder / ("chart-export-" + export_time_stamp(now) + "." + std::string(extension));
}

} // namespace hub::charts
