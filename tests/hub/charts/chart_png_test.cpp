// Reading the chart document out of PNG bytes: the chunk walk, each payload
// form, and the refusals, with hand-made files.

#include "hub/charts/chart_png.h"
#include "hub/charts/png_fixtures.h"
#include "test_support/temp_dir.h"

#include <fstream>
#include <sys/stat.h>
#include <gtest/gtest.h>

using nlohmann::json;
using namespace test_support;

namespace {

// What a decode gave, as one comparable text: "none", the JSON, or "error: ...".
std::string outcome(const common::Result<std::optional<json>>& result)
{
    if (!result)
        return "error: " + result.error().message;
    return *result ? (*result)->dump() : "none";
}

Bytes prefix(const Bytes& bytes, std::size_t count) { return Bytes(bytes.begin(), bytes.begin() + count); }

Bytes concat(std::initializer_list<Bytes> parts)
{
    Bytes all;
    for (const auto& part : parts)
        append(all, part);
    return all;
}

struct DecodeCase {
    const char* name;
    Bytes png;
    std::string want;
};

TEST(ChartPng, DecodesEachFormAndRefusesDamage)
{
    const Bytes document_v1 = chart_payload_v1(R"({"chartType":"bar","canvas":{"width":900,"height":560}})");
    const Bytes stray_bytes {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11};
    const Bytes bad_zlib {0x01, 0x78, 0x9C, 0xFF, 0xFF, 0xFF};
    Bytes truncated_zlib = chart_payload_v1(R"({"a":"a long enough text to be compressed"})");
    truncated_zlib.resize(truncated_zlib.size() - 6);
    Bytes zlib_then_trailing = chart_payload_v1("[1,2]");
    append(zlib_then_trailing, bytes_of("tail"));

    const DecodeCase cases[] = {
        {"empty file", {}, "error: invalid png signature"},
        {"seven signature bytes", prefix(png_signature(), 7), "error: invalid png signature"},
        {"wrong signature", bytes_of("GIF89a\r\n\x1a\n"), "error: invalid png signature"},
        {"signature only", png_signature(), "none"},
        {"signature and 11 bytes", concat({png_signature(), Bytes(11, 0)}), "none"},
        {"no chart chunk", png_with({}), "none"},
        {"version 1 document", png_with({png_chunk("prIv", document_v1)}),
            R"({"canvas":{"height":560,"width":900},"chartType":"bar"})"},
        {"version 1 array", png_with({png_chunk("prIv", chart_payload_v1("[1,2]"))}), "[1,2]"},
        {"bytes after the zlib stream are ignored", png_with({png_chunk("prIv", zlib_then_trailing)}), "[1,2]"},
        {"wrong CRC is not checked", png_with({png_chunk("prIv", document_v1, false)}),
            R"({"canvas":{"height":560,"width":900},"chartType":"bar"})"},
        {"first of two chart chunks", png_with({png_chunk("prIv", bytes_of("[1]")), png_chunk("prIv", bytes_of("[2]"))}),
            "[1]"},
        {"chunk after IEND is walked", concat({png_with({}), png_chunk("prIv", bytes_of("[3]"))}), "[3]"},
        {"stray tail bytes are ignored", concat({png_with({png_chunk("prIv", bytes_of("[4]"))}), stray_bytes}), "[4]"},
        {"type is case-sensitive", png_with({png_chunk("PRIV", bytes_of("[5]"))}), "none"},
        {"overrun after the chart chunk",
            concat({png_with({png_chunk("prIv", bytes_of("[6]"))}), png_chunk("tEXt", {1, 2}, true, 99)}),
            "error: png chunk length exceeds file size"},
        {"overrun by one byte", prefix(png_with({png_chunk("prIv", bytes_of("[7]"))}), 8 + 25 + 12 + 2),
            "error: png chunk length exceeds file size"},
        {"length of 4 GiB", concat({png_signature(), png_chunk("prIv", bytes_of("{}"), true, 0xFFFFFFFFu)}),
            "error: png chunk length exceeds file size"},
        {"empty payload", png_with({png_chunk("prIv", {})}), "error: empty chart data payload"},
        {"legacy object", png_with({png_chunk("prIv", bytes_of("{}"))}), "{}"},
        {"legacy with white space after", png_with({png_chunk("prIv", bytes_of("[1] \n"))}), "[1]"},
        {"space before legacy JSON", png_with({png_chunk("prIv", bytes_of(" {}"))}),
            "error: unknown chart data codec version: 0x20"},
        {"version 0 before JSON", png_with({png_chunk("prIv", concat({{0x00}, bytes_of("{}")}))}),
            "error: unknown chart data codec version: 0x00"},
        {"unknown version", png_with({png_chunk("prIv", {0x1F, 0x8B})}), "error: unknown chart data codec version: 0x1f"},
        {"legacy text after the value",
            png_with({png_chunk("prIv", bytes_of("{} x"))}),
            "error: failed to parse legacy chart data json: parse error at line 1, column 4: syntax error while parsing "
            "value - invalid literal; last read: '{} x'; expected end of input"},
        {"version 1 without a zlib stream", png_with({png_chunk("prIv", {0x01})}),
            "error: failed to inflate chart data: unexpected end of zlib stream"},
        {"version 1 with a broken stream", png_with({png_chunk("prIv", bad_zlib)}),
            "error: failed to inflate chart data: invalid block type"},
        {"version 1 cut short", png_with({png_chunk("prIv", truncated_zlib)}),
            "error: failed to inflate chart data: unexpected end of zlib stream"},
        {"version 1 not JSON", png_with({png_chunk("prIv", chart_payload_v1("nope"))}),
            "error: failed to parse chart data json: parse error at line 1, column 2: syntax error while parsing value "
            "- invalid literal; last read: 'no'"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(outcome(hub::charts::decode_chart_data_from_png(c.png)), c.want);
    }
}

Bytes compressed_chart(const std::string& text)
{
    Bytes payload {0x01};
    append(payload, zlib_compress(bytes_of(text)));
    return png_with({png_chunk("prIv", payload)});
}

std::string repeated(std::string_view piece, std::size_t count)
{
    std::string text;
    text.reserve(piece.size() * count);
    for (std::size_t index = 0; index < count; ++index)
        text += piece;
    return text;
}

// Small files that stand for huge documents are refused while the payload is
// measured, before anything is built, with the limit they passed.
TEST(ChartPng, RefusesDocumentsPastTheCostLimits)
{
    struct Case {
        const char* name;
        Bytes png;
        std::string want;
    };
    // 64 MiB of "0," in one array: 33 million values from a file of about 65 KB.
    std::string zeros = "[" + repeated("0,", 32u << 20) + "0]";
    // 80 MB of short texts: each within the text limit, the whole past the byte limit.
    std::string texts = "[" + repeated("\"" + std::string(640, 't') + "\",", 130'000) + "\"\"]";
    std::string title = "{\"title\":\"" + std::string(60u << 20, 'x') + "\"}";
    std::string deep = std::string(1001, '[') + std::string(1001, ']');
    const Case cases[] = {
        {"64 MiB of zeros", compressed_chart(zeros), "error: chart data is too large: more than 1000000 values"},
        {"80 MB of texts", compressed_chart(texts), "error: chart data is too large: more than 64 MiB"},
        {"a 60 MiB title", compressed_chart(title), "error: chart data is too large: a text longer than 1 MiB"},
        {"1001 levels", compressed_chart(deep), "error: chart data is too large: nested deeper than 1000 levels"},
        {"1001 levels, legacy form", png_with({png_chunk("prIv", bytes_of(deep))}),
            "error: chart data is too large: nested deeper than 1000 levels"},
        // The array itself is one of the million.
        {"a million values", compressed_chart("[" + repeated("0,", 999'998) + "0]"), ""},
        {"1000 levels", compressed_chart(std::string(1000, '[') + std::string(1000, ']')), ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_LT(c.png.size(), 1'000'000u);
        auto decoded = hub::charts::decode_chart_data_from_png(c.png);
        if (c.want.empty())
            EXPECT_TRUE(decoded && *decoded);
        else
            EXPECT_EQ(outcome(decoded), c.want);
    }

    // The limits are the caller's: the byte limit counts inflated bytes.
    auto small = compressed_chart("[\"0123456789\"]");
    EXPECT_EQ(outcome(hub::charts::decode_chart_data_from_png(small, {.max_bytes = 14})), "[\"0123456789\"]");
    EXPECT_EQ(outcome(hub::charts::decode_chart_data_from_png(small, {.max_bytes = 13})),
        "error: chart data is too large: more than 13 bytes");
}

TEST(ChartPng, ReadsFilesAndNamesTheSystemError)
{
    TempDir folder;
    auto file = folder.path() / "chart.png";
    auto png = png_with({png_chunk("prIv", chart_payload_v1(R"({"k":1.5})"))});
    std::ofstream(file, std::ios::binary).write(reinterpret_cast<const char*>(png.data()), png.size());
    EXPECT_EQ(outcome(hub::charts::read_chart_data_from_png_file(file)), R"({"k":1.5})");
    EXPECT_EQ(outcome(hub::charts::read_chart_data_from_png_file(folder.path() / "missing.png")),
        "error: failed to read png file: No such file or directory");
    EXPECT_EQ(outcome(hub::charts::read_chart_data_from_png_file(folder.path())),
        "error: failed to read png file: Is a directory");
    // Endless or blocking sources are refused instead of read.
    EXPECT_EQ(outcome(hub::charts::read_chart_data_from_png_file("/dev/zero")),
        "error: failed to read png file: not a regular file");
    ASSERT_EQ(::mkfifo((folder.path() / "pipe.png").c_str(), 0600), 0);
    EXPECT_EQ(outcome(hub::charts::read_chart_data_from_png_file(folder.path() / "pipe.png")),
        "error: failed to read png file: not a regular file");
    // A sparse file past the size limit is refused without reading it.
    {
        std::ofstream big(folder.path() / "big.png", std::ios::binary);
        big.write(reinterpret_cast<const char*>(png.data()), png.size());
    }
    std::filesystem::resize_file(folder.path() / "big.png", hub::charts::max_chart_file_size + 1);
    EXPECT_EQ(outcome(hub::charts::read_chart_data_from_png_file(folder.path() / "big.png")),
        "error: failed to read png file: file is larger than 256 MiB");
}

} // namespace
