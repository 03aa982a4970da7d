// Files on device paths, with bounded line readers.
#include "QXFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "DevicePath.h"
#include "FileOps.h"

namespace {

// Read-ahead chunk of the line readers.
const size_t kLineChunk = 512;

}  // namespace

QXFile::~QXFile() {
    close();
}

// Closes any earlier file first, so a refused call also leaves the object closed. m_nFd is set
// only after every check has passed.
int QXFile::open(const char* p_szPath, int p_nMode) {
    close();
    if (p_szPath == nullptr)
        return 0;
    const int nKnown =
        modeRead | modeWrite | modeTruncate | modeNoFollow | modeNonBlock | modeResolved;
    // One of read or write is required: modeTruncate alone (64) is refused, while 66 passes as 64
    // + 2. Unknown bits are refused rather than ignored.
    if ((p_nMode & ~nKnown) != 0 || (p_nMode & (modeRead | modeWrite)) == 0)
        return 0;

    int nFlags = O_CLOEXEC;
    // A read takes only a regular file, reached without a link at the file itself: a FIFO, a
    // device or a link on flash or in /tmp must never stall or steer a reader. The open itself
    // must not block on a FIFO before the type can be checked.
    const bool bReadOnly = (p_nMode & modeWrite) == 0;
    if ((p_nMode & modeRead) && (p_nMode & modeWrite)) {
        nFlags |= O_RDWR | O_CREAT;
    } else if (p_nMode & modeWrite) {
        nFlags |= O_WRONLY | O_CREAT;
    } else {
        nFlags |= O_RDONLY | O_NOFOLLOW | O_NONBLOCK;
    }
    // Truncation needs modeWrite; modeRead | modeTruncate (65) opens read-only and leaves the
    // content alone.
    if ((p_nMode & modeTruncate) && (p_nMode & modeWrite))
        nFlags |= O_TRUNC;
    if (p_nMode & modeNoFollow)
        nFlags |= O_NOFOLLOW | O_NONBLOCK;
    if (p_nMode & modeNonBlock)
        nFlags |= O_NONBLOCK;

    std::string strPath;
    try {
        strPath = (p_nMode & modeResolved) ? std::string(p_szPath) : resolveDevicePath(p_szPath);
    } catch (...) {
        return 0;
    }
    int nFd;
    do {
        nFd = fileops::open(strPath.c_str(), nFlags, 0644);
    } while (nFd < 0 && errno == EINTR);
    if (nFd < 0)
        return 0;
    if (bReadOnly) {
        struct stat st;
        // Checks the opened descriptor, not the path, so the file tested is the one later read
        // even if the path is replaced meanwhile.
        if (::fstat(nFd, &st) != 0 || !S_ISREG(st.st_mode)) {
            fileops::close(nFd);
            return 0;
        }
    }
    m_nFd = nFd;
    return 1;
}

// Keeps reading until p_nLen bytes are there, so a short count means end of file, nothing
// available without blocking, or an error after some bytes had arrived.
int QXFile::read(void* p_pData, int p_nLen) {
    if (m_nFd < 0 || p_nLen < 0 || (p_pData == nullptr && p_nLen > 0))
        return -1;
    char* pOut = static_cast<char*>(p_pData);
    size_t nWant = static_cast<size_t>(p_nLen);
    size_t nDone = 0;
    // Bytes the line readers fetched ahead come first.
    if (m_nBufPos < m_strBuf.size()) {
        // With 512 bytes fetched and 100 consumed by a line reader, a read of 1000 takes 412 from
        // the buffer and asks the descriptor for the other 588.
        size_t nTake = m_strBuf.size() - m_nBufPos;
        if (nTake > nWant)
            nTake = nWant;
        std::memcpy(pOut, m_strBuf.data() + m_nBufPos, nTake);
        m_nBufPos += nTake;
        nDone = nTake;
    }
    while (nDone < nWant) {
        ssize_t n = fileops::read(m_nFd, pOut + nDone, nWant - nDone);
        if (n > 0) {
            nDone += static_cast<size_t>(n);
        } else if (n == 0) {
            m_bEof = true;
            break;
        } else if (errno == EINTR) {
            continue;
        } else if (errno == EAGAIN || errno == EWOULDBLOCK) {
            // Unlike the end of file above, this leaves m_bEof unset, so a later ReadOneLine still
            // tries the descriptor.
            break;  // non-blocking: nothing more now
        } else {
            return nDone > 0 ? static_cast<int>(nDone) : -1;
        }
    }
    return static_cast<int>(nDone);
}

