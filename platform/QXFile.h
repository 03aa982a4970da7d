// Files. Paths are device paths, resolved through resolveDevicePath. Opening in modeRead opens
// an existing regular file for reading, without blocking, so that a FIFO, a device or a folder
// fails the open as a missing file does. Links differ by place: on flash and under /hd1 they are
// the firmware's own layout (files shipped read-only in the image and linked from the writable
// folder) and are followed; in world-writable /tmp a link at the file is refused (another user may
// have planted it) and so is a file owned by anyone but root or this process's user. A folder
// reached through a link on the way is followed everywhere. modeWrite | modeTruncate (66) creates
// a missing file or empties an existing one. On a file that failed to open, read and write move
// nothing and return -1, and getLength returns -1. Destruction closes a file left open.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

class QXFile {
public:
    enum {
        modeRead = 1,
        modeWrite = 2,
        modeTruncate = 64,
        // Extra bit: open without blocking and refuse to follow a final symbolic link (modeRead
        // alone does so in /tmp).
        modeNoFollow = 0x10000,
        // Extra bit: open without blocking (a FIFO or device does not stall the caller; modeRead
        // alone does this already).
        modeNonBlock = 0x20000,
        // Extra bit: the path is resolved already (a KeptDevicePath) and is opened as it is.
        modeResolved = 0x40000,
    };

    // Why the last open on the calling thread failed.
    enum class Failure {
        None,          // it opened
        Missing,       // nothing there (or a folder on the way is missing)
        NotRegular,    // a FIFO, a device, a folder or a socket (a read takes regular files only)
        LinkInTmp,     // a link at a file in /tmp, or one a modeNoFollow open met
        ForeignOwner,  // a file in /tmp owned by neither root nor this process's user
        Unreadable,    // there, but the open itself failed (permission, I/O error, ...)
    };
    static Failure lastFailure();
    // The errno of an Unreadable failure (0 for the others).
    static int lastErrno();
    // The failure as a report names it ("not a regular file", "a link in /tmp", ...).
    static const char* describe(Failure p_eFailure);
    // True for the failures that refuse a file that exists (not regular, a link in /tmp, a
    // foreign owner): a reader takes them as a missing file, and its report says why.
    static bool isRefusal(Failure p_eFailure) {
        return p_eFailure == Failure::NotRegular || p_eFailure == Failure::LinkInTmp ||
               p_eFailure == Failure::ForeignOwner;
    }

    QXFile() = default;
    ~QXFile();
    QXFile(const QXFile&) = delete;
    QXFile& operator=(const QXFile&) = delete;

    // Non-zero on success. modeRead without modeWrite: 0 also for anything but a regular file.
    int open(const char* p_szPath, int p_nMode = modeRead);
    int open(const std::string& p_strPath, int p_nMode = modeRead) {
        return open(p_strPath.c_str(), p_nMode);
    }
    // Byte counts; -1 when the file is not open or on error.
    int read(void* p_pData, int p_nLen);
    int write(const void* p_pData, int p_nLen);
    // 0 on success, -1 on failure (or when not open).
    int close();
    // The file's length in bytes; -1 when not open.
    int64_t getLength();
    // The file descriptor; -1 when not open.
    int getFileHandle() const { return m_nFd; }
    bool isOpen() const { return m_nFd >= 0; }

    // Reads one line (without its line break, "\n" or "\r\n") of at most p_nMaxLen bytes; the
    // rest of a longer line is skipped. read() continues after the lines already read. False at end
    // of file when nothing was read, or when not open.
    bool ReadOneLine(std::string& p_strLine, size_t p_nMaxLen = 4096);
    // Reads up to p_nMaxLines lines with ReadOneLine into p_vecLines (cleared first); returns
    // the number read.
    int ReadLines(std::vector<std::string>& p_vecLines, size_t p_nMaxLines = 4096,
                  size_t p_nMaxLen = 4096);

private:
    int m_nFd = -1;
    std::string m_strBuf;  // read-ahead for the line readers
    size_t m_nBufPos = 0;
    bool m_bEof = false;
};
