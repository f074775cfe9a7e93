/*
 * Parses version text into SemanticVersion, prints it back and orders two versions.
 * parse_semantic_version strips the build part after the first '+', then the pre-release part
 * after the first '-' in what is left, then reads exactly three dot-separated numbers, with
 * split_identifiers and parse_number doing the checks. compare_versions relies on the parser's
 * rule that numeric identifiers have no leading zero.
 */
#include "hub/updater/semantic_version.h"

#include <charconv>

namespace hub::updater {

namespace {

bool is_identifier_char(char c)
{
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-';
}

bool all_digits(std::string_view text)
{
    if (text.empty())
        return false;
    for (char c : text) {
        if (c < '0' || c > '9')
            return false;
    }
    return true;
}

std::optional<unsigned long long> parse_number(std::string_view text)
{
    // Only "0" may begin with a zero: "07" is refused and "0" gives 0. from_chars then refuses a
    // value too large for unsigned long long.
    if (!all_digits(text) || (text.size() > 1 && text[0] == '0'))
        return std::nullopt;
    unsigned long long value = 0;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size())
        return std::nullopt;
    return value;
}

// Splits on '.', refusing empty identifiers and foreign characters.
std::optional<std::vector<std::string>> split_identifiers(std::string_view text)
{
    std::vector<std::string> parts;
    size_t start = 0;
    while (true) {
        size_t dot = text.find('.', start);
        // An empty text, two dots in a row or a trailing dot yields an empty part and a refusal:
        // "a." fails.
        std::string_view part = text.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start);
        if (part.empty())
            return std::nullopt;
        for (char c : part) {
            if (!is_identifier_char(c))
                return std::nullopt;
        }
        parts.emplace_back(part);
        if (dot == std::string_view::npos)
            return parts;
        start = dot + 1;
    }
}

} // namespace

std::string SemanticVersion::text() const
{
    // A leading 'v' in the input is not reproduced, so "v1.2.3" prints as "1.2.3".
    std::string out = std::to_string(major) + "." + std::to_string(minor) + "." + std::to_string(patch);
    for (size_t i = 0; i < pre_release.size(); ++i)
        out += (i == 0 ? "-" : ".") + pre_release[i];
    if (!build.empty())
        out += "+" + build;
    return out;
}

std::optional<SemanticVersion> parse_semantic_version(std::string_view text)
{
    if (text.starts_with('v'))
        text.remove_prefix(1);
    SemanticVersion version;
    // Build text is split off first, so a '-' inside it is not taken as the pre-release start:
    // "1.0.0+a-b" has build "a-b" and no pre-release.
    if (auto plus = text.find('+'); plus != std::string_view::npos) {
        if (!split_identifiers(text.substr(plus + 1)))
            return std::nullopt;
        version.build = std::string(text.substr(plus + 1));
        text = text.substr(0, plus);
    }
    // The first '-' ends the core and later ones belong to identifiers, so "1.0.0-alpha-1" has the
    // one identifier "alpha-1".
    if (auto hyphen = text.find('-'); hyphen != std::string_view::npos) {
        auto identifiers = split_identifiers(text.substr(hyphen + 1));
        if (!identifiers)
            return std::nullopt;
        for (const auto& identifier : *identifiers) {
            // Numeric pre-release identifiers must not begin with zero, as "01" does, though mixed
            // ones such as "0a" may.
            if (all_digits(identifier) && identifier.size() > 1 && identifier[0] == '0')
                return std::nullopt;
        }
        version.pre_release = std::move(*identifiers);
        text = text.substr(0, hyphen);
    }
    unsigned long long* parts[] = {&version.major, &version.minor, &version.patch};
    for (size_t index = 0; index < 3; ++index) {
        size_t dot = text.find('.');
        if ((index < 2) != (dot != std::string_view::npos))
            return std::nullopt;
        auto number = parse_number(text.substr(0, dot));
        if (!number)
            return std::nullopt;
        *parts[index] = *number;
        text = dot == std::string_view::npos ? std::string_view() : text.substr(dot + 1);
    }
    return version;
}

std::strong_ordering compare_versions(const SemanticVersion& left, const SemanticVersion& right)
{
    if (auto order = left.major <=> right.major; order != 0)
        return order;
    if (auto order = left.minor <=> right.minor; order != 0)
        return order;
    if (auto order = left.patch <=> right.patch; order != 0)
        return order;
    // A release outranks every pre-release of the same numbers.
    if (left.pre_release.empty() && right.pre_release.empty())
        return std::strong_ordering::equal;
    if (left.pre_release.empty())
        return std::strong_ordering::greater;
    if (right.pre_release.empty())
        return std::strong_ordering::less;
    size_t shared = std::min(left.pre_release.size(), right.pre_release.size());
    for (size_t i = 0; i < shared; ++i) {
        const auto& a = left.pre_release[i];
        const auto& b = right.pre_release[i];
        bool a_numeric = all_digits(a), b_numeric = all_digits(b);
        // For "9" against "10" the lengths decide, 1 against 2, so 9 ranks lower; equal lengths
        // fall back to comparing the text.
        if (a_numeric && b_numeric) {
            // No leading zeros: a longer number is a larger one.
            if (auto order = a.size() <=> b.size(); order != 0)
                return order;
            if (auto order = a <=> b; order != 0)
                return order;
        } else if (a_numeric != b_numeric) {
            return a_numeric ? std::strong_ordering::less : std::strong_ordering::greater;
        } else if (auto order = a <=> b; order != 0) {
            return order;
        }
    }
    // When all shared identifiers match, the longer list ranks higher: "alpha" is below "alpha.1".
    return left.pre_release.size() <=> right.pre_release.size();
}

} // namespace hub::updater
