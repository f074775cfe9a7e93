/*
 * Builds the page URIs and fixed texts that windows.h declares, and holds the shared reply behind
 * CommandResponder. Every copy of a responder points to one State. An atomic flag in it lets only
 * the first resolve, resolve_text or reject reach the sink; any later answer becomes a line on
 * standard error. When the last copy goes, the State's destructor rejects a call that no copy
 * answered.
 */
#include "hub/platform/windows.h"

#include "common/debug_log.h"

#include <atomic>

namespace hub::platform {

std::string app_page_uri(std::string_view page)
{
    std::string uri;
    uri.reserve(app_origin.size() + 1 + page.size());
    uri.append(app_origin);
    if (page.empty() || page.front() != '/')
        uri.push_back('/');
    uri.append(page);
    return uri;
}

std::string command_not_found_text(std::string_view command)
{
    std::string message(text::command_not_found_prefix);
    message.append(command);
    message.append(text::command_not_found_suffix);
    return message;
}

std::string_view page_process_end_text(PageProcessEnd why)
{
    switch (why) {
    case PageProcessEnd::crashed:
        return "crashed or was killed";
    case PageProcessEnd::exceeded_memory_limit:
        return "went past its memory limit";
    case PageProcessEnd::ended_on_request:
        return "was ended on request";
    }
    // Reached only for a value outside the three enumerators, such as one cast from an integer.
    return "ended";
}

std::string command_dropped_text(std::string_view command)
{
    std::string message(text::command_dropped_prefix);
    message.append(command);
    message.append(text::command_dropped_suffix);
    return message;
}

struct CommandResponder::State {
    std::string command_name;
    std::unique_ptr<Sink> sink;
    std::atomic<bool> answered{false};

    ~State()
    {
        // The last copy went away without an answer: the page's promise would
        // otherwise hang for ever.
        if (!sink || answered.exchange(true))
            return;
        common::write_stderr_line("[desktop] " + command_dropped_text(command_name));
        sink->reject(nlohmann::json(command_dropped_text(command_name)));
    }

    // True for the first answer only.
    bool claim(std::string_view how)
    {
        // exchange reads and sets the flag in one step, so two threads answering at once cannot
        // both get true.
        if (!answered.exchange(true))
            return true;
        common::write_stderr_line("[desktop] command " + command_name + " answered twice; ignored the second "
                                  + std::string(how));
        return false;
    }
};

CommandResponder::CommandResponder(std::string command_name, std::unique_ptr<Sink> sink)
    : m_state(std::make_shared<State>())
{
    m_state->command_name = std::move(command_name);
    m_state->sink = std::move(sink);
}

void CommandResponder::resolve(nlohmann::json value) const
{
    // A default-made responder has no State, and a State may hold no sink; either answers nothing
    // and claims nothing.
    if (!m_state || !m_state->sink || !m_state->claim("resolve"))
        return;
    m_state->sink->resolve(std::move(value));
}

void CommandResponder::resolve_text(std::string json_text) const
{
    if (!m_state || !m_state->sink || !m_state->claim("resolve"))
        return;
    m_state->sink->resolve_text(std::move(json_text));
}

void CommandResponder::reject(nlohmann::json error) const
{
    if (!m_state || !m_state->sink || !m_state->claim("reject"))
        return;
    m_state->sink->reject(std::move(error));
}

bool CommandResponder::answered() const
{
    // False for a default-made responder.
    return m_state && m_state->answered.load();
}

} // namespace hub::platform
