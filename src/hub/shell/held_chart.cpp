#include "hub/shell/held_chart.h"

#include <utility>

namespace hub {

HeldChart::HeldChart(nlohmann::json document)
    : m_document(std::move(document))
{
}

HeldChart HeldChart::from_apply_text(std::shared_ptr<const std::string> apply_text)
{
    HeldChart held;
    held.m_apply_text = std::move(apply_text);
    return held;
}

nlohmann::json HeldChart::document() const
{
    if (!m_apply_text)
        return m_document;
    // The text is the Hub's own compact writing of a parsed body: it parses.
    auto apply = nlohmann::json::parse(*m_apply_text, nullptr, false);
    if (!apply.is_object())
        return nullptr;
    auto document = apply.find("chartData");
    return document == apply.end() ? nlohmann::json(nullptr) : std::move(*document);
}

nlohmann::json HeldChart::take_document()
{
    if (m_apply_text) {
        auto document = this->document();
        m_apply_text.reset();
        return document;
    }
    return std::exchange(m_document, nullptr);
}

bool HeldChart::is_null() const
{
    // An apply's text is kept only for a document given (chart_data not null).
    return !m_apply_text && m_document.is_null();
}

nlohmann::json HeldChart::member(const std::string& name) const
{
    if (!m_apply_text) {
        if (!m_document.is_object())
            return nullptr;
        auto found = m_document.find(name);
        return found == m_document.end() ? nlohmann::json(nullptr) : *found;
    }
    // Only chartData's member `name` is built: every other member's value
    // is walked past, never made into a tree.
    using Event = nlohmann::json::parse_event_t;
    auto apply = nlohmann::json::parse(
        *m_apply_text,
        [&name](int depth, Event event, nlohmann::json& parsed) {
            if (event != Event::key)
                return true;
            if (depth == 1)
                return parsed == "chartData";
            return depth != 2 || parsed == name;
        },
        false);
    if (!apply.is_object())
        return nullptr;
    auto document = apply.find("chartData");
    if (document == apply.end() || !document->is_object())
        return nullptr;
    auto found = document->find(name);
    return found == document->end() ? nlohmann::json(nullptr) : std::move(*found);
}

HeldChart HeldChart::source_of_member(const std::string& name) const
{
    if (m_apply_text)
        return from_apply_text(m_apply_text);
    nlohmann::json only = nlohmann::json::object();
    if (auto found = member(name); !found.is_null())
        only[name] = std::move(found);
    return HeldChart(std::move(only));
}

} // namespace hub
