/*
 * Builds the two command lists check-isp works from: a fixed table of day/night records, and a
 * list derived from the key table with a few accessor commands appended. The second consults the
 * first, so a key row whose command is in the record table yields no target.
 */
#include "Targets.h"

#include <set>
#include <utility>

#include "Checker.h"
#include "common/Keys.h"
#include "ia_ioctrl.h"

namespace tool::checkisp {

const std::vector<DnRecord>& dnRecords() {
    // Order matters here and in the next list: own and relied below are indexes into these names.
    static const std::vector<const char*> s_vecThr = {"d2n_thr", "n2d_thr", "dn_sensitivity"};
    static const std::vector<const char*> s_vecTime = {"d2n_hour", "d2n_min", "n2d_hour",
                                                       "n2d_min"};
    // For example, IA_CMD_NTD_H owns field 2, n2d_hour, and its wrap of 24 allows 0..23.
    static const std::vector<DnRecord> s_vec = {
        {IA_CMD_DTN_THR, 0, {0, 1}, s_vecThr, 0},
        {IA_CMD_NTD_THR, 1, {0, 1}, s_vecThr, 0},
        {IA_CMD_DN_SENSITIVITY, 2, {2}, s_vecThr, 0},
        {IA_CMD_DTN_H, 0, {0, 1, 2, 3}, s_vecTime, 24},
        {IA_CMD_DTN_M, 1, {0, 1, 2, 3}, s_vecTime, 60},
        {IA_CMD_NTD_H, 2, {0, 1, 2, 3}, s_vecTime, 24},
        {IA_CMD_NTD_M, 3, {0, 1, 2, 3}, s_vecTime, 60},
    };
    return s_vec;
}

std::vector<Target> targets() {
    std::vector<Target> vec;
    std::set<uint32_t> setSeen;
    for (const KeyRow& stRow : keyRows()) {
        // The table's use column: the rows whose command reaches the ISP, each a setting the
        // ISP keeps or a user action it carries out.
        if (!reachesIsp(stRow.use))
            continue;
        // When rows share a command, insert() fails from the second on, so the first row reaching
        // it decides the use.
        if (contains(dnRecords(), stRow.cmd, &DnRecord::cmd) || !setSeen.insert(stRow.cmd).second)
            continue;
        vec.push_back({stRow.cmd, cmdText(stRow.cmd),
                       stRow.use == KeyUse::Action ? Use::Action : Use::Setting});
    }
    // The accessors' commands without a row: states the host sets, and sensor readings.
    const std::pair<uint32_t, Use> aAccessors[] = {{IA_CMD_DN_STATE, Use::Setting},
                                                   {IA_CMD_EXPOSURE_STRATEGY, Use::Setting},
                                                   {IA_CMD_HEAT_STATUS, Use::Reading},
                                                   {IA_CMD_TEMPERATURE, Use::Reading},
                                                   {IA_CMD_AF_STATISTIC, Use::Reading}};
    for (const auto& stAccessor : aAccessors) {
        // The set still holds the rows' commands, so a command already listed keeps its row's use.
        if (setSeen.insert(stAccessor.first).second)
            vec.push_back({stAccessor.first, cmdText(stAccessor.first), stAccessor.second});
    }
    return vec;
}

}  // namespace tool::checkisp
