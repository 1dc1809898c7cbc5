/*
 * Serialises a tree of shared nodes into a FlatBuffers byte string, and describes a TensorFlow
 * Lite model as a Graph that write() turns into such a tree. Writer::build places the root table
 * behind an 8-byte header, then serves waiting offset slots first in, first out. A node is written
 * when the first slot reaches it, and later slots get its recorded position, looked up by node
 * address. A Node is a table, an int32 vector, an offset vector or a string, and each table Field
 * is either an inline scalar or a reference. Data packs buffer contents.
 */
#pragma once

// Crafted TensorFlow Lite files for the reader's tests: a small FlatBuffers writer and a graph
// description written with it. Each table, vector or string is written once, behind the first
// place that refers to it, so tables may share one (as a crafted file may, to amplify).

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <deque>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace tflite_writer {

struct Node;
using Ref = std::shared_ptr<const Node>;

// A table field: a scalar of `size` bytes, or (size 0) an offset to `ref`.
struct Field {
    // Position in the table's vtable. Indices may skip, and the slots between them stay absent.
    int index = 0;
    // Written as that many little-endian bytes of value, up to 8.
    int size = 0;
    std::int64_t value = 0;
    Ref ref;
};

struct Node {
    // Writer::write reads only the member that matches kind.
    enum Kind { Table, Ints, Refs, Bytes } kind = Table;
    std::vector<Field> fields;
    std::vector<std::int32_t> ints;
    std::vector<Ref> refs;
    std::string bytes;
};

inline Ref MakeTable(std::vector<Field> fields)
{
    // The aggregate follows Node's member order: kind, fields, ints, refs, bytes.
    return std::make_shared<Node>(Node{Node::Table, std::move(fields), {}, {}, {}});
}
inline Ref MakeInts(std::vector<std::int32_t> ints)
{
    return std::make_shared<Node>(Node{Node::Ints, {}, std::move(ints), {}, {}});
}
inline Ref MakeRefs(std::vector<Ref> refs)
{
    return std::make_shared<Node>(Node{Node::Refs, {}, {}, std::move(refs), {}});
}
inline Ref MakeBytes(std::string bytes)
{
    return std::make_shared<Node>(Node{Node::Bytes, {}, {}, {}, std::move(bytes)});
}
inline Field Scalar(int index, int size, std::int64_t value) { return Field{index, size, value, nullptr}; }
inline Field Offset(int index, Ref ref) { return Field{index, 0, 0, std::move(ref)}; }

class Writer {
public:
    std::string build(const Ref& root, const std::string& identifier)
    {
        // Bytes 0-3 will hold the root table's offset, counted from byte 0. Bytes 4-7 take a
        // four-character identifier such as "TFL3".
        m_out.assign(8, '\0');
        m_out.replace(4, 4, identifier);
        put(0, 4, write(*root));
        // Breadth-first: writing a node may queue more slots, and those are served after the ones
        // already waiting.
        while (!m_pending.empty()) {
            const auto [slot, ref] = m_pending.front();
            m_pending.pop_front();
            // Keyed by address, so one Ref used in many places yields one copy, which the
            // amplification tests rely on.
            auto it = m_written.find(ref.get());
            if (it == m_written.end())
                it = m_written.emplace(ref.get(), write(*ref)).first;
            put(slot, 4, std::uint64_t(it->second - slot)); // forward, as the format's offsets are
        }
        return m_out;
    }

private:
    // Writes the low `size` bytes of value, lowest first, at `at`. m_out must already reach that
    // far.
    void put(std::size_t at, int size, std::uint64_t value)
    {
        for (int i = 0; i < size; ++i)
            m_out[at + std::size_t(i)] = static_cast<char>((value >> (8 * i)) & 0xFF);
    }
    void append(int size, std::uint64_t value)
    {
        m_out.append(std::size_t(size), '\0');
        put(m_out.size() - std::size_t(size), size, value);
    }
    // Records where the slot lies and reserves four zero bytes. build fills them once the target
    // has been written.
    void refer(const Ref& ref)
    {
        m_pending.emplace_back(m_out.size(), ref);
        append(4, 0);
    }

    std::size_t write(const Node& n)
    {
        const std::size_t at = m_out.size();
        switch (n.kind) {
        case Node::Table: {
            // size starts at 4 for the table's leading vtable offset, and each field adds its
            // scalar width, or 4 for a reference. A TensorTable comes to 4 + 4 + 1 + 4 + 4 = 17
            // bytes behind a vtable of 4 + 2 * 4 = 12 bytes.
            int fields = 0, size = 4;
            for (const Field& f : n.fields) {
                fields = std::max(fields, f.index + 1);
                size += f.size ? f.size : 4;
            }
            // The vtable header holds its own byte length and then the table's. The field entries
            // follow, and a zero entry marks an absent field.
            append(2, std::uint64_t(4 + 2 * fields));
            append(2, std::uint64_t(size));
            m_out.append(2 * std::size_t(fields), '\0');
            const std::size_t table = m_out.size();
            // The vtable starts at `at`, so the table stores table - at; the reader subtracts this
            // to find it.
            append(4, table - at); // the vtable lies this far before
            for (const Field& f : n.fields) {
                // Each entry holds the field's distance from the table's start. In a TensorTable
                // these are 4, 8, 9 and 13.
                put(at + 4 + 2 * std::size_t(f.index), 2, m_out.size() - table);
                if (f.size)
                    append(f.size, std::uint64_t(f.value));
                else
                    refer(f.ref);
            }
            // References to a table point past its vtable, at the offset word, so table is
            // returned rather than at.
            return table;
        }
        case Node::Ints:
            // Vectors and strings start with a uint32 count, and references point at that count.
            append(4, n.ints.size());
            for (const std::int32_t v : n.ints)
                append(4, std::uint32_t(v));
            return at;
        case Node::Refs:
            append(4, n.refs.size());
            for (const Ref& r : n.refs)
                refer(r);
            return at;
        case Node::Bytes:
            append(4, n.bytes.size());
            m_out += n.bytes;
            // The trailing zero is not counted in the length.
            m_out += '\0';
            return at;
        }
        return at;
    }

    std::string m_out;
    std::deque<std::pair<std::size_t, Ref>> m_pending;
    std::map<const Node*, std::size_t> m_written;
};

// The schema's tables, by the field indices the reader uses.
inline Ref TensorTable(const std::vector<int>& shape, const std::string& name, int type = 0, int buffer = 0)
{
    // The field numbers follow the TensorFlow Lite schema's Tensor table: shape 0, one-byte type
    // 1, four-byte buffer index 2, name 3.
    return MakeTable({Offset(0, MakeInts(shape)), Scalar(1, 1, type), Scalar(2, 4, buffer), Offset(3, MakeBytes(name))});
}

struct Operator {
    int code = 0; // index into Graph::codes
    std::vector<int> inputs;
    std::vector<int> outputs;
    // Selects the builtin options union member, and options are the fields of that table.
    int optionsType = 0; // 0: none
    std::vector<Field> options;
};

struct Graph {
    std::vector<int> codes;                  // builtin operator codes
    std::vector<Ref> tensors;                // TensorTable()s
    std::vector<Operator> operators;
    // Lets a test write hand-made operator tables that share vectors, which the Operator list
    // cannot express.
    std::vector<Ref> operatorTables;         // when not empty, written instead of `operators`
    std::vector<std::string> buffers = {""}; // buffer 0 holds nothing
    std::vector<int> inputs;
    std::vector<int> outputs;

    std::string write() const
    {
        std::vector<Ref> ops;
        for (const Operator& o : operators) {
            // Fields are opcode index 0, inputs 1 and outputs 2. The one-byte options type 3 and
            // options 4 are added only when a type is set.
            std::vector<Field> fields = {Scalar(0, 4, o.code), Offset(1, MakeInts(o.inputs)), Offset(2, MakeInts(o.outputs))};
            if (o.optionsType != 0) {
                fields.push_back(Scalar(3, 1, o.optionsType));
                fields.push_back(Offset(4, MakeTable(o.options)));
            }
            ops.push_back(MakeTable(std::move(fields)));
        }
        std::vector<Ref> codeTables, bufferTables;
        for (const int c : codes)
            codeTables.push_back(MakeTable({Scalar(0, 1, std::min(c, 127)), Scalar(3, 4, c)}));
        for (const std::string& b : buffers)
            bufferTables.push_back(b.empty() ? MakeTable({}) : MakeTable({Offset(0, MakeBytes(b))}));
        const Ref subgraph =
            MakeTable({Offset(0, MakeRefs(tensors)), Offset(1, MakeInts(inputs)), Offset(2, MakeInts(outputs)),
                       Offset(3, MakeRefs(operatorTables.empty() ? ops : operatorTables))});
        // Holds version 3 in field 0, the codes in 1, the single subgraph in 2 and the buffers in
        // 4. Field 3 stays absent.
        const Ref model = MakeTable({Scalar(0, 4, 3), Offset(1, MakeRefs(codeTables)),
                                     Offset(2, MakeRefs({subgraph})), Offset(4, MakeRefs(bufferTables))});
        return Writer().build(model, "TFL3");
    }
};

// Little-endian bytes of float32 or int32 values, as a buffer holds them.
template <typename T>
std::string Data(const std::vector<T>& values)
{
    // T must be 4 bytes wide. Its bits are written lowest byte first, whatever the host's byte
    // order.
    std::string bytes(values.size() * 4, '\0');
    for (std::size_t i = 0; i < values.size(); ++i) {
        std::uint32_t bits = 0;
        std::memcpy(&bits, &values[i], 4);
        for (int b = 0; b < 4; ++b)
            bytes[4 * i + std::size_t(b)] = static_cast<char>((bits >> (8 * b)) & 0xFF);
    }
    return bytes;
}

} // namespace tflite_writer
