#pragma once
// Hand-made PNG bytes for the chart-file tests: a signature, chunks with a
// real or a wrong CRC, and chart payloads in each form.

#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <vector>
#include <zlib.h>

namespace test_support {

using Bytes = std::vector<std::uint8_t>;

inline Bytes png_signature() { return {0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A}; }

inline Bytes bytes_of(std::string_view text) { return Bytes(text.begin(), text.end()); }

inline void append(Bytes& to, const Bytes& more) { to.insert(to.end(), more.begin(), more.end()); }

inline void append_be32(Bytes& to, std::uint32_t value)
{
    for (int shift = 24; shift >= 0; shift -= 8)
        to.push_back(static_cast<std::uint8_t>(value >> shift));
}

// One chunk; `declared_length` lets a test lie about the data's length.
inline Bytes png_chunk(std::string_view type, const Bytes& data, bool good_crc = true,
    std::optional<std::uint32_t> declared_length = std::nullopt)
{
    Bytes chunk;
    append_be32(chunk, declared_length.value_or(static_cast<std::uint32_t>(data.size())));
    Bytes type_and_data = bytes_of(type);
    append(type_and_data, data);
    append(chunk, type_and_data);
    auto crc = crc32(0, type_and_data.data(), static_cast<uInt>(type_and_data.size()));
    append_be32(chunk, good_crc ? static_cast<std::uint32_t>(crc) : static_cast<std::uint32_t>(crc ^ 0xFFFFFFFFu));
    return chunk;
}

inline Bytes zlib_compress(const Bytes& data)
{
    uLongf size = compressBound(static_cast<uLong>(data.size()));
    Bytes out(size);
    compress2(out.data(), &size, data.data(), static_cast<uLong>(data.size()), Z_BEST_SPEED);
    out.resize(size);
    return out;
}

// Version byte 0x01 and the zlib stream of the JSON text.
inline Bytes chart_payload_v1(std::string_view json_text)
{
    Bytes payload {0x01};
    append(payload, zlib_compress(bytes_of(json_text)));
    return payload;
}

inline Bytes ihdr_chunk()
{
    Bytes data;
    append_be32(data, 2); // width
    append_be32(data, 2); // height
    for (std::uint8_t byte : {8, 6, 0, 0, 0}) // depth, RGBA, compression, filter, interlace
        data.push_back(byte);
    return png_chunk("IHDR", data);
}

// Signature, IHDR, the given chunks, IEND.
inline Bytes png_with(std::initializer_list<Bytes> chunks)
{
    Bytes png = png_signature();
    append(png, ihdr_chunk());
    for (const auto& chunk : chunks)
        append(png, chunk);
    append(png, png_chunk("IEND", {}));
    return png;
}

} // namespace test_support
