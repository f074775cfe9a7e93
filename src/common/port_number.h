#pragma once
// The one reading of a TCP port written as text (the port file, the TLS port
// switch): one optional leading "+", then one or more digits 0-9 and nothing
// else, at most 65535. Nothing is trimmed; callers trim when their source
// may carry white space. "0" reads as 0: whether 0 is usable is the caller's
// decision.

#include <cstdint>
#include <optional>
#include <string_view>

namespace common {

[[nodiscard]] std::optional<uint16_t> parse_port_number(std::string_view text);

} // namespace common
