#pragma once
// The system clipboard's text.

#include "common/result.h"

#include <functional>
#include <string>

namespace hub::platform {

class Clipboard {
public:
    virtual ~Clipboard() = default;

    // `done` runs on the UI thread.
    virtual void read_clipboard_text(std::function<void(common::Result<std::string>)> done) = 0;
    [[nodiscard]] virtual common::Result<void> write_clipboard_text(const std::string& text) = 0;
};

} // namespace hub::platform
