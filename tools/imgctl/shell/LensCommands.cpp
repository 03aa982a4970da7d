// The lens and the camera module: focus and iris steps, the maximum shutter, the zoom, the
// module's version text.
#include <cstdio>

#include "KeyTable.h"
#include "Session.h"
#include "common/Text.h"

namespace tool::shell {

// One step of the lens: the command, its two directions with the controller's member for each,
// and what the line of a step made adds.
struct LensStep {
    // Serves as the command word in the usage line and in the failure message.
    const char* name;
    // The word the user types for the direction that fnFirst carries out; second and fnSecond pair
    // up in the same way. Swapping one without the other would move the lens the wrong way.
    const char* first;
    bool (ISensorController::*fnFirst)();
    const char* second;
    bool (ISensorController::*fnSecond)();
    // Printed straight after the direction, so a note that is not empty has to start with its own
    // blank.
    const char* note;
};

namespace {

// The initialisers go by position and must follow the order of the fields in LensStep.
const LensStep kFocus = {
    "focus", "far", &ISensorController::focusFar, "near", &ISensorController::focusNear, ""};
const LensStep kIris = {"iris",
                        "up",
                        &ISensorController::irisUp,
                        "down",
                        &ISensorController::irisDown,
                        " (exposure mode manual)"};

}  // namespace

// The shared body of cmdFocus and cmdIris: the row supplies the words and the members, and this
// checks the argument, makes the step and prints the result. It needs a booted controller.
bool Session::lensStep(const LensStep& p_stStep, const std::vector<std::string>& p_vecArgs) {
    const std::string strName = p_stStep.name;
    if (p_vecArgs.size() != 1 ||
        (p_vecArgs[0] != p_stStep.first && p_vecArgs[0] != p_stStep.second))
        return fail("usage: " + strName + " " + p_stStep.first + "|" + p_stStep.second);
    // The check above has left just two possible words, so a word that is not the first must be
    // the second. The member pointers need the plain pointer from get().
    const bool bOk = p_vecArgs[0] == p_stStep.first ? (m_pCtrl.get()->*p_stStep.fnFirst)()
                                                    : (m_pCtrl.get()->*p_stStep.fnSecond)();
    if (!bOk)
        return fail("the " + strName + " step failed");
    std::fprintf(out(), "  ok: one step %s%s\n", p_vecArgs[0].c_str(), p_stStep.note);
    return true;
}

bool Session::cmdFocus(const std::vector<std::string>& p_vecArgs, const std::string&) {
    return lensStep(kFocus, p_vecArgs);
}

bool Session::cmdIris(const std::vector<std::string>& p_vecArgs, const std::string&) {
    return lensStep(kIris, p_vecArgs);
}

// An argument changes the shutter first; then the value is read back and shown, as it is for a
// plain "shutter". The words are tried before parseInt(), and a refused change returns before
// anything is shown.
bool Session::cmdShutter(const std::vector<std::string>& p_vecArgs, const std::string&) {
    bool bOk = true;
    if (p_vecArgs.size() > 1)
        return fail("usage: shutter [up|down|INDEX]");
    if (p_vecArgs.size() == 1) {
        int32_t nIndex = 0;
        if (p_vecArgs[0] == "up")
            bOk = m_pCtrl->shutterUp();
        else if (p_vecArgs[0] == "down")
            bOk = m_pCtrl->shutterDown();
        else if (parseInt(p_vecArgs[0], nIndex))
            bOk = m_pCtrl->setShutterValue(nIndex);
        else
            return fail("usage: shutter [up|down|INDEX]");
        if (!bOk)
            return fail(
                "the maximum shutter was not set (no such index, or the sensor lists "
                "no values)");
    }
    // Separate from the index parsed above: this is the one the controller reports after the
    // change, so the line shows what is in force and not what was asked for.
    int nIndex = -1;
    if (!m_pCtrl->getShutterValue(nIndex))
        return fail("the current maximum shutter is not among the values the sensor allows");
    int nValue = 0;
    m_pCtrl->getParameter(KEY_MAX_SHUTTER, nValue);
    std::fprintf(out(), "  maximum shutter: index %d, value %d\n", nIndex, nValue);
    return true;
}

// A position the lens can take: within the sensor model's range of the zoom position, and never
// negative (the controller takes positions as unsigned). Refused with a line saying why.
bool Session::zoomPositionAllowed(int32_t p_nPos) {
    // Both bounds are allowed positions: with a range of 0 to 100, 100 passes and 101 is refused.
    // When no range is known, just the sign is checked. That keeps a number such as -1 from
    // reaching the controller, where as unsigned it would be a huge position.
    int32_t nMin = 0;
    int32_t nMax = 0;
    if (positionRange(KEY_MZ_POSITION, nMin, nMax)) {
        if (p_nPos < nMin || p_nPos > nMax) {
            return fail("zoom position " + std::to_string(p_nPos) +
                        " is outside the lens's range " + std::to_string(nMin) + " to " +
                        std::to_string(nMax));
        }
    } else if (p_nPos < 0) {
        return fail("zoom position " + std::to_string(p_nPos) + " is negative");
    }
    return true;
}

// Works like cmdShutter: an optional move, then the position read back. Moves by "in" and "out" go
// straight to the controller, while a typed number passes zoomPositionAllowed() first.
bool Session::cmdZoom(const std::vector<std::string>& p_vecArgs, const std::string&) {
    if (p_vecArgs.size() > 1)
        return fail("usage: zoom [in|out|POSITION]");
    if (p_vecArgs.size() == 1) {
        int32_t nPos = 0;
        bool bOk = true;
        // The order of the chain matters: parseInt() fills nPos, and the range test after it
        // relies on that. The range test has already reported its reason, so its branch returns
        // false without a second message.
        if (p_vecArgs[0] == "in")
            bOk = m_pCtrl->zoomIn();
        else if (p_vecArgs[0] == "out")
            bOk = m_pCtrl->zoomOut();
        else if (!parseInt(p_vecArgs[0], nPos))
            return fail("usage: zoom [in|out|POSITION]");
        else if (!zoomPositionAllowed(nPos))
            return false;
        else
            bOk = m_pCtrl->setZoomValue(nPos);
        if (!bOk)
            return fail("the zoom command failed");
    }
    int nPos = 0;
    int nRatio = -1;
    if (!m_pCtrl->getZoomValue(nPos, nRatio))
        return fail("the zoom position could not be read");
    // The ratio counts in thousandths: 2050 gives 2050 / 1000 = 2 and 2050 % 1000 = 50, printed as
    // "2.050x". The three-digit padding matters, as without it this would read "2.50x". A negative
    // ratio, also the start value, means there is none for this position.
    if (nRatio < 0)
        std::fprintf(out(), "  zoom position %d (beyond the ratio table)\n", nPos);
    else
        std::fprintf(out(), "  zoom position %d, ratio %d.%03dx\n", nPos, nRatio / 1000,
                     nRatio % 1000);
    return true;
}

// The version is printed in quotes, so that an empty text or blanks at its ends can be seen.
bool Session::cmdVersion(const std::vector<std::string>&, const std::string&) {
    std::string strVersion;
    if (!m_pCtrl->getCameraVerInf(strVersion))
        return fail("the camera module's version could not be read");
    std::fprintf(out(), "  camera module version \"%s\"\n", strVersion.c_str());
    return true;
}

}  // namespace tool::shell
