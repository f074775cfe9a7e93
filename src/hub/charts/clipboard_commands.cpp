#include "hub/charts/clipboard_commands.h"

#include "common/utf8.h"
#include "hub/charts/chart_texts.h"

namespace hub::charts {

std::string without_trailing_line_breaks(std::string_view text)
{
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r'))
        text.remove_suffix(1);
    return std::string(text);
}

namespace commands {

void clipboard_read_text(CommandCall& call, CommandAnswer answer)
{
    // The desktop answers on the UI thread once the clipboard's owner (maybe
    // another program) has handed the text over.
    call.hub.desktop.clipboard.read_clipboard_text([answer = std::move(answer)](common::Result<std::string> text) {
        if (!text)
            return answer(text.error());
        if (!common::is_valid_utf8(*text))
            return answer(common::Error(std::string(text::clipboard_not_utf8) + "invalid byte sequence"));
        answer(nlohmann::json(without_trailing_line_breaks(*text)));
    });
}

common::Result<nlohmann::json> clipboard_write_text(CommandCall& call)
{
    if (auto written = call.hub.desktop.clipboard.write_clipboard_text(call.args.text("text")); !written)
        return written.error();
    return nlohmann::json(nullptr);
}

void pick_native_color(CommandCall& call, CommandAnswer answer)
{
    // The web view has no eyedropper of its own; GTK's colour chooser (with
    // its screen picker where the desktop offers one) stands in.
    call.hub.desktop.dialogs.show_color_dialog(call.args.optional_text("initialHex"), call.command.window_label,
        [answer = std::move(answer)](std::optional<std::string> picked) {
            answer(picked ? nlohmann::json(*picked) : nlohmann::json(nullptr));
        });
}

} // namespace commands

} // namespace hub::charts
