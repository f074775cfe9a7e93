#pragma once
// The Hub's copy of a window's chart (AppState::mcp_chart_data). A document
// a page reported or a route built is kept as the tree it already is; one
// POST /mcp/apply sent is kept as the apply's own text, shared with the
// window's record of the apply: until a page reports the chart it made, that
// document is only held, and a parsed tree of it would cost the Hub ten
// times or more its text for as long as the page does not take it.

#include <nlohmann/json.hpp>

#include <memory>
#include <string>

namespace hub {

class HeldChart {
public:
    HeldChart() = default;
    // A document the Hub has as a tree already.
    HeldChart(nlohmann::json document);

    // The chartData member of an apply's text, {"chartData":…,"chartPatch":…}.
    [[nodiscard]] static HeldChart from_apply_text(std::shared_ptr<const std::string> apply_text);

    // The document (a tree built from the text when kept as text).
    [[nodiscard]] nlohmann::json document() const;
    // Moves the tree out when kept as one; the held chart is null after.
    [[nodiscard]] nlohmann::json take_document();
    [[nodiscard]] bool is_null() const;
    // The document's member `name` when it is an object that has it, else null.
    [[nodiscard]] nlohmann::json member(const std::string& name) const;
    // What member(name) reads, taken cheaply, as under a lock others wait
    // on: that member alone of a tree, or the shared text, which member(name)
    // of the result walks later, once the lock is let go.
    [[nodiscard]] HeldChart source_of_member(const std::string& name) const;

    friend bool operator==(const HeldChart& held, const nlohmann::json& document) { return held.document() == document; }

private:
    nlohmann::json m_document;
    std::shared_ptr<const std::string> m_apply_text;
};

} // namespace hub
