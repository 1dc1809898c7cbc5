#include "base_message.hpp"

#include "zr.h"

#include <QString>
#include <array>

namespace zr {
namespace {

// The layout: byte offset and length of each field. 36 reserved bytes end the block.
struct Span {
    std::size_t offset;
    std::size_t length;
};
constexpr Span kName{0, 30};
constexpr Span kSex{30, 2};
constexpr Span kNation{32, 4};
constexpr Span kBirth{36, 16};
constexpr Span kAddress{52, 70};
constexpr Span kNumber{122, 36};
constexpr Span kAuthority{158, 30};
constexpr Span kValidStart{188, 16};
constexpr Span kValidEnd{204, 16};

// Sex codes: the names the card prints for 1 and 2, the table's names for the others.
const std::array<const char *, 10> kSexNames = {
    /* 0 */ "未知的性别", "男", "女", nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, "未说明的性别",
};

// Nation codes 01 .. 56 in the order of the published table, named as the card prints them.
const std::array<const char *, 56> kNationNames = {
    /* 01 */ "汉", "蒙古", "回", "藏", "维吾尔", "苗", "彝", "壮", "布依", "朝鲜",
    /* 11 */ "满", "侗", "瑶", "白", "土家", "哈尼", "哈萨克", "傣", "黎", "傈僳",
    /* 21 */ "佤", "畲", "高山", "拉祜", "水", "东乡", "纳西", "景颇", "柯尔克孜", "土",
    /* 31 */ "达斡尔", "仫佬", "羌", "布朗", "撒拉", "毛南", "仡佬", "锡伯", "阿昌", "普米",
    /* 41 */ "塔吉克", "怒", "乌孜别克", "俄罗斯", "鄂温克", "德昂", "保安", "裕固", "京", "塔塔尔",
    /* 51 */ "独龙", "鄂伦春", "赫哲", "门巴", "珞巴", "基诺",
};

// One field: its code units up to the first NUL, trailing spaces cut, as UTF-8. A surrogate
// pair stays one character; a lone surrogate becomes U+FFFD.
std::string text(const unsigned char *block, Span span)
{
    std::u16string units;
    for (std::size_t i = 0; i + 1 < span.length; i += 2) {
        const char16_t unit = static_cast<char16_t>(block[span.offset + i] | block[span.offset + i + 1] << 8);
        if (unit == 0)
            break;
        units += unit;
    }
    while (!units.empty() && units.back() == u' ')
        units.pop_back();
    const auto high = [](char16_t u) { return u >= 0xD800 && u <= 0xDBFF; };
    const auto low = [](char16_t u) { return u >= 0xDC00 && u <= 0xDFFF; };
    for (std::size_t i = 0; i < units.size(); ++i) {
        if (high(units[i]) && i + 1 < units.size() && low(units[i + 1]))
            ++i;
        else if (high(units[i]) || low(units[i]))
            units[i] = 0xFFFD;
    }
    return QString::fromUtf16(units.data(), static_cast<int>(units.size())).toStdString();
}

bool allDigits(const std::string &s)
{
    for (char c : s) {
        if (c < '0' || c > '9')
            return false;
    }
    return !s.empty();
}

// YYYYMMDD split into its parts; anything else is no date.
DateParts date(const std::string &s)
{
    if (s.size() != 8 || !allDigits(s))
        return {};
    return {s.substr(0, 4), s.substr(4, 2), s.substr(6, 2)};
}

} // namespace

std::string sexName(const std::string &code)
{
    if (code.size() == 1 && allDigits(code)) {
        if (const char *name = kSexNames[static_cast<std::size_t>(code[0] - '0')])
            return name;
    }
    return code;
}

std::string nationName(const std::string &code)
{
    if (code.size() == 2 && allDigits(code)) {
        const int n = (code[0] - '0') * 10 + (code[1] - '0');
        if (n >= 1 && n <= static_cast<int>(kNationNames.size()))
            return kNationNames[static_cast<std::size_t>(n - 1)];
    }
    return code;
}

BaseMessage parseTextBlock(const unsigned char *block)
{
    BaseMessage m;
    m.name = text(block, kName);
    m.sex = sexName(text(block, kSex));
    m.nation = nationName(text(block, kNation));
    m.birth = date(text(block, kBirth));
    m.address = text(block, kAddress);
    m.number = text(block, kNumber);
    m.authority = text(block, kAuthority);
    m.validStart = date(text(block, kValidStart));
    m.validEndText = text(block, kValidEnd);
    m.validEnd = date(m.validEndText);
    return m;
}

std::map<int, std::string> fieldsOf(const BaseMessage &m)
{
    return {
        {ZR_FIELD_NAME, m.name},
        {ZR_FIELD_GENDER, m.sex},
        {ZR_FIELD_NATION, m.nation},
        {ZR_FIELD_BIRTH_YEAR, m.birth.year},
        {ZR_FIELD_BIRTH_MONTH, m.birth.month},
        {ZR_FIELD_BIRTH_DAY, m.birth.day},
        {ZR_FIELD_ADDRESS, m.address},
        {ZR_FIELD_NUMBER, m.number},
        {ZR_FIELD_OFFICE, m.authority},
        {ZR_FIELD_VALID_START_YEAR, m.validStart.year},
        {ZR_FIELD_VALID_START_MONTH, m.validStart.month},
        {ZR_FIELD_VALID_START_DAY, m.validStart.day},
        {ZR_FIELD_VALID_END_YEAR, m.validEnd.year},
        {ZR_FIELD_VALID_END_MONTH, m.validEnd.month},
        {ZR_FIELD_VALID_END_DAY, m.validEnd.day},
    };
}

} // namespace zr
