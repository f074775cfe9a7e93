// The bridge's message readers against arbitrary bytes, as a peer's text
// message would bring them: the envelope, then its payload as every record
// the connections read. Besides not crashing or recursing without bound,
// what the envelope reader accepts must write out and read back as the same
// envelope, since the Hub forwards payload values it read.

#include "hub/bridge/wire_protocol.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

namespace {

using namespace hub::bridge;

void require(bool holds)
{
    if (!holds)
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::string_view text(reinterpret_cast<const char*>(data), size);
    auto envelope = read_ws_envelope(text);
    if (!envelope)
        return 0;
    const auto& payload = envelope->payload;
    (void)read_hello_payload(payload);
    (void)read_reconcile_snapshot_payload(payload);
    (void)read_tab_payload_record(payload);
    (void)read_tab_id_payload_record(payload);
    (void)read_session_payload(payload);
    (void)read_session_id_payload(payload);
    (void)read_insert_chart_result_payload(payload);
    (void)read_op_result_payload(payload);

    // Strings the reader accepted are valid UTF-8, so the written form is
    // exact and reads back as the same envelope.
    auto written = serialize_bridge_message(bridge_message(envelope->type, payload));
    auto again = read_ws_envelope(written);
    require(bool(again));
    require(again->type == envelope->type);
    require(again->payload == payload);
    return 0;
}
