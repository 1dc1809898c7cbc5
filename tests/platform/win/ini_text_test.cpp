/*
 * Runs table-driven gtest cases against winshim::ini: lookup finds a value by section and key,
 * update returns the text with one key set, added or removed, or one section removed, parseInt
 * reads an integer, and the isWritable checks refuse text that would alter the line structure.
 * Each table row becomes its own parameterised test named after its name field, and PrintTo makes
 * gtest print only that name for a failing row.
 */
#include "ini_text.hpp"

#include <gtest/gtest.h>

using namespace winshim::ini;

namespace {

// A null expected means lookup must return no value at all, unlike the empty string expected by
// the empty_value row.
struct LookupCase {
    const char *name;
    const char *text;
    const char *section;
    const char *key;
    const char *expected; // nullptr: missing
};

void PrintTo(const LookupCase &c, std::ostream *out)
{
    *out << c.name;
}

class Lookup : public ::testing::TestWithParam<LookupCase> {};

TEST_P(Lookup, FindsTheValueAsWindowsWould)
{
    const LookupCase &c = GetParam();
    const auto value = lookup(c.text, c.section, c.key);
    if (c.expected) {
        ASSERT_TRUE(value.has_value());
        EXPECT_EQ(*value, c.expected);
    } else {
        // gtest builds a streamed failure message only when the expectation fails, so *value is
        // read only when a value was found.
        EXPECT_FALSE(value.has_value()) << *value;
    }
}

// In section_case and key_case the names asked for differ from the file's only in letter case, yet
// they still match. first_section_wins and first_key_wins show that the earliest match is kept,
// e.g. [A] k=1 then [a] k=2 gives 1.
const LookupCase lookupCases[] = {
    {"plain", "[A]\nk=v\n", "A", "k", "v"},
    {"section_case", "[Orvida Set]\nVerifyThreshold=60\n", "Orvida set", "VerifyThreshold", "60"},
    {"key_case", "[A]\nVerifyThreshold=60\n", "a", "verifythreshold", "60"},
    {"crlf", "[A]\r\nk=v\r\nm=w\r\n", "A", "k", "v"},
    {"crlf_last_line", "[A]\r\nk=v", "A", "k", "v"},
    {"trimmed", "  [ A ]  \n  k  =  a value  \n", "A", "k", "a value"},
    {"tabs_trimmed", "[A]\n\tk\t=\tv\t\n", "A", "k", "v"},
    {"empty_value", "[A]\nk=\n", "A", "k", ""},
    {"equals_in_value", "[A]\nk=a=b\n", "A", "k", "a=b"},
    {"missing_key", "[A]\nk=v\n", "A", "x", nullptr},
    {"missing_section", "[A]\nk=v\n", "B", "k", nullptr},
    {"key_of_other_section", "[A]\nk=v\n[B]\nx=y\n", "A", "x", nullptr},
    {"key_before_any_section", "k=v\n[A]\n", "A", "k", nullptr},
    {"first_section_wins", "[A]\nk=1\n[a]\nk=2\n", "A", "k", "1"},
    {"first_key_wins", "[A]\nk=1\nK=2\n", "A", "k", "1"},
    {"comment_ignored", "[A]\n;k=v\n", "A", "k", nullptr},
    {"utf8_value", "[A]\nk=\xE5\xBC\xA0\xE4\xB8\x89\n", "A", "k", "\xE5\xBC\xA0\xE4\xB8\x89"},
    {"empty_text", "", "A", "k", nullptr},
};

INSTANTIATE_TEST_SUITE_P(Ini, Lookup, ::testing::ValuesIn(lookupCases),
                         [](const auto &info) { return std::string(info.param.name); });

struct UpdateCase {
    const char *name;
    const char *before;
    const char *section;
    const char *key;   // nullptr: remove the section
    const char *value; // nullptr: remove the key
    const char *after;
};

void PrintTo(const UpdateCase &c, std::ostream *out)
{
    *out << c.name;
}

class Update : public ::testing::TestWithParam<UpdateCase> {};

TEST_P(Update, ChangesOnlyWhatItMust)
{
    const UpdateCase &c = GetParam();
    // Null pointers in the table become empty optionals, which tells update to remove a key, or,
    // with no key, the whole section.
    std::optional<std::string_view> key;
    std::optional<std::string_view> value;
    if (c.key)
        key = c.key;
    if (c.value)
        value = c.value;
    EXPECT_EQ(update(c.before, c.section, key, value), c.after);
}

// add_after_last_key puts m=3 right after k=1, before the blank line ahead of [B]. keeps_crlf
// writes the new line with the file's CR LF. no_final_break adds the missing break before
// appending.
const UpdateCase updateCases[] = {
    {"new_file", "", "Orvida Set", "VerifyThreshold", "60", "[Orvida Set]\nVerifyThreshold=60\n"},
    {"replace_keeps_spelling", "[Orvida Set]\nVerifyThreshold=60\n", "orvida set", "verifythreshold", "70",
     "[Orvida Set]\nVerifyThreshold=70\n"},
    {"add_after_last_key", "[A]\nk=1\n\n[B]\nx=2\n", "A", "m", "3", "[A]\nk=1\nm=3\n\n[B]\nx=2\n"},
    {"add_section_at_end", "[A]\nk=1\n", "ZR", "idcard", "idcard_Dalmet.dll", "[A]\nk=1\n[ZR]\nidcard=idcard_Dalmet.dll\n"},
    {"keeps_crlf", "[A]\r\nk=1\r\n", "A", "m", "2", "[A]\r\nk=1\r\nm=2\r\n"},
    {"replace_keeps_crlf", "[A]\r\nk=1\r\n", "A", "k", "2", "[A]\r\nk=2\r\n"},
    {"no_final_break", "[A]\nk=1", "A", "m", "2", "[A]\nk=1\nm=2\n"},
    {"keeps_comments_and_odd_lines", "; note\n[A]\n; about k\nk=1\nnot a key\n", "A", "k", "2",
     "; note\n[A]\n; about k\nk=2\nnot a key\n"},
    {"value_trimmed", "[A]\n", "A", "k", "  v  ", "[A]\nk=v\n"},
    {"remove_key", "[A]\nk=1\nm=2\n", "A", "k", nullptr, "[A]\nm=2\n"},
    {"remove_missing_key", "[A]\nm=2\n", "A", "k", nullptr, "[A]\nm=2\n"},
    {"remove_section", "[A]\nk=1\n[B]\nm=2\n", "a", nullptr, nullptr, "[B]\nm=2\n"},
};

INSTANTIATE_TEST_SUITE_P(Ini, Update, ::testing::ValuesIn(updateCases),
                         [](const auto &info) { return std::string(info.param.name); });

// parseInt stops at the first non-digit after an optional sign (12abc gives 12, word gives 0) and
// clamps overflow to INT_MAX or INT_MIN. It has no value only for empty or blank text.
TEST(IniInt, ReadsLikeTheWindowsIntegerRead)
{
    EXPECT_EQ(parseInt("60"), 60);
    EXPECT_EQ(parseInt("-1"), -1);
    EXPECT_EQ(parseInt("+7"), 7);
    EXPECT_EQ(parseInt("12abc"), 12);
    EXPECT_EQ(parseInt("word"), 0);
    EXPECT_EQ(parseInt("-"), 0);
    EXPECT_EQ(parseInt("99999999999"), INT_MAX);
    EXPECT_EQ(parseInt("-99999999999"), INT_MIN);
    EXPECT_FALSE(parseInt("").has_value());
    EXPECT_FALSE(parseInt("   ").has_value());
}

TEST(IniNames, RejectsWhatWouldChangeTheFileStructure)
{
    EXPECT_TRUE(isWritableValue("C:/out/rec.xlsx"));
    EXPECT_FALSE(isWritableValue("a\n[ZR]\nidcard=x"));
    EXPECT_FALSE(isWritableValue("a\rb"));
    EXPECT_FALSE(isWritableKey("a=b"));
    EXPECT_FALSE(isWritableKey("[x"));
    EXPECT_FALSE(isWritableKey(""));
    EXPECT_FALSE(isWritableSection("a]b"));
    EXPECT_TRUE(isWritableSection("Orvida Set"));
}

} // namespace
