#pragma once
// Builds the JSON value at the scanner's position, refusing arrays and
// objects nested as deep as the nesting limit. Used for members the routes
// keep (chart data, the other members of a create body, eval results).

#include "hub/http/json_scanner.h"

#include <nlohmann/json.hpp>

namespace hub::http {

// level: the nesting level an array or object found here would have.
[[nodiscard]] nlohmann::json build_value(JsonScanner& scanner, int level);

} // namespace hub::http
