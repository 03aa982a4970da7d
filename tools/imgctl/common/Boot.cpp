#include "Boot.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <utility>

#include "DevicePaths.h"
#include "ISensorController.h"
#include "Isp.h"
#include "KeyTable.h"
#include "SafeXml.h"

namespace tool {

namespace {

// The deepest nesting the library parses a style document with.
constexpr int kStyleMaxDepth = 64;
// The most scheme slots a controller holds: 16 user schemes and the factory set.
constexpr int kMaxSlots = 17;
// A scheme file is the scheme's KeyVal array: key then value, 4 bytes each.
constexpr int64_t kRecordSize = 8;

}  // namespace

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
    // A board whose style documents do not parse is refused before anything boots on it, as
    // `imgctl style` and `imgctl page` refuse it: the library would report the failure and boot a
    // controller of no user scheme that answers every set. A new --root laid with it is removed,
    // so that a mended board is laid anew next time.
    if (!styleDocumentsParse(p_stRoot.fresh ? p_stRoot.board : std::string(), p_stRoot.root,
                             p_strWhy)) {
        if (p_stRoot.fresh && !p_stRoot.temporary)
            removeTree(p_stRoot.root);
        return false;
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

bool styleDocumentsParse(const std::string& p_strBoard, const std::string& p_strRoot,
                         std::string& p_strWhy) {
    const std::pair<const char*, const char*> aDocuments[] = {
        {devicepath::kStyleFolder, devicepath::kStyleName},
        {devicepath::kDiversityFolder, devicepath::kDiversityName}};
    for (const auto& stDocument : aDocuments) {
        // The copy laid into the root: a file of the tool's own.
        std::ifstream objIn(p_strRoot + stDocument.first + "/" + stDocument.second,
                            std::ios::binary);
        if (!objIn)
            continue;  // a board without it: the library says what it does then
        std::ostringstream objText;
        objText << objIn.rdbuf();
        const std::string strText = objText.str();
        TiXmlDocument objDoc;
        if (safeXmlParse(objDoc, strText.data(), strText.size(), kStyleMaxDepth) &&
            objDoc.RootElement() != nullptr)
            continue;
        p_strWhy = (p_strBoard.empty() ? p_strRoot + stDocument.first + "/" + stDocument.second
                                       : p_strBoard + "/" + stDocument.second) +
                   " does not parse";
        if (objDoc.Error()) {
            p_strWhy +=
                " (line " + std::to_string(objDoc.ErrorRow()) + ": " + objDoc.ErrorDesc() + ")";
        }
        return false;
    }
    return true;
}

TemporaryBoard::~TemporaryBoard() {
    if (!m_strRoot.empty())
        removeTree(m_strRoot);
}

bool TemporaryBoard::lay(const std::string& p_strBoard, std::string& p_strWhy) {
    if (!makeTempRoot(m_strRoot, p_strWhy) || !layBoard(p_strBoard, m_strRoot, p_strWhy) ||
        !styleDocumentsParse(p_strBoard, m_strRoot, p_strWhy))
        return false;
    useDeviceRoot(m_strRoot);
    return true;
}

std::unique_ptr<ISensorController> bootController(int p_nChannel,
                                                  const VideoStreamModule& p_objVideo,
                                                  const ModuleConfigure& p_objModule,
                                                  bool& p_bInit) {
    std::unique_ptr<ISensorController> pCtrl(new ISensorController());
    pCtrl->setChannelID(p_nChannel);
    pCtrl->setVideoStreamModule(&p_objVideo);
    p_bInit = pCtrl->init(p_objModule);
    return pCtrl;
}

int probeSchemeCount(ISensorController& p_objCtrl) {
    u32 nValue = 0;
    int nSlots = 0;
    while (nSlots < kMaxSlots &&
           p_objCtrl.getKeyValFromCache(static_cast<u32>(nSlots), KEY_SCHEME_MODE, nValue) >= 0)
        ++nSlots;
    return nSlots > 0 ? nSlots - 1 : 0;
}

size_t schemeRecords(const Snapshot& p_mapFiles, int p_nChannel) {
    const auto it = p_mapFiles.find(devicepath::schemeFile(p_nChannel, 0));
    return it != p_mapFiles.end() ? static_cast<size_t>(it->second.size / kRecordSize) : 0;
}

BootedHost::~BootedHost() {
    if (m_pCtrl) {
        m_pCtrl->uinit();
        m_pCtrl.reset();
    }
    if (m_stRoot.temporary)
        removeTree(m_stRoot.root);
}

bool BootedHost::prepare(const std::string& p_strRoot, const std::string& p_strBoard,
                         int p_nChannel, std::string& p_strWhy) {
    if (!prepareDeviceRoot(p_strRoot, p_strBoard, m_stRoot, p_strWhy))
        return false;
    m_stBooted.board = m_stRoot.board;
    m_stBooted.channel = p_nChannel;
    if (ispIsSimulated() && !loadBoardModel(m_stRoot.board, m_stBooted.model, p_strWhy)) {
        p_strWhy = "the sensor model does not load: " + p_strWhy;
        return false;
    }
    return true;
}

bool BootedHost::readConfig(std::string& p_strWhy) {
    MachineInfo objInfo;
    if (readHostConfig(objInfo, m_objModule, p_strWhy))
        return true;
    p_strWhy = "cannot boot: " + p_strWhy;
    return false;
}

bool BootedHost::start(bool p_bHold) {
    bool bInit = false;
    m_pCtrl = bootController(m_stBooted.channel, m_objVideo, m_objModule, bInit);
    if (p_bHold)
        m_pCtrl->setParamMode(0);
    // Counted in the value cache and the files init left, before anything else applies.
    m_stBooted.schemes = probeSchemeCount(*m_pCtrl);
    m_stBooted.records = schemeRecords(snapshot(m_stRoot.root), m_stBooted.channel);
    return bInit;
}

}  // namespace tool
