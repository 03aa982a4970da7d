/*
 * Draws a journal's calls as an SVG picture with one row per channel and command. timelineSvg()
 * makes a single pass over the calls, which finds the time range and sorts sets and failures into
 * rows. Only then can it build the Axis, since the scale depends on the earliest start and the
 * latest end. The grid is written before the rows because SVG paints in document order, and
 * rowSvg() then adds each row at its own height through the same Axis.
 */
#include "Timeline.h"

#include <cmath>
#include <cstdio>
#include <map>
#include <utility>

#include "common/Journal.h"
#include "common/Keys.h"
#include "common/Svg.h"

namespace tool::replay {

namespace {

// The geometry: a column of labels, then the time at kPlotWidth pixels, rows as the plan's.
constexpr int kLeft = 320;
constexpr int kPlotWidth = 864;
constexpr int kRow = 26;
constexpr int kBar = 18;
constexpr int kTop = 40;

struct Step {
    double at = 0;
    int32_t value = 0;
};

struct Failure {
    double at = 0;
    std::string text;
};

// One row: a channel's command, its sets that took effect and its failed calls.
struct Row {
    int32_t channel = 0;
    uint32_t cmd = 0;
    std::vector<Step> steps;
    std::vector<Failure> failures;
};

// Gives seconds with millisecond digits, so 1.5 reads "1.500".
std::string seconds(double p_d) {
    char sz[32];
    std::snprintf(sz, sizeof(sz), "%.3f", p_d);
    return sz;
}

// Maps seconds to pixels. A span of zero or less, as with no calls or a single instant, becomes
// one second, which keeps x() from dividing by zero and tick() from taking the logarithm of zero.
class Axis {
public:
    Axis(double p_dFrom, double p_dTo) : m_dFrom(p_dFrom), m_dSpan(p_dTo - p_dFrom) {
        if (m_dSpan <= 0)
            m_dSpan = 1;
    }
    // For an axis from 10 to 20 s, 15 s is half of 864 pixels, 432, and lands at 320 + 432 = 752.
    int x(double p_dAt) const {
        return kLeft + static_cast<int>(std::lround((p_dAt - m_dFrom) / m_dSpan * kPlotWidth));
    }
    double from() const { return m_dFrom; }
    double to() const { return m_dFrom + m_dSpan; }
    // A tick every 1, 2 or 5 times a power of ten, about eight of them.
    double tick() const {
        // A span of 20 s gives a raw step of 2.5 and a power of 1; 1 and 2 are too small, so the
        // tick is 5 s.
        const double dRaw = m_dSpan / 8;
        const double dPower = std::pow(10.0, std::floor(std::log10(dRaw)));
        for (double dStep : {1.0, 2.0, 5.0}) {
            if (dStep * dPower >= dRaw)
                return dStep * dPower;
        }
        // Reached when the raw step is above 5 powers: 60 s gives 7.5, so the tick is 10 s.
        return 10 * dPower;
    }

private:
    double m_dFrom;
    double m_dSpan;
};

// A command without a name is shown by its number. The channel is added only when the picture
// holds calls of more than one.
std::string rowLabel(const Row& p_stRow, bool p_bChannels) {
    const char* szName = commandName(p_stRow.cmd);
    std::string str = szName ? szName : "command " + std::to_string(p_stRow.cmd);
    if (p_bChannels)
        str += " ch" + std::to_string(p_stRow.channel);
    return str;
}

// A row at p_nY: a bar per value from its set to the next set (the last to the end), the value in
// it where it fits, a line of the values scaled to the bar, and a red mark per failure.
std::string rowSvg(const Row& p_stRow, size_t p_nIndex, bool p_bChannels, const Axis& p_objAxis,
                   int p_nY) {
    std::string str = svg::text(6, p_nY + 13, rowLabel(p_stRow, p_bChannels));
    const std::string strFill =
        std::string("fill=\"") + svg::colour(p_nIndex) + "\" fill-opacity=\"0.55\" stroke=\"#fff\"";
    int32_t nMin = 0;
    int32_t nMax = 0;
    for (size_t i = 0; i < p_stRow.steps.size(); ++i) {
        // The first step seeds both bounds, so zero does not enter the range of a row whose values
        // are all above or below it.
        nMin = i == 0 || p_stRow.steps[i].value < nMin ? p_stRow.steps[i].value : nMin;
        nMax = i == 0 || p_stRow.steps[i].value > nMax ? p_stRow.steps[i].value : nMax;
    }
    auto level = [&](int32_t p_nValue) {
        if (nMax == nMin)
            return p_nY + kBar / 2;
        // Both sides are widened before the subtraction, since the distance between two 32-bit
        // values can overflow 32 bits.
        const double dShare =
            (static_cast<double>(p_nValue) - nMin) / (static_cast<double>(nMax) - nMin);
        // Keeps 3 pixels free at either edge of the 18 pixel bar: the highest value is drawn 3
        // pixels below the top, the lowest 15.
        return p_nY + kBar - 3 - static_cast<int>(std::lround(dShare * (kBar - 6)));
    };
    std::string strPoints;
    for (size_t i = 0; i < p_stRow.steps.size(); ++i) {
        const Step& stStep = p_stRow.steps[i];
        const double dEnd = i + 1 < p_stRow.steps.size() ? p_stRow.steps[i + 1].at : p_objAxis.to();
        const int nX = p_objAxis.x(stStep.at);
        const int nWidth = p_objAxis.x(dEnd) - nX;
        // Two sets that fall on the same pixel give a width of 0; one pixel is drawn so that the
        // earlier value still shows and keeps its tooltip.
        str += svg::rect(
            nX, p_nY, nWidth > 0 ? nWidth : 1, kBar, strFill,
            seconds(stStep.at) + "-" + seconds(dEnd) + " s: " + std::to_string(stStep.value));
        const std::string strValue = std::to_string(stStep.value);
        // Reckons 7 pixels per character plus 6 for the margins, so "128" needs a bar of at least
        // 27 pixels.
        if (nWidth >= static_cast<int>(strValue.size()) * 7 + 6)
            str += svg::text(nX + 3, p_nY + 13, strValue);
        const int nLevel = level(stStep.value);
        // Two points at the same level per step, the bar's left and right ends, turn the polyline
        // into stairs instead of slopes between values.
        strPoints += (strPoints.empty() ? "" : " ") + std::to_string(nX) + "," +
                     std::to_string(nLevel) + " " + std::to_string(nX + (nWidth > 0 ? nWidth : 1)) +
                     "," + std::to_string(nLevel);
    }
    if (!strPoints.empty()) {
        str += "<polyline class=\"value\" points=\"" + strPoints +
               "\" fill=\"none\" stroke=\"#222\" stroke-width=\"1\"/>\n";
    }
    for (const Failure& stFailure : p_stRow.failures) {
        const int nX = p_objAxis.x(stFailure.at);
        str += svg::line(
            nX, p_nY - 3, nX, p_nY + kBar + 3,
            std::string("class=\"failure\" stroke=\"") + svg::kFailure + "\" stroke-width=\"2\"",
            seconds(stFailure.at) + " s: " + stFailure.text);
    }
    return str;
}

}  // namespace

std::string timelineSvg(const std::vector<const ispjournal::Entry*>& p_vecCalls,
                        const std::string& p_strTitle) {
    std::vector<Row> vecRows;
    std::map<std::pair<int32_t, uint32_t>, size_t> mapRows;
    double dFrom = 0;
    double dTo = 0;
    bool bChannels = false;
    for (size_t i = 0; i < p_vecCalls.size(); ++i) {
        const ispjournal::Entry& stEntry = *p_vecCalls[i];
        const double dAt = journal::monoSeconds(stEntry);
        const double dEnd = dAt + static_cast<double>(stEntry.durationNs) / 1e9;
        dFrom = i == 0 || dAt < dFrom ? dAt : dFrom;
        dTo = i == 0 || dEnd > dTo ? dEnd : dTo;
        // Comparing with the first call is enough to learn whether more than one channel occurs.
        bChannels = bChannels || stEntry.channel != p_vecCalls[0]->channel;
        int32_t nValue = 0;
        const bool bFailed = journal::failed(stEntry);
        const bool bSet = !bFailed && stEntry.finished && journal::setValue(stEntry, nValue);
        // Calls that neither failed nor set a value get no row, but they have already widened the
        // time range above.
        if (!bFailed && !bSet)
            continue;
        const auto stId = std::make_pair(stEntry.channel, stEntry.cmd);
        auto it = mapRows.find(stId);
        if (it == mapRows.end()) {
            // The map holds an index, not a pointer, because vecRows moves its rows when it grows.
            // Rows keep the order in which their first set or failure appears.
            it = mapRows.emplace(stId, vecRows.size()).first;
            vecRows.push_back(Row{stEntry.channel, stEntry.cmd, {}, {}});
        }
        Row& stRow = vecRows[it->second];
        if (bFailed)
            stRow.failures.push_back(Failure{dAt, journal::callText(stEntry)});
        else
            stRow.steps.push_back(Step{dAt, nValue});
    }
    const Axis objAxis(dFrom, dTo);
    const int nRows = vecRows.empty() ? 1 : static_cast<int>(vecRows.size());
    const int nWidth = kLeft + kPlotWidth + 20;
    const int nHeight = kTop + nRows * kRow + 30;
    std::string str = svg::open(nWidth, nHeight, "replay-title",
                                "The ISP calls of " + p_strTitle +
                                    ": the value each key was set to over time, failures marked",
                                false);
    str += svg::text(kLeft, 16,
                     std::to_string(p_vecCalls.size()) + " calls from " + seconds(objAxis.from()) +
                         " s to " + seconds(objAxis.to()) +
                         " s (monotonic clock); failed calls in red");
    // The time under the rows, with its lines up to the top row, behind the rows.
    const int nBottom = kTop + nRows * kRow;
    const double dTick = objAxis.tick();
    // Just enough decimals to tell the ticks apart: 0.5 gives 1, 0.05 gives 2. The 1e-9 stops a
    // rounding error at an exact power such as 0.1 from adding a digit.
    const int nDecimals = dTick >= 1 ? 0 : static_cast<int>(std::ceil(-std::log10(dTick) - 1e-9));
    // Starts at the first multiple of the tick inside the range. The small allowance at the end
    // keeps the last line when the repeated additions drift slightly above it.
    for (double dAt = std::ceil(objAxis.from() / dTick) * dTick; dAt <= objAxis.to() + dTick / 1e6;
         dAt += dTick) {
        const int nX = objAxis.x(dAt);
        str += svg::line(nX, kTop - 4, nX, nBottom, "stroke=\"#ccc\"");
        char sz[32];
        std::snprintf(sz, sizeof(sz), "%.*f s", nDecimals, dAt);
        str += svg::text(nX, nBottom + 14, sz, "middle");
    }
    int nY = kTop;
    for (size_t i = 0; i < vecRows.size(); ++i, nY += kRow)
        str += rowSvg(vecRows[i], i, bChannels, objAxis, nY);
    if (vecRows.empty())
        str += svg::text(kLeft, nY + 13, "no set and no failure among these calls");
    return str + "</svg>\n";
}

}  // namespace tool::replay
