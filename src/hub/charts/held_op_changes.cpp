/*
 * Keeps, for each page, an ordered stack of held entries and a per-request count of kept changes.
 * Each held entry is a request's document from before its first change. hold_op_change pushes onto
 * the top of the stack or merges into it. settle_op_change and keep_held_changes move a bottom
 * slice of the stack into the kept counts, and take_changes_of_lost_page empties both. Every
 * released entry is handed back so the caller can free it.
 */
#include "hub/charts/held_op_changes.h"

#include <algorithm>
#include <iterator>
#include <utility>

namespace hub {

namespace {

// Linear search; the returned pointer stays valid only until kept_changes next grows.
KeptChanges* find_kept(ChartPageRecord& page, const std::string& request_id)
{
    auto kept = std::find_if(page.kept_changes.begin(), page.kept_changes.end(),
        [&](const KeptChanges& entry) { return entry.request_id == request_id; });
    return kept == page.kept_changes.end() ? nullptr : &*kept;
}

// Moves the held changes in [0, end) out; their operations not answered yet
// (all but `answered`) keep their changes.
ReleasedChanges release_held(ChartPageRecord& page, std::size_t end, const std::string* answered)
{
    auto& held = page.provisional_changes;
    ReleasedChanges released(std::make_move_iterator(held.begin()), std::make_move_iterator(held.begin() + end));
    held.erase(held.begin(), held.begin() + end);
    for (const auto& change : released) {
        if (answered && change.request_id == *answered)
            continue;
        if (auto* kept = find_kept(page, change.request_id))
            kept->changes += change.changes;
        else
            page.kept_changes.push_back(KeptChanges {change.request_id, change.changes});
    }
    return released;
}

} // namespace

ReleasedChanges hold_op_change(ChartPageRecord& page, const std::string& request_id, nlohmann::json previous,
    unsigned changes)
{
    if (auto* kept = find_kept(page, request_id)) {
        kept->changes += changes;
        return keep_held_changes(page);
    }
    auto& held = page.provisional_changes;
    // A request of several reports each of its changes; the document before
    // the first is the one to go back to.
    if (!held.empty() && held.back().request_id == request_id)
        held.back().changes += changes;
    else if (!previous.is_null())
        held.push_back(ProvisionalChange {request_id, std::move(previous), changes});
    // A null `previous` with no matching top entry records nothing, so those changes are neither
    // held nor counted.
    return {};
}

ReleasedChanges keep_held_changes(ChartPageRecord& page)
{
    return release_held(page, page.provisional_changes.size(), nullptr);
}

ReleasedChanges settle_op_change(ChartPageRecord& page, const std::string& request_id)
{
    // The answered request drops its kept count, so a later lost page does not also report it as
    // kept.
    std::erase_if(page.kept_changes, [&](const KeptChanges& kept) { return kept.request_id == request_id; });
    const auto& held = page.provisional_changes;
    auto own = std::find_if(held.rbegin(), held.rend(), [&](const ProvisionalChange& change) {
        return change.request_id == request_id;
    });
    if (own == held.rend())
        return {};
    // Releases up to and including the request's last held entry. With held [A, B, A, C] and A
    // answered, rend - own is 3, so A, B, A leave the stack, B's count is kept and C stays held.
    return release_held(page, static_cast<std::size_t>(held.rend() - own), &request_id);
}

LostPageChanges take_changes_of_lost_page(ChartPageRecord& page)
{
    return LostPageChanges {std::exchange(page.provisional_changes, {}), std::exchange(page.kept_changes, {})};
}

} // namespace hub