// Writes everything or returns -1; after a failure part of the data may already be in the file.
int QXFile::write(const void* p_pData, int p_nLen) {
    if (m_nFd < 0 || p_nLen < 0 || (p_pData == nullptr && p_nLen > 0))
        return -1;
    // Bytes read ahead but not consumed: move the file offset back to the logical position.
    if (m_nBufPos < m_strBuf.size()) {
        off_t nBack = static_cast<off_t>(m_strBuf.size() - m_nBufPos);
        // If 512 bytes were fetched and 100 consumed, the descriptor stands at 512; going back 412
        // makes the write start at 100, where the caller believes it is.
        if (::lseek(m_nFd, -nBack, SEEK_CUR) < 0)
            return -1;
    }
    // The buffered bytes may no longer match the file after the write. Clearing m_bEof lets the
    // line readers try the descriptor again.
    m_strBuf.clear();
    m_nBufPos = 0;
    m_bEof = false;

    const char* pIn = static_cast<const char*>(p_pData);
    size_t nWant = static_cast<size_t>(p_nLen);
    size_t nDone = 0;
    while (nDone < nWant) {
        ssize_t n = fileops::write(m_nFd, pIn + nDone, nWant - nDone);
        if (n > 0) {
            nDone += static_cast<size_t>(n);
        } else if (n < 0 && errno == EINTR) {
            continue;
        } else {
            // A write that moves nothing also ends here, otherwise the loop could spin forever.
            return -1;
        }
    }
    return static_cast<int>(nDone);
}

int QXFile::close() {
    // Reset even when no file is open, since open relies on this call to start without buffered
    // bytes or an end mark from an earlier file.
    m_strBuf.clear();
    m_nBufPos = 0;
    m_bEof = false;
    if (m_nFd < 0)
        return -1;
    int nFd = m_nFd;
    // Forgotten before the descriptor is closed, so a failed close cannot lead to a second one
    // from the destructor.
    m_nFd = -1;
    // After EINTR the descriptor is gone on Linux; do not close it twice.
    if (fileops::close(nFd) != 0 && errno != EINTR)
        return -1;
    return 0;
}

int64_t QXFile::getLength() {
    if (m_nFd < 0)
        return -1;
    struct stat st;
    if (::fstat(m_nFd, &st) != 0)
        return -1;
    return static_cast<int64_t>(st.st_size);
}

// Assembles the line from as many chunks as it spans; bytes after the line break stay in m_strBuf
// for the next call or for read().
bool QXFile::ReadOneLine(std::string& p_strLine, size_t p_nMaxLen) {
    p_strLine.clear();
    if (m_nFd < 0)
        return false;
    bool bAny = false;
    for (;;) {
        if (m_nBufPos >= m_strBuf.size()) {
            m_strBuf.clear();
            m_nBufPos = 0;
            if (m_bEof)
                break;
            char aChunk[kLineChunk];
            ssize_t n = fileops::read(m_nFd, aChunk, sizeof(aChunk));
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0) {
                m_bEof = true;  // end, error or nothing available without blocking
                break;
            }
            try {
                m_strBuf.assign(aChunk, static_cast<size_t>(n));
            } catch (...) {
                m_bEof = true;
                break;
            }
        }
        // Set as soon as a byte is seen, so a blank line returns true with an empty string and
        // differs from end of file.
        bAny = true;
        const char* pStart = m_strBuf.data() + m_nBufPos;
        size_t nAvail = m_strBuf.size() - m_nBufPos;
        const void* pNl = std::memchr(pStart, '\n', nAvail);
        size_t nSpan = pNl ? static_cast<size_t>(static_cast<const char*>(pNl) - pStart) : nAvail;
        // Only storing stops at the limit, not scanning: with a limit of 4, "abcdefg" gives
        // "abcd", and the position still moves past its line break.
        if (p_strLine.size() < p_nMaxLen) {
            size_t nRoom = p_nMaxLen - p_strLine.size();
            try {
                p_strLine.append(pStart, nSpan < nRoom ? nSpan : nRoom);
            } catch (...) {
                return false;
            }
        }
        if (pNl) {
            m_nBufPos += nSpan + 1;
            break;
        }
        m_nBufPos += nSpan;
    }
    // Done on the assembled line, so "\r\n" is handled even when its two bytes arrive in different
    // chunks.
    if (!p_strLine.empty() && p_strLine.back() == '\r')
        p_strLine.pop_back();
    return bAny;
}

int QXFile::ReadLines(std::vector<std::string>& p_vecLines, size_t p_nMaxLines, size_t p_nMaxLen) {
    p_vecLines.clear();
    std::string strLine;
    // The count is tested before reading, so reaching the limit consumes no extra line: five lines
    // read with a limit of 2 come back as 2, 2, 1, then 0.
    while (p_vecLines.size() < p_nMaxLines && ReadOneLine(strLine, p_nMaxLen)) {
        try {
            p_vecLines.push_back(strLine);
        } catch (...) {
            break;
        }
    }
    return static_cast<int>(p_vecLines.size());
}
