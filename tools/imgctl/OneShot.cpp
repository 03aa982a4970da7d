#include "OneShot.h"

#include <cstdio>

#include "ISensorController.h"
#include "common/Board.h"
#include "common/Console.h"
#include "common/Isp.h"
#include "common/JsonText.h"
#include "common/Keys.h"
#include "common/Params.h"
#include "common/Text.h"

namespace tool {

namespace {

constexpr int kRefused = 1;
constexpr int kUsageError = 2;

// One line on standard error: a refusal, a warning.
void tell(const char* p_szCommand, const std::string& p_strText) {
    std::fprintf(stderr, "imgctl %s: %s\n", p_szCommand, p_strText.c_str());
}

// A controller on a device root, booted as the shell boots it but silently. No scheduler turn
// switches the scheme under the command (the shell holds it so between its commands); the
// permission is the host's, not saved.
class Host {
public:
    bool boot(const OneShotOptions& p_stOptions, std::string& p_strWhy) {
        if (!m_objHost.prepare(p_stOptions.root, p_stOptions.board, p_stOptions.channel, p_strWhy))
            return false;
        if (!m_objHost.readConfig(p_strWhy)) {
            if (!m_objHost.deviceRoot().fresh)
                p_strWhy +=
                    " (an existing --root is booted as it is; a path that does not exist "
                    "gets the board laid into it)";
            return false;
        }
        if (!m_objHost.start(true)) {
            p_strWhy = "init failed on the board " + m_objHost.booted().board;
            return false;
        }
        return true;
    }

    ISensorController& ctrl() { return m_objHost.ctrl(); }
    const BootedBoard& booted() const { return m_objHost.booted(); }
    const std::string& root() const { return m_objHost.deviceRoot().root; }

private:
    BootedHost m_objHost;
};

// Boots, runs the command on the controller, shuts down; then prints what the command gave as its
// answer, after every line the library printed (which --verbose shows on standard error). The
// command's exit status, 1 when the boot was refused or the answer not written.
template <typename Command>
int runBooted(const char* p_szCommand, const OneShotOptions& p_stOptions, Command p_fnCommand) {
    std::string strOut;
    int nStatus = 0;
    {
        Host objHost;  // shut down before the answer is printed
        std::string strWhy;
        if (!objHost.boot(p_stOptions, strWhy)) {
            tell(p_szCommand, strWhy);
            return kRefused;
        }
        nStatus = p_fnCommand(objHost, strOut);
    }
    std::fputs(strOut.c_str(), out());
    return std::fflush(out()) == 0 ? nStatus : kRefused;
}

}  // namespace

int runGet(const OneShotOptions& p_stOptions) {
    std::vector<uint32_t> vecKeys;
    for (const std::string& strArg : p_stOptions.args) {
        uint32_t nKey = 0;
        if (!parseKey(strArg, nKey)) {
            tell("get", noKeyText(strArg));
            return kRefused;
        }
        vecKeys.push_back(nKey);
    }
    return runBooted("get", p_stOptions, [&](Host& p_objHost, std::string& p_strOut) {
        int nStatus = 0;
        Json objValues = Json::array();
        for (uint32_t nKey : vecKeys) {
            int nValue = 0;
            std::string strWhy;
            const bool bRead = readParameter(p_objHost.ctrl(), nKey, nValue, strWhy);
            if (!bRead) {
                tell("get", strWhy);
                nStatus = kRefused;
            }
            if (p_stOptions.json) {
                objValues.push_back(Json{{"name", jsonNameOrNull(keyName(nKey))},
                                         {"key", nKey},
                                         {"value", bRead ? Json(nValue) : Json(nullptr)}});
            } else if (bRead) {
                p_strOut += keyText(nKey) + " = " + std::to_string(nValue) + "\n";
            }
        }
        if (p_stOptions.json)
            p_strOut = jsonText(objValues) + "\n";
        return nStatus;
    });
}

int runSet(const OneShotOptions& p_stOptions) {
    std::vector<KeyVal> vecPairs;
    for (const std::string& strArg : p_stOptions.args) {
        const size_t nEquals = strArg.find('=');
        if (nEquals == std::string::npos) {
            tell("set", "\"" + shortText(strArg, kShownWord) + "\" is no KEY=VALUE");
            return kUsageError;
        }
        uint32_t nKey = 0;
        int32_t nValue = 0;
        if (!parseKey(strArg.substr(0, nEquals), nKey)) {
            tell("set", noKeyText(strArg.substr(0, nEquals)));
            return kRefused;
        }
        if (!parseInt(strArg.substr(nEquals + 1), nValue)) {
            tell("set", noNumberText(strArg.substr(nEquals + 1)));
            return kRefused;
        }
        vecPairs.push_back(KeyVal{nKey, static_cast<u32>(nValue)});
    }
    return runBooted("set", p_stOptions, [&](Host& p_objHost, std::string& p_strOut) {
        ISensorController& objCtrl = p_objHost.ctrl();
        RangeCheck objRanges(objCtrl, p_objHost.root(), p_stOptions.channel);
        std::string strApplied;
        if (!applyPairs(
                objCtrl, vecPairs, vecPairs.size() == 1, p_objHost.booted().records, objRanges,
                [](const std::string& p_strWarning) { tell("set", "warning: " + p_strWarning); },
                strApplied)) {
            tell("set", strApplied);
            return kRefused;
        }
        // What the host's set leaves in the controller is lost at the next boot unless it is
        // saved: the one-shot set saves the scheme, as a flush after the shell's set does.
        std::string strSaved;
        if (saveScheme(objCtrl, p_objHost.booted().schemes, p_stOptions.channel, strSaved) !=
            Saved::Saved) {
            tell("set", strSaved);
            return kRefused;
        }
        p_strOut = strApplied + "\n" + strSaved + "\n";
        return 0;
    });
}

int runList(const OneShotOptions& p_stOptions, const ItemList& p_fnList) {
    return runBooted("list", p_stOptions, [&](Host& p_objHost, std::string& p_strOut) {
        std::string strWhy;
        if (!p_fnList(p_objHost.ctrl(), p_objHost.booted(), p_stOptions.json, p_strOut, strWhy)) {
            tell("list", strWhy);
            return kRefused;
        }
        return 0;
    });
}

}  // namespace tool
