/*
 * Splits a file's text into lines, each classed as a section header, a key line or other, and
 * answers reads and edits from that list. findSection turns the list into the index range of the
 * first section with a given name, compared without case, and lookup, keyNames and update all
 * start from it. update copies unchanged byte ranges of the input around the one changed spot,
 * found through each line's end offset, so comments, spacing and line breaks elsewhere survive.
 * Line holds views into the caller's text, so a list lives only within one call.
 */
#include "ini_text.hpp"

#include <climits>

namespace winshim::ini {

namespace {

// '\n' is left out because lines are already split on it.
bool isBlank(char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\f' || c == '\v';
}

char lower(char c)
{
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

// Case folding covers ASCII letters only: other bytes, UTF-8 included, must match exactly.
bool sameName(std::string_view a, std::string_view b)
{
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i) {
        if (lower(a[i]) != lower(b[i]))
            return false;
    }
    return true;
}

enum class Kind { Other, Section, Key };

struct Line {
    std::string_view raw; // without its line break
    size_t end = 0;       // offset just past its line break in the text
    Kind kind = Kind::Other;
    std::string_view name; // section or key name, trimmed
    std::string_view value;
};

// A '\r' before '\n' is dropped from raw but still counted in end, so CRLF and LF files parse
// alike.
std::vector<Line> splitLines(std::string_view text)
{
    std::vector<Line> lines;
    size_t pos = 0;
    while (pos < text.size()) {
        size_t nl = text.find('\n', pos);
        const size_t stop = nl == std::string_view::npos ? text.size() : nl;
        Line line;
        line.raw = text.substr(pos, stop - pos);
        if (!line.raw.empty() && line.raw.back() == '\r')
            line.raw.remove_suffix(1);
        line.end = nl == std::string_view::npos ? text.size() : nl + 1;
        const std::string_view t = trim(line.raw);
        // A header without ']' still counts, its name running to the end of the line: "[abc" is
        // section "abc".
        if (!t.empty() && t.front() == '[') {
            const size_t close = t.find(']');
            line.kind = Kind::Section;
            line.name = trim(t.substr(1, close == std::string_view::npos ? std::string_view::npos : close - 1));
        } else if (!t.empty() && t.front() != ';' && t.front() != '#') {
            // eq > 0 on the trimmed text means a line such as "=x" has no name and stays Other.
            const size_t eq = t.find('=');
            if (eq != std::string_view::npos && eq > 0) {
                line.kind = Kind::Key;
                line.name = trim(t.substr(0, eq));
                line.value = trim(t.substr(eq + 1));
            }
        }
        lines.push_back(line);
        pos = line.end;
    }
    return lines;
}

// Index range [first, last) of the lines of the first section named `section`, first being its
// header; nothing when missing.
std::optional<std::pair<size_t, size_t>> findSection(const std::vector<Line> &lines, std::string_view section)
{
    for (size_t i = 0; i < lines.size(); ++i) {
        // Only the first matching section is used; a later duplicate is never read or changed.
        if (lines[i].kind == Kind::Section && sameName(lines[i].name, section)) {
            size_t j = i + 1;
            while (j < lines.size() && lines[j].kind != Kind::Section)
                ++j;
            return std::make_pair(i, j);
        }
    }
    return std::nullopt;
}

// One CRLF anywhere makes new lines use CRLF.
std::string_view lineBreakOf(std::string_view text)
{
    return text.find("\r\n") != std::string_view::npos ? "\r\n" : "\n";
}

// Byte offset where line index starts; index may equal lines.size(), giving the text's end.
size_t startOf(const std::vector<Line> &lines, size_t index)
{
    return index == 0 ? 0 : lines[index - 1].end;
}

} // namespace

std::string_view trim(std::string_view text)
{
    while (!text.empty() && isBlank(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && isBlank(text.back()))
        text.remove_suffix(1);
    return text;
}

std::optional<std::string> lookup(std::string_view text, std::string_view section, std::string_view key)
{
    const std::vector<Line> lines = splitLines(text);
    const auto range = findSection(lines, trim(section));
    if (!range)
        return std::nullopt;
    key = trim(key);
    for (size_t i = range->first + 1; i < range->second; ++i) {
        if (lines[i].kind == Kind::Key && sameName(lines[i].name, key))
            return std::string(lines[i].value);
    }
    return std::nullopt;
}

std::vector<std::string> sectionNames(std::string_view text)
{
    std::vector<std::string> names;
    for (const Line &line : splitLines(text)) {
        if (line.kind == Kind::Section)
            names.emplace_back(line.name);
    }
    return names;
}

std::vector<std::string> keyNames(std::string_view text, std::string_view section)
{
    std::vector<std::string> names;
    const std::vector<Line> lines = splitLines(text);
    const auto range = findSection(lines, trim(section));
    if (!range)
        return names;
    for (size_t i = range->first + 1; i < range->second; ++i) {
        if (lines[i].kind == Kind::Key)
            names.emplace_back(lines[i].name);
    }
    return names;
}

std::string update(std::string_view text, std::string_view section, const std::optional<std::string_view> &key,
                   const std::optional<std::string_view> &value)
{
    const std::vector<Line> lines = splitLines(text);
    const std::string_view eol = lineBreakOf(text);
    section = trim(section);
    const auto range = findSection(lines, section);
    std::string out;

    // Removes from the header up to the next header, taking the section's comments and blank lines
    // with it.
    if (!key) { // remove the section
        if (!range)
            return std::string(text);
        out.append(text.substr(0, startOf(lines, range->first)));
        out.append(text.substr(startOf(lines, range->second)));
        return out;
    }
    const std::string_view name = trim(*key);
    const std::string newLine = value ? std::string(name) + "=" + std::string(trim(*value)) : std::string();

    // A missing section is appended at the end, after a line break if the text lacks a final one.
    if (!range) {
        if (!value)
            return std::string(text);
        out.append(text);
        if (!out.empty() && out.back() != '\n')
            out.append(eol);
        out.append("[").append(section).append("]").append(eol);
        out.append(newLine).append(eol);
        return out;
    }

    // Replace or remove the key's line (the first one: later ones are never read).
    for (size_t i = range->first + 1; i < range->second; ++i) {
        if (lines[i].kind != Kind::Key || !sameName(lines[i].name, name))
            continue;
        const size_t start = startOf(lines, i);
        out.append(text.substr(0, start));
        if (value) {
            // Keep the key's own spelling and the line's own ending.
            out.append(lines[i].name).append("=").append(trim(*value));
            // Copies the bytes from the end of raw up to end, which is the old "\r\n", "\n" or
            // nothing on a last line.
            out.append(text.substr(start + lines[i].raw.size(), lines[i].end - start - lines[i].raw.size()));
        }
        out.append(text.substr(lines[i].end));
        return out;
    }
    if (!value)
        return std::string(text);

    // A new key goes after the section's last line that is not blank.
    size_t last = range->first;
    // last starts at the header, so in an empty section the key goes right below it, and trailing
    // blank lines stay after the new key.
    for (size_t i = range->first + 1; i < range->second; ++i) {
        if (!trim(lines[i].raw).empty())
            last = i;
    }
    const size_t at = lines[last].end;
    out.append(text.substr(0, at));
    // Needed when the last line had no line break, so the new key does not join it.
    if (!out.empty() && out.back() != '\n')
        out.append(eol);
    out.append(newLine).append(eol);
    out.append(text.substr(at));
    return out;
}

bool isWritableSection(std::string_view name)
{
    // ']' is refused anywhere, since a header's name stops at the first one: "a]b" would be
    // written as "[a]b]" and read back as "a".
    return !trim(name).empty() && name.find_first_of("\r\n]") == std::string_view::npos;
}

bool isWritableKey(std::string_view name)
{
    const std::string_view t = trim(name);
    // A leading '[', ';' or '#' would make the line a header or comment, and '=' would end the
    // name early.
    return !t.empty() && t.front() != '[' && t.front() != ';' && t.front() != '#' &&
           name.find_first_of("\r\n=") == std::string_view::npos;
}

bool isWritableValue(std::string_view value)
{
    return value.find_first_of("\r\n") == std::string_view::npos;
}

// Example: " -12x" gives -12, "abc" gives 0, "99999999999" gives INT_MAX.
std::optional<int> parseInt(std::string_view value)
{
    value = trim(value);
    if (value.empty())
        return std::nullopt;
    bool negative = false;
    size_t i = 0;
    if (value[0] == '+' || value[0] == '-') {
        negative = value[0] == '-';
        i = 1;
    }
    long long n = 0;
    for (; i < value.size() && value[i] >= '0' && value[i] <= '9'; ++i) {
        n = n * 10 + (value[i] - '0');
        // Capping at INT_MAX + 1 keeps n from overflowing on long digit runs and lets
        // "-2147483648" reach INT_MIN exactly after negation.
        if (n > static_cast<long long>(INT_MAX) + 1)
            n = static_cast<long long>(INT_MAX) + 1;
    }
    if (negative)
        n = -n;
    if (n > INT_MAX)
        n = INT_MAX;
    if (n < INT_MIN)
        n = INT_MIN;
    return static_cast<int>(n);
}

} // namespace winshim::ini
