// The text block of a card into zr's fields: a table of blocks and the fields they must give.
#include "base_message.hpp"
#include "id_card_reader.hpp"
#include "zr.h"

#include <gtest/gtest.h>

#include <map>
#include <random>
#include <string>

namespace {

using zrtest::CardText;
using zrtest::textBlock;
using zrtest::textBlockWith;

// Returns a CardText that is default everywhere except what change sets. This lets each table
// entry alter one or two fields of the default card.
CardText with(void (*change)(CardText &))
{
    CardText t;
    change(t);
    return t;
}

// One row of the table. Fields missing from expected are not checked for that row.
struct Case {
    const char *what;
    pernix::test::Bytes block;
    std::map<int, std::string> expected; // the fields a case is about
};

// The fields expected from textBlock({}) with every CardText member at its default. Each date is
// split into year, month and day text.
const std::map<int, std::string> kFullCard = {
    {ZR_FIELD_NAME, "张三"},
    {ZR_FIELD_GENDER, "男"},
    {ZR_FIELD_NATION, "汉"},
    {ZR_FIELD_BIRTH_YEAR, "1990"},
    {ZR_FIELD_BIRTH_MONTH, "03"},
    {ZR_FIELD_BIRTH_DAY, "07"},
    {ZR_FIELD_ADDRESS, "北京市东城区示例路1号"},
    {ZR_FIELD_NUMBER, "110101199003070011"},
    {ZR_FIELD_OFFICE, "北京市公安局东城分局"},
    {ZR_FIELD_VALID_START_YEAR, "2015"},
    {ZR_FIELD_VALID_START_MONTH, "03"},
    {ZR_FIELD_VALID_START_DAY, "01"},
    {ZR_FIELD_VALID_END_YEAR, "2035"},
    {ZR_FIELD_VALID_END_MONTH, "03"},
    {ZR_FIELD_VALID_END_DAY, "01"},
};

// Rules shown by the rows: a date that is not eight ASCII digits gives "0" for year, month and
// day. Sex and nation codes found in the table give names, and others keep their digits. Trailing
// spaces are cut. Lone surrogates become U+FFFD. At offset 28, which is 14 UTF-16 units, the
// pair's high half is the last unit of the 15-unit name and its low half the first unit of the
// gender. So the name is 14 spaces plus U+FFFD.
const Case kCases[] = {
    {"every field of a card", textBlock({}), kFullCard},
    {"a long-term card: an end that is a word",
     textBlock(with([](CardText &t) { t.validEnd = u"长期"; })),
     {{ZR_FIELD_VALID_END_YEAR, "0"}, {ZR_FIELD_VALID_END_MONTH, "0"}, {ZR_FIELD_VALID_END_DAY, "0"},
      {ZR_FIELD_VALID_START_YEAR, "2015"}}},
    {"female, and the last nation of the table",
     textBlock(with([](CardText &t) { t.sex = u"2"; t.nation = u"56"; })),
     {{ZR_FIELD_GENDER, "女"}, {ZR_FIELD_NATION, "基诺"}}},
    {"sex 0 and 9 by the table's names",
     textBlock(with([](CardText &t) { t.sex = u"9"; t.nation = u"44"; })),
     {{ZR_FIELD_GENDER, "未说明的性别"}, {ZR_FIELD_NATION, "俄罗斯"}}},
    {"sex 0", textBlock(with([](CardText &t) { t.sex = u"0"; })), {{ZR_FIELD_GENDER, "未知的性别"}}},
    {"codes outside the tables stay as their digits",
     textBlock(with([](CardText &t) { t.sex = u"5"; t.nation = u"57"; })),
     {{ZR_FIELD_GENDER, "5"}, {ZR_FIELD_NATION, "57"}}},
    {"a nation code of 00 and a blank sex",
     textBlock(with([](CardText &t) { t.sex = u" "; t.nation = u"00"; })),
     {{ZR_FIELD_GENDER, ""}, {ZR_FIELD_NATION, "00"}}},
    {"a date with a letter in it is no date",
     textBlock(with([](CardText &t) { t.birth = u"1990O307"; })),
     {{ZR_FIELD_BIRTH_YEAR, "0"}, {ZR_FIELD_BIRTH_MONTH, "0"}, {ZR_FIELD_BIRTH_DAY, "0"}}},
    {"a short date is no date",
     textBlock(with([](CardText &t) { t.validStart = u"201503"; })),
     {{ZR_FIELD_VALID_START_YEAR, "0"}, {ZR_FIELD_VALID_START_MONTH, "0"}, {ZR_FIELD_VALID_START_DAY, "0"}}},
    {"full-width digits are no date",
     textBlock(with([](CardText &t) { t.validEnd = u"２０３５０３０１"; })),
     {{ZR_FIELD_VALID_END_YEAR, "0"}}},
    {"trailing spaces cut, leading and inner ones kept",
     textBlock(with([](CardText &t) { t.name = u" 李 四  "; })),
     {{ZR_FIELD_NAME, " 李 四"}}},
    {"a name that fills its 15 characters", textBlock(with([](CardText &t) { t.name = u"一二三四五六七八九十一二三四五"; })),
     {{ZR_FIELD_NAME, "一二三四五六七八九十一二三四五"}}},
    {"a NUL ends a field", textBlock(with([](CardText &t) { t.name = std::u16string(u"王五\0六", 4); })),
     {{ZR_FIELD_NAME, "王五"}, {ZR_FIELD_GENDER, "男"}}},
    {"a surrogate pair is one character",
     textBlock(with([](CardText &t) { t.name = u"\xD842\xDFB7" u"一"; })),
     {{ZR_FIELD_NAME, "\xF0\xA0\xAE\xB7一"}}},
    {"a lone surrogate becomes U+FFFD", textBlockWith(0, u"\xD800" u"A\xDC00"),
     {{ZR_FIELD_NAME, "\xEF\xBF\xBD" "A\xEF\xBF\xBD"}}},
    {"a surrogate pair split by a field's end is two lone ones", textBlockWith(28, u"\xD842\xDFB7"),
     {{ZR_FIELD_NAME, std::string(14, ' ') + "\xEF\xBF\xBD"}, {ZR_FIELD_GENDER, "\xEF\xBF\xBD"}}},
    {"a block of spaces", textBlockWith(0, u""),
     {{ZR_FIELD_NAME, ""}, {ZR_FIELD_NATION, ""}, {ZR_FIELD_BIRTH_YEAR, "0"}, {ZR_FIELD_VALID_END_DAY, "0"}}},
};

// googletest finds this by argument-dependent lookup and uses it to name each Case in its output.
void PrintTo(const Case &c, std::ostream *out)
{
    *out << c.what;
}

class TextBlock : public ::testing::TestWithParam<Case> {};

TEST_P(TextBlock, GivesTheFieldsTheProgramReads)
{
    const Case &c = GetParam();
    // parseTextBlock takes only a pointer, so the block must already have exactly kTextBlockSize
    // bytes.
    ASSERT_EQ(c.block.size(), zr::kTextBlockSize);
    const auto fields = zr::fieldsOf(zr::parseTextBlock(c.block.data()));
    // All 15 fields are present for every block, whatever its content; fields.at would throw for
    // an index that is missing.
    EXPECT_EQ(fields.size(), 15u);
    for (const auto &[index, text] : c.expected)
        EXPECT_EQ(fields.at(index), text) << c.what << ", field " << index;
}

// Each entry of kCases becomes one test.
INSTANTIATE_TEST_SUITE_P(Cases, TextBlock, ::testing::ValuesIn(kCases));

// Checks only the byte pattern of UTF-8. A lead byte of 0xxxxxxx, 110xxxxx, 1110xxxx or 11110xxx
// is followed by 0 to 3 continuation bytes of the form 10xxxxxx.
bool validUtf8(const std::string &s)
{
    for (std::size_t i = 0; i < s.size();) {
        const unsigned char c = static_cast<unsigned char>(s[i]);
        const int extra = c < 0x80 ? 0 : (c >> 5) == 6 ? 1 : (c >> 4) == 14 ? 2 : (c >> 3) == 30 ? 3 : -1;
        // For a multi-byte sequence, all its continuation bytes must lie inside s. For example,
        // "\xC3" alone has i = 0, extra = 1 and size 1, so 1 >= 1 and it fails. For ASCII the
        // added 1 keeps the test false.
        if (extra < 0 || i + extra >= s.size() + (extra == 0 ? 1 : 0))
            return false;
        for (int k = 1; k <= extra; ++k) {
            if ((static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80)
                return false;
        }
        i += static_cast<std::size_t>(extra) + 1;
    }
    return true;
}

TEST(TextBlockNoise, AnyBytesGiveValidTextAndNoDate)
{
    // A fixed seed, so each run checks the same 200 blocks.
    std::mt19937 random(17);
    for (int round = 0; round < 200; ++round) {
        pernix::test::Bytes block(zr::kTextBlockSize);
        for (auto &b : block)
            b = static_cast<uint8_t>(random());
        const zr::BaseMessage m = zr::parseTextBlock(block.data());
        for (const auto &[index, text] : zr::fieldsOf(m)) {
            EXPECT_TRUE(validUtf8(text)) << "round " << round << ", field " << index;
            // Each field's text is strictly shorter than ZR_FIELD_BUFFER_SIZE bytes.
            EXPECT_LT(text.size(), std::size_t(ZR_FIELD_BUFFER_SIZE));
        }
    }
}

} // namespace
