// The layout of the ISP call journal that the recorder (libimgctl_isprec.so) keeps in RAM, shared
// by its writer (JournalRing) and its reader (JournalReader.h). docs/formats.md describes it for
// readers in other languages.
//
// One file: a header of kHeaderSize bytes, then a ring of `capacity` bytes (a power of two). The
// ring is a window onto an endless stream of entries: an entry at stream position p lies at ring
// offset p % capacity (wrapping at the ring's end), and the header's `head` is the stream
// position where the next entry will be reserved. Entries start at multiples of 8.
//
// Every entry is written in two steps, each made valid by a stamp written last: when the call
// starts, everything known then (the call, its times, the value's bytes before the call) with
// its checksum `crcBegun` and the stamp p ^ kStampBegun; when the call returns, the result, the
// duration, the value's bytes after it and `crcDone` over the whole entry, then the stamp
// p ^ kStampDone. A stamp names the entry's own position, so bytes left from an earlier lap of
// the ring are never taken for an entry here.
//
// All numbers are little-endian (both the camera and the desk are).
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "ia_ioctrl.h"

static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "the journal is little-endian");

namespace ispjournal {

// ---- The header -------------------------------------------------------------------------------

inline constexpr char kMagic[8] = {'I', 'M', 'G', 'I', 'S', 'P', 'R', 'J'};
constexpr uint32_t kVersion = 1;
constexpr uint32_t kHeaderSize = 128;

// Offsets of the header's fields.
enum : size_t {
    kHeaderMagic = 0,       // char[8], kMagic
    kHeaderVersion = 8,     // u32, kVersion
    kHeaderSizeField = 12,  // u32, kHeaderSize
    kHeaderCapacity = 16,   // u64, bytes of the ring, a power of two
    kHeaderCrc = 24,        // u32, CRC-32 of bytes 0..23
    kHeaderSession = 28,    // u32, the session that opened the journal last (1 for the first)
    kHeaderHead = 64,       // u64, the stream position of the next entry
    kHeaderCrcSpan = 24,
};

// The ring's bounds.
constexpr uint64_t kMinCapacity = uint64_t(64) << 10;
constexpr uint64_t kMaxCapacity = uint64_t(64) << 20;

constexpr bool validCapacity(uint64_t p_nCapacity) {
    return p_nCapacity >= kMinCapacity && p_nCapacity <= kMaxCapacity &&
           (p_nCapacity & (p_nCapacity - 1)) == 0;
}

// ---- An entry -----------------------------------------------------------------------------------

constexpr uint64_t kStampBegun = 0xc2b2ae3d27d4eb4fULL;
constexpr uint64_t kStampDone = 0x9e3779b97f4a7c15ULL;

// Offsets of an entry's fields.
enum : size_t {
    kEntryStamp = 0,        // u64, position ^ kStampBegun or position ^ kStampDone; written last
    kEntryCrcDone = 8,      // u32, crcBegun continued over bytes 64..79 and the bytes out
    kEntryCrcBegun = 12,    // u32, CRC-32 of bytes 16..63 followed by the bytes in
    kEntrySize = 16,        // u32, bytes of the entry without its padding: 80 + in + out
    kEntrySession = 20,     // u32, the session that wrote it
    kEntryMonoNs = 24,      // u64, CLOCK_MONOTONIC when the call started, ns
    kEntryWallNs = 32,      // i64, CLOCK_REALTIME_COARSE when the call started, ns since 1970
    kEntryChannel = 40,     // i32, the call's channel
    kEntryCmd = 44,         // u32, its command
    kEntryOpt = 48,         // u32, its option
    kEntryThread = 52,      // u32, the calling thread's id (gettid)
    kEntryInSize = 56,      // u16, bytes in
    kEntryOutSize = 58,     // u16, bytes out
    kEntryFlags = 60,       // u16, kFlag*
    kEntryReserved = 62,    // u16, 0
    kEntryResult = 64,      // i32, the call's result (written when it returns)
    kEntryReserved2 = 68,   // u32, 0
    kEntryDurationNs = 72,  // u64, the call's duration, ns (written when it returns)
    kEntryFixedSize = 80,   // then the bytes in, then the bytes out, then padding to 8
    kEntryBegunSpan = kEntryResult - kEntrySize,  // bytes 16..63, covered by crcBegun
};

// Flags of an entry.
enum : uint16_t {
    kFlagNullValue = 1,     // the value pointer was null: no bytes in or out
    kFlagNotForwarded = 2,  // no ISP library was found: the call failed without reaching one
};

constexpr uint32_t kEntryAlign = 8;
// The largest value a call passes (the range record) and the largest entry.
constexpr size_t kMaxValueSize = sizeof(ia_dynamic_params_attr_st);
constexpr size_t kMaxEntrySize = kEntryFixedSize + 2 * kMaxValueSize;

constexpr uint64_t alignedSize(uint64_t p_nSize) {
    return (p_nSize + kEntryAlign - 1) & ~uint64_t(kEntryAlign - 1);
}

static_assert(alignedSize(kMaxEntrySize) == kMaxEntrySize, "the largest entry needs no padding");
static_assert(kMaxValueSize >= IA_VERSION_TEXT_LEN && kMaxValueSize >= sizeof(dnaCmdList),
              "the range record is the largest value");

// ---- CRC-32 (as zlib's crc32: reflected polynomial 0xEDB88320), eight bytes a step -------------

struct Crc32Tables {
    uint32_t table[8][256];
    constexpr Crc32Tables() : table() {
        for (uint32_t n = 0; n < 256; ++n) {
            uint32_t c = n;
            for (int k = 0; k < 8; ++k)
                c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
            table[0][n] = c;
        }
        for (uint32_t n = 0; n < 256; ++n) {
            for (int t = 1; t < 8; ++t)
                table[t][n] = table[0][table[t - 1][n] & 0xff] ^ (table[t - 1][n] >> 8);
        }
    }
};
inline constexpr Crc32Tables kCrc32{};

// The CRC-32 of p_nSize bytes, continuing p_nCrc (0 to start), as zlib's crc32(p_nCrc, ...).
inline uint32_t crc32(uint32_t p_nCrc, const void* p_pData, size_t p_nSize) {
    const unsigned char* p = static_cast<const unsigned char*>(p_pData);
    const auto& t = kCrc32.table;
    uint32_t c = ~p_nCrc;
    while (p_nSize >= 8) {
        uint32_t a;
        uint32_t b;
        std::memcpy(&a, p, 4);
        std::memcpy(&b, p + 4, 4);
        a ^= c;
        c = t[7][a & 0xff] ^ t[6][(a >> 8) & 0xff] ^ t[5][(a >> 16) & 0xff] ^ t[4][a >> 24] ^
            t[3][b & 0xff] ^ t[2][(b >> 8) & 0xff] ^ t[1][(b >> 16) & 0xff] ^ t[0][b >> 24];
        p += 8;
        p_nSize -= 8;
    }
    while (p_nSize-- > 0)
        c = t[0][(c ^ *p++) & 0xff] ^ (c >> 8);
    return ~c;
}

// ---- Little-endian fields in a byte buffer
// -------------------------------------------------------

template <typename T>
inline T field(const unsigned char* p_pBase, size_t p_nOffset) {
    T value;
    std::memcpy(&value, p_pBase + p_nOffset, sizeof(T));
    return value;
}

template <typename T>
inline void putField(unsigned char* p_pBase, size_t p_nOffset, T p_value) {
    std::memcpy(p_pBase + p_nOffset, &p_value, sizeof(T));
}

// The checksums of an entry laid out in p_pEntry (its bytes in at kEntryFixedSize, its bytes out
// after them).
inline uint32_t begunCrc(const unsigned char* p_pEntry, size_t p_nInSize) {
    return crc32(crc32(0, p_pEntry + kEntrySize, kEntryBegunSpan), p_pEntry + kEntryFixedSize,
                 p_nInSize);
}
// The second continues the first over what the call's end adds: the CRC-32 of bytes 16..63, the
// bytes in, bytes 64..79 and the bytes out, in that order.
inline uint32_t doneCrc(uint32_t p_nBegunCrc, const unsigned char* p_pEntry, size_t p_nInSize,
                        size_t p_nOutSize) {
    return crc32(crc32(p_nBegunCrc, p_pEntry + kEntryResult, kEntryFixedSize - kEntryResult),
                 p_pEntry + kEntryFixedSize + p_nInSize, p_nOutSize);
}

// The header's checksum.
inline uint32_t headerCrc(const unsigned char* p_pHeader) {
    return crc32(0, p_pHeader, kHeaderCrcSpan);
}

}  // namespace ispjournal
