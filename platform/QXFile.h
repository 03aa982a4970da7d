// Files. Paths are device paths, resolved through resolveDevicePath. Opening in modeRead opens
// an existing regular file for reading: without blocking and without following a link at the file
// itself, so that a FIFO, a device, a folder or a link there fails the open as a missing file does
// (a folder reached through a link on the way is followed). modeWrite | modeTruncate (66) creates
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
        // alone does both already).
        modeNoFollow = 0x10000,
        // Extra bit: open without blocking (a FIFO or device does not stall the caller; modeRead
        // alone does this already).
        modeNonBlock = 0x20000,
        // Extra bit: the path is resolved already (a KeptDevicePath) and is opened as it is.
        modeResolved = 0x40000,
    };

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
