#pragma once
// The program's version, one text for both link units: the executable loads
// only a Hub library built with the same version.

#include <string_view>

#define QUILLFRAME_PRODUCT_VERSION "1.8.19"

namespace common {

inline constexpr std::string_view product_version = QUILLFRAME_PRODUCT_VERSION;

} // namespace common
