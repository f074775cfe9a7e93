// The adapter's stdin framing against arbitrary bytes, delivered in reads of
// varying sizes so messages and header names get cut at every place a pipe
// can cut them. The first two bytes choose the read sizes; the rest is the
// stream. Every message read must be parsed (or refused) without crashing,
// and reading must end, with the end of input or a fatal error.

#include "mcp/stdio_framing.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>
#include <sys/socket.h>
#include <unistd.h>

namespace {

void require(bool holds)
{
    if (!holds)
        std::abort();
}

// A sequenced-packet socket hands the reader exactly one written packet per
// read, so the cuts are the same on every run. Packets stay below the room
// the reader always leaves in its buffer, so none is truncated.
constexpr size_t largest_packet = 4096;
// The first packets take the sizes the seed chooses, the rest go in whole;
// with at most 16 KiB of input they all fit the socket's send buffer.
constexpr size_t cut_packets = 96;
constexpr size_t largest_input = 16 * 1024;

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 2 || size > largest_input)
        return 0;
    unsigned seed = static_cast<unsigned>(data[0]) << 8 | data[1];
    std::string_view stream(reinterpret_cast<const char*>(data + 2), size - 2);

    int sockets[2];
    if (::socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, sockets) != 0)
        return 0;
    // The whole stream is written before reading starts, so no second
    // thread is needed; the few packets fit the socket's buffer.
    size_t limit = (seed & 3) == 0 ? largest_packet : 1 + (seed >> 2) % 64;
    unsigned state = seed | 1;
    size_t packets = 0;
    std::string_view rest = stream;
    while (!rest.empty()) {
        state = state * 1103515245u + 12345u;
        size_t take = ++packets <= cut_packets ? 1 + (state >> 16) % limit : largest_packet;
        take = std::min(rest.size(), take);
        if (::send(sockets[1], rest.data(), take, MSG_NOSIGNAL | MSG_DONTWAIT) < 0)
            std::abort(); // the buffer should hold every packet: a broken harness, not a finding
        rest.remove_prefix(take);
    }
    ::shutdown(sockets[1], SHUT_WR);

    mcp::StdioReader reader(sockets[0]);
    size_t messages = 0;
    for (;;) {
        auto outcome = reader.read_message();
        if (auto* message = std::get_if<mcp::StdioMessage>(&outcome)) {
            require(message->text.size() <= mcp::max_message_bytes);
            (void)mcp::parse_message_text(message->text);
            // Each message takes at least one byte of the stream.
            require(++messages <= stream.size());
            continue;
        }
        break;
    }
    ::close(sockets[0]);
    ::close(sockets[1]);
    return 0;
}
