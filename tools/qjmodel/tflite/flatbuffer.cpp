/*
 * Reads little-endian scalars and follows FlatBuffers offsets, checking every position and length
 * against the buffer's size before any byte is read. FlatBuffer holds the bytes and locates each
 * table through the signed offset to its vtable. Table keeps the table's position and vtable and
 * maps a field index to a vtable slot; a slot of 0, or one past the vtable's end, makes the field
 * absent and yields the fallback or an empty result. Offsets to subtables, vectors and strings are
 * taken relative to where they are stored and checked again. Every failure is thrown as
 * FormatError.
 */
#include "tflite/flatbuffer.h"

#include <cstring>

namespace qjmodel::tflite {

namespace {

// The size of a uoffset: a vector's length prefix, and each element of a vector of tables.
constexpr std::size_t kOffsetSize = 4;

} // namespace

void FlatBuffer::check(std::size_t position, std::size_t size) const
{
    // Written as a subtraction so that position + size cannot overflow; an empty range that ends
    // exactly at the buffer's end passes.
    if (position > m_bytes.size() || size > m_bytes.size() - position)
        throw FormatError{"an offset or length points outside the file (" + std::to_string(size) + " bytes at " +
                          std::to_string(position) + " of " + std::to_string(m_bytes.size()) + ")"};
}

std::uint64_t FlatBuffer::read(std::size_t position, int bytes) const
{
    check(position, static_cast<std::size_t>(bytes));
    std::uint64_t value = 0;
    // The bytes are little-endian, so the last one is the most significant: bytes 0x01 0x02 with
    // bytes = 2 give 0x0201 = 513.
    for (int i = bytes - 1; i >= 0; --i)
        value = (value << 8) | static_cast<unsigned char>(m_bytes[position + static_cast<std::size_t>(i)]);
    return value;
}

Table FlatBuffer::tableAt(std::size_t position) const
{
    // A table starts with a signed offset back to its vtable, so a negative value puts the vtable
    // after the table; at position 100, a value of 12 gives a vtable at 88.
    const auto back = static_cast<std::int32_t>(read(position, 4));
    const std::int64_t vtable = static_cast<std::int64_t>(position) - back;
    if (vtable < 0)
        throw FormatError{"a table's vtable lies before the file's start"};
    const auto vt = static_cast<std::size_t>(vtable);
    // The vtable opens with its own size and the table's inline size, 2 bytes each, so it is at
    // least 4 bytes long and even, since every slot is 2 bytes.
    const auto vtableSize = static_cast<std::size_t>(read(vt, 2));
    const auto tableSize = static_cast<std::size_t>(read(vt + 2, 2));
    if (vtableSize < 4 || vtableSize % 2 != 0 || tableSize < 4)
        throw FormatError{"a table's vtable is malformed"};
    // Both the whole vtable and the table's inline part must lie inside the buffer before the
    // Table is built.
    check(vt, vtableSize);
    check(position, tableSize);
    return Table(this, position, vt, vtableSize);
}

Table FlatBuffer::root() const
{
    // The buffer's first 4 bytes are the root table's unsigned offset from the start; read throws
    // when the buffer is shorter.
    return tableAt(static_cast<std::size_t>(read(0, 4)));
}

std::string_view FlatBuffer::identifier() const
{
    // The identifier follows the 4-byte root offset, at bytes 4 to 7.
    return m_bytes.size() >= 8 ? m_bytes.substr(4, 4) : std::string_view{};
}

Table::Table(const FlatBuffer* buffer, std::size_t position, std::size_t vtable, std::size_t vtableSize)
    : m_buffer(buffer), m_position(position), m_vtable(vtable), m_vtableSize(vtableSize)
{
}

std::size_t Table::fieldOffset(int field) const
{
    // A default Table has no buffer, so all its fields read as absent.
    if (m_buffer == nullptr || field < 0)
        return 0;
    // Slots follow the two 2-byte header sizes: field 3 sits at byte 10 and needs a vtable of at
    // least 12 bytes.
    const std::size_t slot = 4 + 2 * static_cast<std::size_t>(field);
    if (slot + 2 > m_vtableSize)
        return 0;
    return static_cast<std::size_t>(m_buffer->read(m_vtable + slot, 2));
}

std::int64_t Table::integer(int field, int bytes, bool isSigned, std::int64_t fallback) const
{
    const std::size_t offset = fieldOffset(field);
    if (offset == 0)
        return fallback;
    const std::uint64_t raw = m_buffer->read(m_position + offset, bytes);
    if (!isSigned || bytes == 8)
        return static_cast<std::int64_t>(raw);
    // Sign extension by flipping and subtracting the top bit: with bytes = 1, raw 0xFF gives 0x7F
    // − 0x80 = −1.
    const std::uint64_t sign = std::uint64_t(1) << (8 * bytes - 1);
    return static_cast<std::int64_t>(raw ^ sign) - static_cast<std::int64_t>(sign);
}

float Table::float32(int field, float fallback) const
{
    const std::size_t offset = fieldOffset(field);
    if (offset == 0)
        return fallback;
    const auto bits = static_cast<std::uint32_t>(m_buffer->read(m_position + offset, 4));
    float value;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

std::size_t Table::target(int field) const
{
    const std::size_t offset = fieldOffset(field);
    if (offset == 0)
        return 0;
    const std::size_t at = m_position + offset;
    // The uoffset counts from the field's own location, so 0 would point back at the offset
    // itself.
    const auto relative = static_cast<std::size_t>(m_buffer->read(at, 4));
    if (relative == 0)
        throw FormatError{"an offset field points at itself"};
    m_buffer->check(at, relative);
    return at + relative;
}

std::size_t Table::vector(int field, std::size_t elementSize, std::size_t* length) const
{
    *length = 0;
    const std::size_t at = target(field);
    if (at == 0)
        return 0;
    // A vector is a 32-bit length followed by its elements. Dividing the remaining bytes by
    // elementSize, instead of multiplying n by it, keeps a huge n from overflowing.
    const auto n = static_cast<std::size_t>(m_buffer->read(at, 4));
    const std::size_t first = at + kOffsetSize;
    m_buffer->check(first, 0);
    if (n > (m_buffer->m_bytes.size() - first) / elementSize)
        throw FormatError{"a vector of " + std::to_string(n) + " elements reaches past the file's end"};
    *length = n;
    return first;
}

Table Table::table(int field) const
{
    const std::size_t at = target(field);
    return at == 0 ? Table{} : m_buffer->tableAt(at);
}

std::string Table::string(int field) const
{
    const std::string_view b = bytes(field);
    return std::string(b);
}

std::string_view Table::bytes(int field) const
{
    std::size_t n = 0;
    const std::size_t first = vector(field, 1, &n);
    // An absent field and an empty vector both give an empty view; the string's terminating zero
    // lies outside the length.
    return n == 0 ? std::string_view{} : m_buffer->m_bytes.substr(first, n);
}

std::size_t Table::vectorLength(int field) const
{
    std::size_t n = 0;
    // Only the length is read, checked for 4-byte elements, so callers can bound a vector before
    // copying it.
    vector(field, 4, &n);
    return n;
}

std::vector<Table> Table::tables(int field) const
{
    std::size_t n = 0;
    const std::size_t first = vector(field, kOffsetSize, &n);
    std::vector<Table> result;
    result.reserve(n);
    for (std::size_t i = 0; i < n; ++i) {
        const std::size_t at = first + i * kOffsetSize;
        // Each element is a uoffset counted from its own slot, like a table field.
        const auto relative = static_cast<std::size_t>(m_buffer->read(at, 4));
        m_buffer->check(at, relative);
        result.push_back(m_buffer->tableAt(at + relative));
    }
    return result;
}

std::vector<std::int32_t> Table::int32s(int field) const
{
    std::size_t n = 0;
    const std::size_t first = vector(field, 4, &n);
    std::vector<std::int32_t> result(n);
    for (std::size_t i = 0; i < n; ++i)
        result[i] = static_cast<std::int32_t>(m_buffer->read(first + 4 * i, 4));
    return result;
}

} // namespace qjmodel::tflite
