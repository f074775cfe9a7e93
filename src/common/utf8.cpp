/*
 * Decodes and encodes UTF-8 under the strict rules the header states. decode_utf8_sequence is the
 * single step that the other readers loop over. It looks up the lead byte's rule, checks each
 * continuation byte against it and reports how many bytes to skip. Because is_valid_utf8,
 * replace_invalid_utf8 and decode_utf8 all advance by that length, they agree on where a broken
 * sequence ends. append_utf8 does the reverse, writing one code point out as bytes.
 */
#include "common/utf8.h"

namespace common {

namespace {

// The range the second byte of a sequence may take, by lead byte; the
// narrower ranges are what rule out overlong forms, surrogates and values
// above U+10FFFF.
struct LeadRule {
    std::size_t length;
    unsigned char second_low;
    unsigned char second_high;
    char32_t payload_mask;
};

// Continuation bytes 80–BF, C0, C1 and F5–FF fall through to length 0, which the decoder treats as
// a one-byte invalid sequence. ED must be tested before the E1–EF range that also contains it.
LeadRule lead_rule(unsigned char lead)
{
    if (lead >= 0xC2 && lead <= 0xDF)
        return {2, 0x80, 0xBF, 0x1F};
    if (lead == 0xE0)
        return {3, 0xA0, 0xBF, 0x0F};
    if (lead == 0xED)
        return {3, 0x80, 0x9F, 0x0F};
    if (lead >= 0xE1 && lead <= 0xEF)
        return {3, 0x80, 0xBF, 0x0F};
    if (lead == 0xF0)
        return {4, 0x90, 0xBF, 0x07};
    if (lead == 0xF4)
        return {4, 0x80, 0x8F, 0x07};
    if (lead >= 0xF1 && lead <= 0xF3)
        return {4, 0x80, 0xBF, 0x07};
    return {0, 0, 0, 0};
}

} // namespace

Utf8Sequence decode_utf8_sequence(std::string_view text)
{
    auto byte = [&](std::size_t index) { return static_cast<unsigned char>(text[index]); };
    unsigned char lead = byte(0);
    if (lead < 0x80)
        return {lead, 1, true};
    LeadRule rule = lead_rule(lead);
    if (rule.length == 0)
        return {};
    char32_t value = lead & rule.payload_mask;
    for (std::size_t index = 1; index < rule.length; ++index) {
        // Text that ends mid-sequence, as a lone E2 82, gives one U+FFFD covering the bytes seen
        // so far.
        if (index >= text.size())
            return {replacement_character, index, false};
        unsigned char next = byte(index);
        unsigned char low = index == 1 ? rule.second_low : 0x80;
        unsigned char high = index == 1 ? rule.second_high : 0xBF;
        // The returned length counts only the bytes still acceptable. E2 82 41 yields length 2,
        // one U+FFFD for E2 82, and the 41 is decoded as 'A' on the next call.
        if (next < low || next > high)
            return {replacement_character, index, false};
        // Each continuation byte adds six payload bits, so C3 A9 gives (0x03 << 6) | 0x29 = 0xE9.
        value = (value << 6) | (next & 0x3F);
    }
    return {value, rule.length, true};
}

bool is_valid_utf8(std::string_view text)
{
    while (!text.empty()) {
        auto sequence = decode_utf8_sequence(text);
        if (!sequence.valid)
            return false;
        text.remove_prefix(sequence.length);
    }
    return true;
}

std::string replace_invalid_utf8(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    while (!text.empty()) {
        auto sequence = decode_utf8_sequence(text);
        if (sequence.valid)
            out.append(text.substr(0, sequence.length));
        else
            append_utf8(out, replacement_character);
        text.remove_prefix(sequence.length);
    }
    return out;
}

std::u32string decode_utf8(std::string_view text)
{
    std::u32string out;
    out.reserve(text.size());
    while (!text.empty()) {
        auto sequence = decode_utf8_sequence(text);
        // No validity check is needed here, because every invalid result already carries U+FFFD as
        // its code point.
        out.push_back(sequence.code_point);
        text.remove_prefix(sequence.length);
    }
    return out;
}

void append_utf8(std::string& out, char32_t code_point)
{
    // The branch is chosen by the code point's size. For example, 0x20AC takes three bytes, E2 82
    // AC.
    if (code_point < 0x80) {
        out.push_back(static_cast<char>(code_point));
    } else if (code_point < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (code_point >> 6)));
        out.push_back(static_cast<char>(0x80 | (code_point & 0x3F)));
    } else if (code_point < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (code_point >> 12)));
        out.push_back(static_cast<char>(0x80 | ((code_point >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (code_point & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (code_point >> 18)));
        out.push_back(static_cast<char>(0x80 | ((code_point >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((code_point >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (code_point & 0x3F)));
    }
}

} // namespace common
