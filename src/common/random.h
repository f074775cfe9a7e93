#pragma once
// Ids and tokens come from the kernel's CSPRNG (getrandom), never from a
// seeded generator.

#include <cstddef>
#include <string>

namespace common {

void fill_random_bytes(void* buffer, size_t length);
// A version-4 UUID in lower-case hyphenated form.
[[nodiscard]] std::string uuid_v4();
// length random bytes as lower-case hex (2 * length characters).
[[nodiscard]] std::string random_hex(size_t length);

} // namespace common
