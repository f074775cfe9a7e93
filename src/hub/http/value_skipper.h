#pragma once
// Skips one well-formed JSON value without building it. Members a record
// does not name are only checked for form, and without a nesting limit, so
// the skipper keeps its own stack of open brackets instead of recursing:
// deep nesting cannot exhaust the thread's stack.

#include "hub/http/json_scanner.h"

namespace hub::http {

void skip_value(JsonScanner& scanner);

} // namespace hub::http
