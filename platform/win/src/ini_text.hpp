// The ini file format as pure text operations: lookups and edits of a whole file's text.
// The file access around them (reading, atomic replacing, the lock) is in ini_file.cpp.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace winshim::ini {

// The value of `key` in the first section named `section` (names compare without case),
// trimmed; nothing when the section or the key is missing.
std::optional<std::string> lookup(std::string_view text, std::string_view section, std::string_view key);

// Names of all sections, in file order.
std::vector<std::string> sectionNames(std::string_view text);

// Names of the keys of the first section named `section`, in file order.
std::vector<std::string> keyNames(std::string_view text, std::string_view section);

// The text with `key` of `section` set to `value` (added when missing), the key removed (no
// value) or the whole section removed (no key). Every other line stays as it was.
std::string update(std::string_view text, std::string_view section, const std::optional<std::string_view> &key,
                   const std::optional<std::string_view> &value);

// Whether a name or value can be written without changing the file's structure.
bool isWritableSection(std::string_view name);
bool isWritableKey(std::string_view name);
bool isWritableValue(std::string_view value);

// Decimal value as the ini integer read takes it: optional sign, then digits up to the first
// other character (none: 0), saturated to the int range. Nothing for an empty text.
std::optional<int> parseInt(std::string_view value);

std::string_view trim(std::string_view text);

} // namespace winshim::ini
