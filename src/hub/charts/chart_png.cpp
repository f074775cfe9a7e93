#include "hub/charts/chart_png.h"

#include "hub/charts/chart_texts.h"

#include <array>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

namespace hub::charts {

namespace {

constexpr std::array<std::uint8_t, 8> png_signature {0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A};
constexpr std::array<std::uint8_t, 4> chart_chunk_type {'p', 'r', 'I', 'v'};
constexpr std::size_t chunk_overhead = 12; // length, type, CRC

std::uint32_t read_be32(const std::uint8_t* bytes)
{
    return (std::uint32_t(bytes[0]) << 24) | (std::uint32_t(bytes[1]) << 16) | (std::uint32_t(bytes[2]) << 8)
        | std::uint32_t(bytes[3]);
}

// Walks every chunk first, so a damaged tail fails the file even when the
// chart chunk comes before it; returns the first chart chunk's data.
common::Result<std::optional<std::span<const std::uint8_t>>> find_chart_chunk(std::span<const std::uint8_t> png)
{
    if (png.size() < png_signature.size() || !std::equal(png_signature.begin(), png_signature.end(), png.begin()))
        return common::Error(std::string(text::invalid_png_signature));
    std::optional<std::span<const std::uint8_t>> found;
    std::uint64_t offset = png_signature.size();
    while (png.size() - offset >= chunk_overhead) {
        std::uint64_t length = read_be32(png.data() + offset);
        std::uint64_t end = offset + chunk_overhead + length;
        if (end > png.size())
            return common::Error(std::string(text::chunk_length_exceeds_file));
        const std::uint8_t* type = png.data() + offset + 4;
        if (!found && std::equal(chart_chunk_type.begin(), chart_chunk_type.end(), type))
            found = png.subspan(offset + 8, length);
        offset = end;
    }
    return found;
}

// The parser's own description without its "[json.exception.parse_error.101] " tag.
std::string parser_description(const std::exception& error)
{
    std::string_view what = error.what();
    if (what.starts_with("[json.exception.")) {
        if (auto close = what.find("] "); close != std::string_view::npos)
            what.remove_prefix(close + 2);
    }
    return std::string(what);
}

common::Error too_large(const common::JsonCostMeter& meter)
{
    return common::Error(std::string(text::chart_data_too_large) + meter.passed_limit());
}

// Parses a text the meter has measured and passed.
common::Result<nlohmann::json> parse_json(std::span<const std::uint8_t> bytes, std::string_view failure_prefix)
{
    try {
        return nlohmann::json::parse(bytes.begin(), bytes.end());
    } catch (const nlohmann::json::exception& error) {
        return common::Error(std::string(failure_prefix) + parser_description(error));
    }
}

// Inflates one zlib stream up to its end; bytes after the end are ignored.
// The meter sees each piece as it comes out, so a payload past a limit is
// refused as soon as it passes it, without inflating the rest.
common::Result<std::string> inflate_zlib(std::span<const std::uint8_t> compressed, common::JsonCostMeter& meter)
{
    auto failed = [](std::string_view cause) { return common::Error(std::string(text::inflate_failed) + std::string(cause)); };
    z_stream stream {};
    if (inflateInit(&stream) != Z_OK)
        return failed(stream.msg ? stream.msg : "cannot start the decompressor");
    struct End {
        z_stream* stream;
        ~End() { inflateEnd(stream); }
    } end {&stream};

    std::string inflated;
    std::array<char, 64 * 1024> buffer;
    std::size_t remaining = compressed.size();
    const std::uint8_t* next = compressed.data();
    for (;;) {
        // zlib counts in 32 bits; feed large inputs in slices.
        if (stream.avail_in == 0 && remaining > 0) {
            auto slice = static_cast<uInt>(std::min<std::size_t>(remaining, 1u << 30));
            stream.next_in = const_cast<Bytef*>(next);
            stream.avail_in = slice;
            next += slice;
            remaining -= slice;
        }
        stream.next_out = reinterpret_cast<Bytef*>(buffer.data());
        stream.avail_out = static_cast<uInt>(buffer.size());
        int status = inflate(&stream, Z_NO_FLUSH);
        std::size_t produced = buffer.size() - stream.avail_out;
        if (!meter.feed(std::string_view(buffer.data(), produced)))
            return too_large(meter);
        inflated.append(buffer.data(), produced);
        if (status == Z_STREAM_END)
            return inflated;
        if (status == Z_BUF_ERROR && stream.avail_in == 0 && remaining == 0)
            return failed(text::stream_truncated);
        if (status != Z_OK && status != Z_BUF_ERROR)
            return failed(stream.msg ? stream.msg : zError(status));
    }
}

std::string hex_byte(std::uint8_t byte)
{
    constexpr char digits[] = "0123456789abcdef";
    return {digits[byte >> 4], digits[byte & 0xF]};
}

} // namespace

common::Result<std::optional<nlohmann::json>> decode_chart_data_from_png(std::span<const std::uint8_t> png,
    const common::JsonLimits& limits)
{
    auto chunk = find_chart_chunk(png);
    if (!chunk)
        return chunk.error();
    if (!*chunk)
        return std::optional<nlohmann::json>();
    auto payload = **chunk;
    if (payload.empty())
        return common::Error(std::string(text::empty_payload));

    std::uint8_t version = payload[0];
    common::JsonCostMeter meter(limits);
    if (version == '{' || version == '[') {
        if (!meter.feed(std::string_view(reinterpret_cast<const char*>(payload.data()), payload.size())))
            return too_large(meter);
        auto parsed = parse_json(payload, text::legacy_json_failed);
        if (!parsed)
            return parsed.error();
        return std::optional<nlohmann::json>(std::move(*parsed));
    }
    if (version == 0x01) {
        auto inflated = inflate_zlib(payload.subspan(1), meter);
        if (!inflated)
            return inflated.error();
        auto bytes = std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(inflated->data()), inflated->size());
        auto parsed = parse_json(bytes, text::json_failed);
        if (!parsed)
            return parsed.error();
        return std::optional<nlohmann::json>(std::move(*parsed));
    }
    return common::Error(std::string(text::unknown_version) + hex_byte(version));
}

