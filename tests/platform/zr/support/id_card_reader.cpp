/*
 * Builds the bytes a simulated identity-card reader sends back and manages the readers linked as
 * COM ports. textBlock starts from a block of spaces and writes each CardText field at a fixed
 * offset and length. The answer helpers wrap status bytes and data in serial-form replies for
 * ReaderSim::expect. SerialReaders owns each simulator together with its port, so add links and
 * keeps it and unplug unlinks and destroys it.
 */
#include "id_card_reader.hpp"

namespace zrtest {

using pernix::test::SdtForm;
using pernix::test::sdtReply;

namespace {

constexpr std::size_t kBlockSize = 256;

void put(Bytes &block, std::size_t offset, std::size_t length, const std::u16string &units)
{
    // Units are written low byte first and stop when one would no longer fit in `length` bytes.
    // For example, a 20-unit name in the 30-byte name place keeps 15 units and the rest stay
    // spaces.
    for (std::size_t i = 0; i < units.size() && 2 * i + 1 < length; ++i) {
        block[offset + 2 * i] = static_cast<uint8_t>(units[i] & 0xFF);
        block[offset + 2 * i + 1] = static_cast<uint8_t>(units[i] >> 8);
    }
}

Bytes spaces()
{
    Bytes block(kBlockSize);
    // Each unit 0x20 0x00 is a little-endian space.
    for (std::size_t i = 0; i < kBlockSize; i += 2) {
        block[i] = 0x20;
        block[i + 1] = 0x00;
    }
    return block;
}

} // namespace

Bytes textBlock(const CardText &t)
{
    Bytes block = spaces();
    put(block, 0, 30, t.name);
    put(block, 30, 2, t.sex);
    put(block, 32, 4, t.nation);
    put(block, 36, 16, t.birth);
    put(block, 52, 70, t.address);
    put(block, 122, 36, t.number);
    put(block, 158, 30, t.authority);
    put(block, 188, 16, t.validStart);
    put(block, 204, 16, t.validEnd);
    return block;
}

Bytes textBlockWith(std::size_t offset, const std::u16string &units)
{
    Bytes block = spaces();
    // The length is the rest of the block, so units past byte 256 are dropped.
    put(block, offset, kBlockSize - offset, units);
    return block;
}

Bytes chipPhoto(unsigned char first)
{
    return pernix::test::pattern(1024, first);
}

Bytes selectData()
{
    return {0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08};
}

Answer samReady()
{
    return pernix::test::reply(sdtReply(SdtForm::Serial, 0x90));
}

Answer noCard()
{
    return pernix::test::reply(sdtReply(SdtForm::Serial, 0x80));
}

Answer cardFound()
{
    return pernix::test::reply(sdtReply(SdtForm::Serial, 0x9F, {0, 0, 0, 0}));
}

Answer selected(const Bytes &data)
{
    return pernix::test::reply(sdtReply(SdtForm::Serial, 0x90, data));
}

Answer baseMessage(const Bytes &text, const Bytes &photo)
{
    return pernix::test::reply(sdtReply(SdtForm::Serial, 0x90, pernix::test::messageData({text, photo})));
}

pernix::test::ReaderSim &SerialReaders::add(int port)
{
    // The simulator is held by unique_ptr, so the returned reference stays valid when the vector
    // grows.
    m_readers.emplace_back(port, std::make_unique<pernix::test::ReaderSim>());
    m_dir.link(port, m_readers.back().second->devicePath());
    return *m_readers.back().second;
}

void SerialReaders::unplug(int port)
{
    m_dir.unlink(port);
    // Removes every reader on that port, and destroying the simulator hangs up its terminal.
    std::erase_if(m_readers, [port](const auto &reader) { return reader.first == port; });
}

void SerialReaders::expectCardRead(pernix::test::ReaderSim &reader, const Bytes &text, const Bytes &photo)
{
    reader.expect(cardFound());
    reader.expect(selected());
    reader.expect(baseMessage(text, photo));
}

std::vector<std::pair<int, int>> SerialReaders::commands(const pernix::test::ReaderSim &reader)
{
    std::vector<std::pair<int, int>> out;
    for (const Bytes &request : reader.requests()) {
        // Shorter requests carry no command and are skipped.
        if (request.size() > 8) // preamble (5), LEN (2), CMD, PARA
            out.emplace_back(request[7], request[8]);
    }
    return out;
}

} // namespace zrtest
