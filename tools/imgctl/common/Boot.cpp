#include "Boot.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "Board.h"
#include "Isp.h"

namespace tool {

bool prepareDeviceRoot(const std::string& p_strRoot, const std::string& p_strBoard,
                       DeviceRoot& p_stRoot, std::string& p_strWhy) {
    p_stRoot = DeviceRoot();
    p_stRoot.board = p_strBoard.empty() ? defaultBoardDir() : p_strBoard;
    const char* const szNoBoard =
        "a new device root needs a board to lay into it: give --board DIR";
    std::string strRoot = p_strRoot;
    if (strRoot.empty()) {
        if (!makeTempRoot(strRoot, p_strWhy))
            return false;
        p_stRoot.temporary = true;
        p_stRoot.fresh = true;
    } else {
        struct stat st;
        if (stat(strRoot.c_str(), &st) == 0) {
            if (!S_ISDIR(st.st_mode)) {
                p_strWhy = "--root " + strRoot + " is not a folder";
                return false;
            }
        } else {
            // Laid whole or not at all: a root left half-laid would boot as an existing one.
            if (p_stRoot.board.empty()) {
                p_strWhy = szNoBoard;
                return false;
            }
            if (!layNewRoot(p_stRoot.board, strRoot, p_strWhy)) {
                p_strWhy = "cannot lay the board " + p_stRoot.board + ": " + p_strWhy;
                return false;
            }
            p_stRoot.fresh = true;
        }
    }
    // From here on a temporary root is the caller's to remove, also on a failure.
    p_stRoot.root = strRoot;
    char* szReal = realpath(strRoot.c_str(), nullptr);
    if (szReal == nullptr) {
        p_strWhy = "cannot resolve " + strRoot + ": " + std::strerror(errno);
        return false;
    }
    p_stRoot.root = szReal;
    std::free(szReal);
    if (p_stRoot.root == "/")
        p_stRoot.root.clear();  // the camera's own files: device paths as they are

    if (p_stRoot.temporary) {
        if (p_stRoot.board.empty()) {
            p_strWhy = szNoBoard;
            return false;
        }
        if (!layBoard(p_stRoot.board, p_stRoot.root, p_strWhy)) {
            p_strWhy = "cannot lay the board " + p_stRoot.board + ": " + p_strWhy;
            return false;
        }
    }
    // Every device path the library opens is taken below this folder from now on.
    useDeviceRoot(p_stRoot.root);
    return true;
}

bool loadBoardModel(const std::string& p_strBoard, std::string& p_strModel, std::string& p_strWhy) {
    p_strModel.clear();
    const std::string strModel = p_strBoard.empty() ? std::string() : p_strBoard + "/sensor.model";
    struct stat st;
    if (strModel.empty() || stat(strModel.c_str(), &st) != 0)
        return true;
    if (!loadSensorModel(strModel, p_strWhy))
        return false;
    p_strModel = strModel;
    return true;
}

}  // namespace tool
