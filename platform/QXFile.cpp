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

// Why the last open of this thread failed: readers ask right after a failed open.
thread_local QXFile::Failure t_eLastFailure = QXFile::Failure::None;
thread_local int t_nLastErrno = 0;

// The world-writable folder: links and other users' files there are not trusted.
bool inSharedTmp(const char* p_szDevicePath) {
    return std::strncmp(p_szDevicePath, "/tmp/", 5) == 0;
}

QXFile::Failure failureOfErrno(int p_nErrno) {
    switch (p_nErrno) {
        case ENOENT:
        case ENOTDIR:
            return QXFile::Failure::Missing;
        case ELOOP:
            return QXFile::Failure::LinkInTmp;
        default:
            return QXFile::Failure::Unreadable;
    }
}

}  // namespace

QXFile::Failure QXFile::lastFailure() {
    return t_eLastFailure;
}

int QXFile::lastErrno() {
    return t_nLastErrno;
}

const char* QXFile::describe(Failure p_eFailure) {
    switch (p_eFailure) {
        case Failure::None:
            return "opened";
        case Failure::Missing:
            return "missing";
        case Failure::NotRegular:
            return "not a regular file";
        case Failure::LinkInTmp:
            return "a link in /tmp";
        case Failure::ForeignOwner:
            return "owned by another user in /tmp";
        case Failure::Unreadable:
            break;
    }
    return "unreadable";
}

QXFile::~QXFile() {
    close();
}

int QXFile::open(const char* p_szPath, int p_nMode) {
    close();
    t_eLastFailure = Failure::Missing;
    t_nLastErrno = 0;
    if (p_szPath == nullptr)
        return 0;
    const int nKnown =
        modeRead | modeWrite | modeTruncate | modeNoFollow | modeNonBlock | modeResolved;
    if ((p_nMode & ~nKnown) != 0 || (p_nMode & (modeRead | modeWrite)) == 0) {
        t_eLastFailure = Failure::Unreadable;
        t_nLastErrno = EINVAL;
        return 0;
    }

    int nFlags = O_CLOEXEC;
    // A read takes only a regular file and never blocks opening it: a FIFO or a device on flash
    // or in /tmp must not stall a reader before the type can be checked. In /tmp (a device path
    // there, or a modeNoFollow open) a link at the file is refused and only a file of root or of
    // this process's user is read, so that another user's file does not choose what is read.
    const bool bReadOnly = (p_nMode & modeWrite) == 0;
    const bool bShared = bReadOnly && ((p_nMode & modeNoFollow) ||
                                       (!(p_nMode & modeResolved) && inSharedTmp(p_szPath)));
    if ((p_nMode & modeRead) && (p_nMode & modeWrite)) {
        nFlags |= O_RDWR | O_CREAT;
    } else if (p_nMode & modeWrite) {
        nFlags |= O_WRONLY | O_CREAT;
    } else {
        nFlags |= O_RDONLY | O_NONBLOCK;
    }
    if ((p_nMode & modeTruncate) && (p_nMode & modeWrite))
        nFlags |= O_TRUNC;
    if ((p_nMode & modeNoFollow) || bShared)
        nFlags |= O_NOFOLLOW | O_NONBLOCK;
    if (p_nMode & modeNonBlock)
        nFlags |= O_NONBLOCK;

    std::string strPath;
    try {
        strPath = (p_nMode & modeResolved) ? std::string(p_szPath) : resolveDevicePath(p_szPath);
    } catch (...) {
        t_eLastFailure = Failure::Unreadable;
        return 0;
    }
    int nFd;
    do {
        nFd = fileops::open(strPath.c_str(), nFlags, 0644);
    } while (nFd < 0 && errno == EINTR);
    if (nFd < 0) {
        // ELOOP is the refused link of an O_NOFOLLOW open; without it, a loop of links.
        const int nErrno = errno;
        t_nLastErrno = nErrno;
        t_eLastFailure = (nErrno == ELOOP && !(nFlags & O_NOFOLLOW)) ? Failure::Unreadable
                                                                     : failureOfErrno(nErrno);
        return 0;
    }
    if (bReadOnly) {
        struct stat st;
        Failure eRefused = Failure::None;
        if (::fstat(nFd, &st) != 0) {
            t_nLastErrno = errno;
            eRefused = Failure::Unreadable;
        } else if (!S_ISREG(st.st_mode)) {
            eRefused = Failure::NotRegular;
        } else if (bShared && st.st_uid != 0 && st.st_uid != ::geteuid()) {
            eRefused = Failure::ForeignOwner;
        }
        if (eRefused != Failure::None) {
            fileops::close(nFd);
            t_eLastFailure = eRefused;
            return 0;
        }
    }
    m_nFd = nFd;
    t_eLastFailure = Failure::None;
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