common::Result<std::optional<nlohmann::json>> read_chart_data_from_png_file(const std::filesystem::path& file)
{
    auto failed = [] { return common::Error(std::string(text::read_png_failed) + std::strerror(errno)); };
    // Non-blocking, so a FIFO named by a caller cannot hang the open.
    int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0)
        return failed();
    struct Close {
        int fd;
        ~Close() { ::close(fd); }
    } close_fd {fd};
    struct stat info {};
    if (::fstat(fd, &info) != 0)
        return failed();
    if (S_ISDIR(info.st_mode)) {
        errno = EISDIR;
        return failed();
    }
    // Devices and pipes can be endless (/dev/zero); chart files are regular
    // files of a few megabytes.
    if (!S_ISREG(info.st_mode))
        return common::Error(std::string(text::read_png_failed) + std::string(text::not_a_regular_file));
    if (static_cast<std::uint64_t>(info.st_size) > max_chart_file_size)
        return common::Error(std::string(text::read_png_failed) + std::string(text::file_too_large));
    std::vector<std::uint8_t> bytes;
    bytes.reserve(static_cast<std::size_t>(info.st_size));
    std::array<std::uint8_t, 64 * 1024> buffer;
    for (;;) {
        ssize_t count = ::read(fd, buffer.data(), buffer.size());
        if (count < 0) {
            if (errno == EINTR)
                continue;
            return failed();
        }
        if (count == 0)
            break;
        if (bytes.size() + static_cast<std::size_t>(count) > max_chart_file_size)
            return common::Error(std::string(text::read_png_failed) + std::string(text::file_too_large));
        bytes.insert(bytes.end(), buffer.begin(), buffer.begin() + count);
    }
    return decode_chart_data_from_png(bytes);
}

} // namespace hub::charts
