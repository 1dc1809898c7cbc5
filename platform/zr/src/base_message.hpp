// The text block of an identity card's base message: a fixed-width layout of UCS-2
// little-endian fields padded with spaces, turned into zr's numbered fields.
#pragma once

#include <cstddef>
#include <map>
#include <string>

namespace zr {

// Size of the text block a card delivers.
constexpr std::size_t kTextBlockSize = 256;

// A date as the program reads it: year, month and day as decimal digits as on the card, or
// "0", "0", "0" when the card holds no eight-digit date there.
struct DateParts {
    std::string year = "0";
    std::string month = "0";
    std::string day = "0";

    // A date other than "no date" and all zeros.
    bool present() const { return year.find_first_not_of('0') != std::string::npos; }
};

// One text block, each text field in UTF-8 with its trailing spaces cut.
struct BaseMessage {
    std::string name;
    std::string sex;    // the code's name, or the code itself when it is unknown
    std::string nation; // likewise
    DateParts birth;
    std::string address;
    std::string number;
    std::string authority;
    DateParts validStart;
    DateParts validEnd;
    std::string validEndText; // the end as on the card: eight digits, or a word for "long term"
};

// Parses a block of exactly kTextBlockSize bytes. Never fails: an invalid character becomes
// U+FFFD and a NUL ends its field.
BaseMessage parseTextBlock(const unsigned char *block);

// Fields 1 .. 15 as zrGetIdCardData gives them.
std::map<int, std::string> fieldsOf(const BaseMessage &message);

// The names of the published code tables; the code itself when it is not in the table.
std::string sexName(const std::string &code);
std::string nationName(const std::string &code);

} // namespace zr
