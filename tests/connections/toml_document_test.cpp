#include "connections/toml_document.h"

#include <gtest/gtest.h>

using connections::TomlDocument;

// The parser reads the document rewritten with double-quoted strings only;
// strings next to each other must not run together into one in that rewrite.
TEST(TomlDocument, StringsWrittenSideBySideAreRefusedAsTomlRefusesThem)
{
    struct Case {
        const char* name;
        std::string_view text;
        std::string_view want;
    };
    const Case cases[] = {
        // Found by the config_files fuzzer: read as `""""""""` this closed on
        // a string holding one quote, and the rest became a comment.
        {"literal string after a multi-line basic one", "d= \"\"\"\"\"\"'#0c94-24 ",
            "unexpected character at line 1 column 10"},
        {"multi-line literal string after an empty basic one", "d = \"\"'''x'''",
            "unexpected character at line 1 column 7"},
        {"basic string after a multi-line literal one", "a = 1\nd = '''x'''\"y\"",
            "unexpected character at line 2 column 12"},
        {"literal string after a literal one", "d = 'a''b'", "unexpected character at line 1 column 8"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto parsed = TomlDocument::parse(std::string(c.text));
        ASSERT_FALSE(parsed);
        EXPECT_EQ(parsed.error().message, c.want);
    }
}

TEST(TomlDocument, QuotesNextToAClosingDelimiterStayInTheValue)
{
    struct Case {
        const char* name;
        std::string_view text;
        std::string_view want;
    };
    const Case cases[] = {
        {"basic", "d = \"\"\"a\"\"\"\"\" # c", "a\"\""},
        {"literal", "d = '''a''''' # c", "a''"},
        {"literal holding double quotes", "d = '''\"\"\"'''", "\"\"\""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto parsed = TomlDocument::parse(std::string(c.text));
        ASSERT_TRUE(parsed) << parsed.error().message;
        EXPECT_EQ(parsed->string_at({"d"}), std::string(c.want));
    }
    auto empty = TomlDocument::parse("d = [\"\", '', \"\"\"\"\"\", '''''']");
    ASSERT_TRUE(empty) << empty.error().message;
    EXPECT_TRUE(empty->is_string_array({"d"}, {"", "", "", ""}));
}
