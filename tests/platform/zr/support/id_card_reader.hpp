// An identity-card reader for tests of zr's real backend, and of anything above it: the
// card-reader tests' simulator on a pseudo-terminal, linked as a COM port in a private
// $PERNIX_COM_DIR, with the answers a reader gives and the card data it carries.
#pragma once

#include "com_dir.h"
#include "frames.h"
#include "reader_sim.h"

#include <memory>
#include <string>
#include <vector>

namespace zrtest {

using pernix::test::Answer;
using pernix::test::Bytes;

// The text of a card, field by field as the reader delivers it (UCS-2 characters).
struct CardText {
    std::u16string name = u"张三";
    std::u16string sex = u"1";
    std::u16string nation = u"01";
    std::u16string birth = u"19900307";
    std::u16string address = u"北京市东城区示例路1号";
    std::u16string number = u"110101199003070011";
    std::u16string authority = u"北京市公安局东城分局";
    std::u16string validStart = u"20150301";
    std::u16string validEnd = u"20350301";
};

// The 256-byte text block: each field little-endian at its place, padded with spaces (a field
// longer than its place is cut).
Bytes textBlock(const CardText &text);

// Raw UCS-2 code units written into a block of spaces at `offset` (for malformed blocks).
Bytes textBlockWith(std::size_t offset, const std::u16string &units);

// A chip photo as cards carry it: 1024 bytes, counting up from `first`.
Bytes chipPhoto(unsigned char first = 0x10);

// The select reply's data that tests use; field 21 reads it as "0102030405060708".
Bytes selectData();

// Answers of the reader, for ReaderSim::expect.
Answer samReady();
Answer noCard();
Answer cardFound();
Answer selected(const Bytes &data = selectData());
Answer baseMessage(const Bytes &text, const Bytes &photo);

// A reader on the far side of a pseudo-terminal, linked as COM<port> in a folder that
// $PERNIX_COM_DIR names while the object lives (one such folder at a time).
class SerialReaders {
public:
    SerialReaders() = default;

    // A new reader linked as COM<port>; it answers what the test queues on it.
    pernix::test::ReaderSim &add(int port);

    // Pulls out the reader of COM<port>: its terminal hangs up and the link goes. add() plugs a
    // reader in again.
    void unplug(int port);

    // Queues a card found, selected and read: the three answers of one zrReadIdCard.
    static void expectCardRead(pernix::test::ReaderSim &reader, const Bytes &text = textBlock({}),
                               const Bytes &photo = chipPhoto());

    // The command bytes (CMD, PARA) of each request the reader received.
    static std::vector<std::pair<int, int>> commands(const pernix::test::ReaderSim &reader);

private:
    pernix::test::ComDir m_dir;
    std::vector<std::pair<int, std::unique_ptr<pernix::test::ReaderSim>>> m_readers; // with their ports
};

} // namespace zrtest
