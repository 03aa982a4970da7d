// The table of fuzz targets.
#include "FuzzTargets.h"

#include "TextParsersFuzz.h"

// Forwards to the function of TextParsersFuzz.h, giving the table an entry with the FuzzEntry
// signature.
int fuzzTextParsersEntry(const uint8_t* p_pData, size_t p_nSize) {
    return fuzzTextParsers(p_pData, p_nSize);
}

const FuzzTarget kFuzzTargets[] = {
    {"xml_loader", fuzzXmlLoader},          {"style_merge", fuzzStyleMerge},
    {"style_prune", fuzzStylePrune},        {"scheme_files", fuzzSchemeFiles},
    {"control_file", fuzzControlFile},      {"module_config", fuzzModuleConfig},
    {"machine_info", fuzzMachineInfo},      {"sensor_model", fuzzSensorModel},
    {"text_parsers", fuzzTextParsersEntry}, {"sync_fov", fuzzSyncFov},
#if IMGCTL_FUZZ_SERVE
    {"serve_request", fuzzServeRequest},
#endif
#if IMGCTL_FUZZ_JOURNAL
    {"isp_journal", fuzzIspJournal},
#endif
};
// Computed here because the header declares the array without a bound; it follows the entries that
// the two preprocessor switches add or drop.
const size_t kFuzzTargetCount = sizeof(kFuzzTargets) / sizeof(kFuzzTargets[0]);
