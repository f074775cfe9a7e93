#pragma once
// The changes chart operations made and the page reported before their
// answers reached the Hub. A page lost before it answers comes back without
// the changes still held, so the failure ("chart op channel closed") their
// callers are told is true; an operation whose change something above it
// made the document's own (a later answer, the user's edit, a whole document
// applied) keeps that change, and is answered as done.

#include "hub/shell/app_state.h"

#include <nlohmann/json.hpp>

#include <string>
#include <vector>

namespace hub {

// What a page record let go: freed by the caller once its lock is released
// (held documents may be large).
using ReleasedChanges = std::vector<ProvisionalChange>;

// `request_id` reported a change over `previous` (`changes` steps of it,
// told in one report): held, unless its earlier change was kept already,
// when this one lands above all that is held and keeps it too. Its changes
// are counted either way: a request of several operations is answered, when
// its page is lost, for as many steps as it reported changes.
[[nodiscard]] ReleasedChanges hold_op_change(ChartPageRecord& page, const std::string& request_id, nlohmann::json previous,
    unsigned changes = 1);

// A change above everything held (the user's edit, an undo, a whole
// document applied): the held changes stay, whatever happens to the page.
[[nodiscard]] ReleasedChanges keep_held_changes(ChartPageRecord& page);

// The answer of `request_id` reached the Hub: its change and every one
// below it stay; those below whose answers have not come are kept.
[[nodiscard]] ReleasedChanges settle_op_change(ChartPageRecord& page, const std::string& request_id);

// The page was lost: the changes still held, to undo (the document goes
// back to the first one's `before`), and the operations whose changes stay,
// to answer as done.
struct LostPageChanges {
    ReleasedChanges undone;
    std::vector<KeptChanges> kept;
};
[[nodiscard]] LostPageChanges take_changes_of_lost_page(ChartPageRecord& page);

} // namespace hub
