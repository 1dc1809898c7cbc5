#pragma once

// A reader of FlatBuffers data (the binary form TensorFlow Lite files are written in) that checks
// every offset and length against the buffer before it reads, so a cut or altered file gives an
// error, never a read outside it. Only what a reader of known tables needs: tables with their
// vtables, scalar fields, and offsets to tables, vectors and strings.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace qjmodel::tflite {

// What the reader throws on data it cannot read; the model reader turns it into an error text.
struct FormatError {
    std::string message;
};

class FlatBuffer;

// A table of the buffer: its fields are read by their index in the schema.
class Table {
public:
    Table() = default;

    bool has(int field) const { return fieldOffset(field) != 0; }

    // A scalar field, or `fallback` when it is absent.
    std::int64_t integer(int field, int bytes, bool isSigned, std::int64_t fallback = 0) const;
    float float32(int field, float fallback = 0.f) const;
    // An offset field; absent fields give an empty table, vector or string.
    Table table(int field) const;
    std::string string(int field) const;
    // A vector of tables.
    std::vector<Table> tables(int field) const;
    // A vector of 32-bit signed integers.
    std::vector<std::int32_t> int32s(int field) const;
    // A vector of bytes, viewed in the buffer.
    std::string_view bytes(int field) const;
    // The number of elements of a vector field of 4-byte elements, checked, without copying it.
    std::size_t vectorLength(int field) const;

    bool valid() const { return m_buffer != nullptr; }

private:
    friend class FlatBuffer;
    Table(const FlatBuffer* buffer, std::size_t position, std::size_t vtable, std::size_t vtableSize);
    std::size_t fieldOffset(int field) const;
    // Where an offset field points, checked; 0 when absent.
    std::size_t target(int field) const;
    // A vector's first element and its length, checked for `elementSize` bytes per element.
    std::size_t vector(int field, std::size_t elementSize, std::size_t* length) const;

    const FlatBuffer* m_buffer = nullptr;
    std::size_t m_position = 0;
    std::size_t m_vtable = 0;
    std::size_t m_vtableSize = 0;
};

class FlatBuffer {
public:
    // The buffer must outlive every table read from it.
    explicit FlatBuffer(std::string_view bytes) : m_bytes(bytes) {}

    // The root table; throws FormatError when the buffer is too short or the root lies outside.
    Table root() const;
    // The four bytes of the file identifier, or "" when the buffer is shorter.
    std::string_view identifier() const;

private:
    friend class Table;
    // Throws FormatError unless `size` bytes from `position` lie inside the buffer.
    void check(std::size_t position, std::size_t size) const;
    std::uint64_t read(std::size_t position, int bytes) const;
    Table tableAt(std::size_t position) const;

    std::string_view m_bytes;
};

} // namespace qjmodel::tflite
