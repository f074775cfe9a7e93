// Writes the upper-case table the tool titles use (src/mcp/tools/
// upper_case_table.h) from the Unicode Character Database: the full
// upper-case form of every code point whose form differs from itself. The
// full form is SpecialCasing.txt's unconditional mapping where there is one
// (U+00DF becomes "SS"), else UnicodeData.txt's simple mapping. Language-
// and context-dependent mappings are left out: titles have no language.
//
//   generate_upper_case_table UnicodeData.txt SpecialCasing.txt output.cpp

#include <cstdio>
#include <fstream>
#include <iostream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace {

std::vector<std::string> split(const std::string& line, char separator)
{
    std::vector<std::string> fields;
    std::string field;
    std::istringstream stream(line);
    while (std::getline(stream, field, separator))
        fields.push_back(field);
    if (!line.empty() && line.back() == separator)
        fields.emplace_back();
    return fields;
}

std::string trim(const std::string& text)
{
    auto first = text.find_first_not_of(" \t");
    if (first == std::string::npos)
        return {};
    auto last = text.find_last_not_of(" \t");
    return text.substr(first, last - first + 1);
}

std::vector<char32_t> code_points(const std::string& text)
{
    std::vector<char32_t> points;
    std::istringstream stream(text);
    std::string word;
    while (stream >> word)
        points.push_back(static_cast<char32_t>(std::stoul(word, nullptr, 16)));
    return points;
}

std::string utf8_escaped(const std::vector<char32_t>& points)
{
    std::string bytes;
    for (char32_t c : points) {
        if (c < 0x80) {
            bytes.push_back(static_cast<char>(c));
        } else if (c < 0x800) {
            bytes.push_back(static_cast<char>(0xC0 | (c >> 6)));
            bytes.push_back(static_cast<char>(0x80 | (c & 0x3F)));
        } else if (c < 0x10000) {
            bytes.push_back(static_cast<char>(0xE0 | (c >> 12)));
            bytes.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
            bytes.push_back(static_cast<char>(0x80 | (c & 0x3F)));
        } else {
            bytes.push_back(static_cast<char>(0xF0 | (c >> 18)));
            bytes.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
            bytes.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
            bytes.push_back(static_cast<char>(0x80 | (c & 0x3F)));
        }
    }
    std::string escaped;
    char hex[8];
    for (unsigned char byte : bytes) {
        std::snprintf(hex, sizeof hex, "\\x%02X", byte);
        escaped += hex;
    }
    return escaped;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 4) {
        std::cerr << "usage: generate_upper_case_table UnicodeData.txt SpecialCasing.txt output.cpp\n";
        return 2;
    }
    std::map<char32_t, std::vector<char32_t>> upper;

    std::ifstream unicode_data(argv[1]);
    if (!unicode_data) {
        std::cerr << "cannot read " << argv[1] << " (Debian: the unicode-data package)\n";
        return 1;
    }
    std::string line;
    while (std::getline(unicode_data, line)) {
        auto fields = split(line, ';');
        if (fields.size() < 13 || fields[12].empty())
            continue;
        char32_t code_point = code_points(fields[0]).at(0);
        auto mapped = code_points(fields[12]);
        if (mapped.size() == 1 && mapped[0] != code_point)
            upper[code_point] = mapped;
    }

    std::ifstream special_casing(argv[2]);
    if (!special_casing) {
        std::cerr << "cannot read " << argv[2] << " (Debian: the unicode-data package)\n";
        return 1;
    }
    while (std::getline(special_casing, line)) {
        auto content = trim(line.substr(0, line.find('#')));
        if (content.empty())
            continue;
        auto fields = split(content, ';');
        // code; lower; title; upper; [conditions;]
        if (fields.size() < 4)
            continue;
        if (fields.size() > 4 && !trim(fields[4]).empty())
            continue; // conditional: language or context
        char32_t code_point = code_points(fields[0]).at(0);
        auto mapped = code_points(fields[3]);
        if (mapped.size() == 1 && mapped[0] == code_point)
            upper.erase(code_point);
        else
            upper[code_point] = mapped;
    }

    std::ofstream out(argv[3]);
    out << "// Generated at build time by tools/generate_upper_case_table.cpp from the\n"
           "// Unicode Character Database; do not edit.\n"
           "#include \"mcp/tools/upper_case_table.h\"\n\n"
           "namespace mcp::tools::detail {\n\nnamespace {\n\nconstexpr UpperCaseMapping table[] = {\n";
    char code[16];
    for (const auto& [code_point, mapped] : upper) {
        std::snprintf(code, sizeof code, "0x%04X", static_cast<unsigned>(code_point));
        out << "    {" << code << ", \"" << utf8_escaped(mapped) << "\"},\n";
    }
    out << "};\n\n} // namespace\n\n"
           "std::span<const UpperCaseMapping> upper_case_mappings() { return table; }\n\n"
           "} // namespace mcp::tools::detail\n";
    return out ? 0 : 1;
}
