// The ISP call recorder's journal as imgctl replay reads it: the reader (JournalReader.h), then
// the tool's decoding of every entry (common/Journal: the texts, the JSON, the state) and its
// timeline (replay/Timeline).
//
// The input's first byte chooses how the rest is read. Even: as a journal file's bytes, as they
// come (a damaged, cut or forged file). Odd: as calls, which the target frames into a journal
// with valid stamps and checksums, so that the decoding behind the checksums is reached: per
// call 16 bytes (the command, option, flags, finished, the sizes of the value's bytes before and
// after the call, the result, the channel, the session, the monotonic seconds), then the bytes
// in and out. Every call framed must be read back, as framed.
#include <cstring>
#include <string>
#include <vector>

#include "FuzzTargets.h"
#include "JournalFormat.h"
#include "JournalReader.h"
#include "common/Journal.h"
#include "common/JsonText.h"
#include "replay/Timeline.h"

namespace {

using namespace ispjournal;

constexpr uint64_t kCapacity = kMinCapacity;

// The commands whose values are records, and a few plain ones, for the framed calls.
const uint32_t kCommands[] = {IA_CMD_DTN_THR,
                              IA_CMD_NTD_THR,
                              IA_CMD_DN_SENSITIVITY,
                              IA_CMD_DTN_H,
                              IA_CMD_NTD_M,
                              IA_CMD_SENSOR_CHECK,
                              IA_CMD_VERSION_TEXT,
                              IA_CMD_DYNAMIC_PARAMS_CMDS_GET,
                              34,
                              49,
                              153,
                              7777};

struct Framed {
    std::vector<unsigned char> file;
    size_t calls = 0;
    std::vector<uint32_t> cmds;  // of each call framed, in order
};

// A reader of the input from an offset: bytes past its end read as zeros.
struct Input {
    const uint8_t* data;
    size_t size;
    size_t at;
    unsigned char byte() { return at < size ? data[at++] : (at++, 0); }
    uint32_t word() {
        uint32_t n = 0;
        for (int i = 0; i < 4; ++i)
            n |= static_cast<uint32_t>(byte()) << (8 * i);
        return n;
    }
    bool more() const { return at < size; }
};

Framed frame(const uint8_t* p_pData, size_t p_nSize) {
    Framed stFramed;
    stFramed.file.assign(kHeaderSize + kCapacity, 0);
    unsigned char* pHeader = stFramed.file.data();
    std::memcpy(pHeader + kHeaderMagic, kMagic, sizeof(kMagic));
    putField<uint32_t>(pHeader, kHeaderVersion, kVersion);
    putField<uint32_t>(pHeader, kHeaderSizeField, kHeaderSize);
    putField<uint64_t>(pHeader, kHeaderCapacity, kCapacity);
    putField<uint32_t>(pHeader, kHeaderCrc, headerCrc(pHeader));
    putField<uint32_t>(pHeader, kHeaderSession, 1);
    unsigned char* pRing = pHeader + kHeaderSize;
    Input objIn{p_pData, p_nSize, 0};
    uint64_t nPosition = 0;
    while (objIn.more()) {
        const unsigned char nChoice = objIn.byte();
        const uint32_t nCmd = (nChoice & 0x80) != 0
                                  ? objIn.word()
                                  : kCommands[nChoice % (sizeof(kCommands) / sizeof(kCommands[0]))];
        if ((nChoice & 0x80) == 0)
            objIn.word();
        const uint32_t nOpt = objIn.byte() % 6;
        const uint16_t nFlags = objIn.byte() & 3;
        const bool bFinished = (objIn.byte() & 1) == 0;
        // Sizes: the record's own (most calls), or any within the bound.
        const unsigned char nSizes = objIn.byte();
        const size_t nOwn = (nFlags & kFlagNullValue) != 0 ? 0 : ia_value_size(nCmd, nOpt);
        const size_t nIn = (nSizes & 1) == 0 ? nOwn : (nSizes * 7u) % (kMaxValueSize + 1);
        const size_t nOut = !bFinished          ? 0
                            : (nSizes & 2) == 0 ? nIn
                                                : (nSizes * 13u) % (kMaxValueSize + 1);
        const int32_t nResult = static_cast<int8_t>(objIn.byte());
        const int32_t nChannel = static_cast<int8_t>(objIn.byte());
        const uint32_t nSession = 1 + (objIn.byte() & 1);
        const uint32_t nMono = objIn.word();
        const size_t nSize = kEntryFixedSize + nIn + nOut;
        if (nPosition + alignedSize(nSize) > kCapacity)
            break;
        unsigned char aEntry[kMaxEntrySize];
        std::memset(aEntry, 0, sizeof(aEntry));
        putField<uint32_t>(aEntry, kEntrySize, static_cast<uint32_t>(nSize));
        putField<uint32_t>(aEntry, kEntrySession, nSession);
        putField<uint64_t>(aEntry, kEntryMonoNs, uint64_t(nMono) * 1000);
        putField<int64_t>(aEntry, kEntryWallNs, int64_t(nMono) * 1000000);
        putField<int32_t>(aEntry, kEntryChannel, nChannel);
        putField<uint32_t>(aEntry, kEntryCmd, nCmd);
        putField<uint32_t>(aEntry, kEntryOpt, nOpt);
        putField<uint16_t>(aEntry, kEntryInSize, static_cast<uint16_t>(nIn));
        putField<uint16_t>(aEntry, kEntryOutSize, static_cast<uint16_t>(nOut));
        putField<uint16_t>(aEntry, kEntryFlags, nFlags);
        for (size_t i = 0; i < nIn + nOut; ++i)
            aEntry[kEntryFixedSize + i] = objIn.byte();
        const uint32_t nBegun = begunCrc(aEntry, nIn);
        putField<uint32_t>(aEntry, kEntryCrcBegun, nBegun);
        if (bFinished) {
            putField<int32_t>(aEntry, kEntryResult, nResult);
            putField<uint64_t>(aEntry, kEntryDurationNs, nMono % 5000);
            putField<uint32_t>(aEntry, kEntryCrcDone, doneCrc(nBegun, aEntry, nIn, nOut));
        }
        putField<uint64_t>(aEntry, kEntryStamp, nPosition ^ (bFinished ? kStampDone : kStampBegun));
        std::memcpy(pRing + nPosition, aEntry, nSize);
        nPosition += alignedSize(nSize);
        ++stFramed.calls;
        stFramed.cmds.push_back(nCmd);
    }
    putField<uint64_t>(pHeader, kHeaderHead, nPosition);
    return stFramed;
}

// Everything replay does with the entries but drive them.
void decodeAll(const Journal& p_stJournal) {
    tool::journal::State objState;
    std::vector<const Entry*> vecCalls;
    for (const Entry& stEntry : p_stJournal.entries) {
        if (stEntry.in.size() > kMaxValueSize || stEntry.out.size() > kMaxValueSize)
            fuzzFail("isp_journal", "an entry's value is larger than any record");
        if (tool::journal::callText(stEntry).empty() || tool::journal::callLine(stEntry).empty())
            fuzzFail("isp_journal", "a call without its text");
        const std::string strJson = tool::jsonLine(tool::journal::callJson(stEntry));
        if (tool::Json::parse(strJson).size() == 0)
            fuzzFail("isp_journal", "a call's JSON is empty");
        objState.add(stEntry);
        vecCalls.push_back(&stEntry);
    }
    tool::jsonLine(objState.json());
    if (tool::replay::timelineSvg(vecCalls, "fuzz").find("</svg>") == std::string::npos)
        fuzzFail("isp_journal", "the timeline is not a whole SVG");
}

}  // namespace

int fuzzIspJournal(const uint8_t* p_pData, size_t p_nSize) {
    if (p_nSize == 0)
        return 0;
    Journal stJournal;
    std::string strWhy;
    if ((p_pData[0] & 1) == 0) {
        if (decode(p_pData + 1, p_nSize - 1, stJournal, &strWhy)) {
            decodeAll(stJournal);
        } else if (strWhy.empty()) {
            fuzzFail("isp_journal", "a refusal without its reason");
        }
        return 0;
    }
    const Framed stFramed = frame(p_pData + 1, p_nSize - 1);
    if (!decode(stFramed.file.data(), stFramed.file.size(), stJournal, &strWhy))
        fuzzFail("isp_journal", ("a framed journal is refused: " + strWhy).c_str());
    if (stJournal.entries.size() != stFramed.calls || stJournal.skippedBytes != 0)
        fuzzFail("isp_journal", "a framed call is not read back");
    for (size_t i = 0; i < stFramed.calls; ++i) {
        if (stJournal.entries[i].cmd != stFramed.cmds[i])
            fuzzFail("isp_journal", "a framed call is read back as another");
    }
    decodeAll(stJournal);
    return 0;
}
