// The journal's checksum is zlib's CRC-32, as docs/formats.md promises readers in other languages:
// the check values of the CRC catalogue, and a checksum continued over a second part is the
// checksum of both parts together (what the second step of an entry relies on).
#include <gtest/gtest.h>

#include <string>

#include "JournalFormat.h"

namespace {

TEST(JournalFormatTest, ChecksumIsZlibsCrc32) {
    struct Row {
        std::string text;
        uint32_t crc;
    };
    const Row aRows[] = {
        {"", 0x00000000u},
        {"a", 0xe8b7be43u},
        {"123456789", 0xcbf43926u},
        {"The quick brown fox jumps over the lazy dog", 0x414fa339u},
        {std::string(1000, '\0'), 0x060b1780u},
    };
    for (const Row& stRow : aRows) {
        SCOPED_TRACE(stRow.text.size() < 50 ? stRow.text : "1000 zero bytes");
        EXPECT_EQ(stRow.crc, ispjournal::crc32(0, stRow.text.data(), stRow.text.size()));
        for (size_t nCut = 0; nCut <= stRow.text.size(); nCut += 7) {
            EXPECT_EQ(stRow.crc,
                      ispjournal::crc32(ispjournal::crc32(0, stRow.text.data(), nCut),
                                        stRow.text.data() + nCut, stRow.text.size() - nCut))
                << "continued after " << nCut << " bytes";
        }
    }
}

}  // namespace
