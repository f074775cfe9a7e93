/*
 * Converts Session records to and from JSON and judges whether a token can be sent. One encoder
 * serves all three output forms, which differ only in indent and in whether an absent name or
 * email is left out or written as null. Parsing watches the top-level keys through a parser
 * callback, so a repeated key can be refused even though the parsed object keeps only one copy.
 */
#include "hub/auth/session_record.h"

#include "common/unicode_trim.h"

#include <nlohmann/json.hpp>

#include <array>

namespace hub::auth {

namespace {

enum class AbsentField { omit, null };

// An indent of -1 makes dump write one line without whitespace; 2 puts each key on its own line,
// indented by two spaces.
common::Result<std::string> encode(const Session& session, AbsentField absent, int indent)
{
    nlohmann::ordered_json object = nlohmann::ordered_json::object();
    object["token"] = session.token;
    // Pairing each key with a pointer to its field lets name and email share one branch; keys keep
    // insertion order: token, name, email.
    for (auto [key, value] : { std::pair { "name", &session.name }, std::pair { "email", &session.email } }) {
        if (*value)
            object[key] = **value;
        else if (absent == AbsentField::null)
            object[key] = nullptr;
    }
    try {
        // Strict: a field that is not UTF-8 is refused rather than altered,
        // because an altered token would no longer be the user's token.
        return object.dump(indent);
    } catch (const nlohmann::json::exception& error) {
        return common::Error(error.what());
    }
}

} // namespace

bool has_usable_token(const Session& session)
{
    // A token made only of whitespace trims to empty and so does not count as a session.
    return !common::trim_unicode_whitespace(session.token).empty();
}

std::optional<std::string_view> unsendable_token_reason(std::string_view token)
{
    if (token.empty())
        return "it is empty";
    // Exactly max_token_bytes is still accepted; one byte more is refused.
    if (token.size() > max_token_bytes)
        return "it is longer than 8192 bytes";
    for (unsigned char byte : token) {
        // This range leaves out space, tab, CR, LF, DEL and every byte of a multi-byte UTF-8
        // character.
        if (byte < 0x21 || byte > 0x7E)
            return "it holds a character other than visible ASCII";
    }
    return std::nullopt;
}

common::Result<std::string> session_to_compact_json(const Session& session)
{
    return encode(session, AbsentField::omit, -1);
}

common::Result<std::string> session_to_pretty_json(const Session& session)
{
    return encode(session, AbsentField::omit, 2);
}

common::Result<std::string> session_to_sign_in_reply_json(const Session& session)
{
    return encode(session, AbsentField::null, -1);
}

common::Result<Session> parse_stored_session(std::string_view text)
{
    // The parser would skip a byte-order mark silently; a stored record never
    // starts with one, and only JSON whitespace may surround the value.
    if (text.starts_with("\xEF\xBB\xBF"))
        return common::Error("unexpected byte-order mark");

    constexpr std::array<std::string_view, 3> known_keys { "token", "name", "email" };
    std::array<int, 3> seen {};
    bool repeated = false;
    // Keys at depth 1 belong to the top-level object; keys of nested objects sit deeper and are
    // not counted. Returning true keeps every element in the result.
    auto watch_keys = [&](int depth, nlohmann::json::parse_event_t event, nlohmann::json& parsed) {
        if (event == nlohmann::json::parse_event_t::key && depth == 1) {
            const auto& key = parsed.get_ref<const std::string&>();
            for (size_t index = 0; index < known_keys.size(); ++index) {
                // For {"token":"a","token":"b"} the first counter reaches 2, which sets repeated.
                if (key == known_keys[index] && ++seen[index] > 1)
                    repeated = true;
            }
        }
        return true;
    };
    // With exceptions off, a syntax error yields a discarded value instead of throwing.
    auto document = nlohmann::json::parse(text.begin(), text.end(), watch_keys, /*allow_exceptions=*/false);
    if (document.is_discarded())
        return common::Error("not a JSON value");
    if (repeated)
        return common::Error("a key appears more than once");
    if (!document.is_object())
        return common::Error("not a JSON object");

    Session session;
    auto token = document.find("token");
    if (token == document.end() || !token->is_string())
        return common::Error("token must be a string");
    session.token = token->get<std::string>();
    for (auto [key, field] : { std::pair { "name", &session.name }, std::pair { "email", &session.email } }) {
        auto found = document.find(key);
        // A missing or null name or email leaves its optional empty, so {"token":"t","name":null}
        // gives a session without a name.
        if (found == document.end() || found->is_null())
            continue;
        if (!found->is_string())
            return common::Error(std::string(key) + " must be a string or null");
        *field = found->get<std::string>();
    }
    return session;
}

} // namespace hub::auth
