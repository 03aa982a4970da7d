// The simulated board: a device root (the folder IMGCTL_ROOT names) holding a board's files at
// their device paths, and what a host reads from it before it starts a controller.
#pragma once

#include <cstdint>
#include <map>
#include <string>

#include "MachineInfo.h"
#include "ModuleConfigure.h"

namespace tool {

// The example board beside the program (../share/imgctl/board from its folder: the installed
// board, or in the build tree examples/board), or empty when there is none (a tool copied to a
// camera).
std::string defaultBoardDir();

// Creates a fresh folder for a device root below $TMPDIR (else /tmp); false with the reason. Until
// removeTree removes it, it is removed at exit and when a signal ends the program.
bool makeTempRoot(std::string& p_strRoot, std::string& p_strWhy);
// Creates a folder and its parents; false with the reason.
bool makeDirs(const std::string& p_strPath, std::string& p_strWhy);
// Removes a folder the tool created, with everything below it (links are removed, not followed).
void removeTree(const std::string& p_strRoot);

// Makes p_strRoot the device root of every path the tool and the library take from now on
// (IMGCTL_ROOT), the reports' control file included.
void useDeviceRoot(const std::string& p_strRoot);

// Lays a board's files at their device paths below the root, with the folders the camera has
// (the same layout as lay_board in scripts/lay-board.sh). A file that is a link, no regular file,
// too large or another user's is refused. False with the reason, which names the file.
bool layBoard(const std::string& p_strBoardDir, const std::string& p_strRoot,
              std::string& p_strWhy);

// Lays a board into a new device root p_strRoot, which does not exist yet (its parent folders
// are created): into a private folder beside it first, which is renamed into place once every
// file is laid, so that the root is either whole or absent. That folder is removed on a
// failure, at exit and when a signal ends the program. False with the reason.
bool layNewRoot(const std::string& p_strBoardDir, const std::string& p_strRoot,
                std::string& p_strWhy);

// What a host reads before init: the machine information and the module configuration of its
// hardware (the first one the module configuration file gives). Reads the device paths below
// the root IMGCTL_ROOT names. False with the reason.
bool readHostConfig(MachineInfo& p_objInfo, ModuleConfigure& p_objModule, std::string& p_strWhy);

// One file of a device root as seen at a moment: a rewrite through a rename changes the inode,
// a write in place the size or the modification time.
struct FileStamp {
    uint64_t inode = 0;
    int64_t size = 0;
    int64_t mtimeNs = 0;
    bool operator==(const FileStamp& o) const {
        return inode == o.inode && size == o.size && mtimeNs == o.mtimeNs;
    }
};
// The files in the library's folders below the root (p_strRoot: the root's path, empty for the
// camera's own "/"), by device path ("/tmp/merge_style_ch1.xml").
using Snapshot = std::map<std::string, FileStamp>;
Snapshot snapshot(const std::string& p_strRoot);

}  // namespace tool
