// The fuzz entry point of the text parsers: the pair text (keyval_str2st, keyval_str2stCap,
// keyval_st2str) and the id list (ISensorController::parseSensorParameter).
//
// fuzzTextParsers is libFuzzer-ready: a fuzz target is
//   extern "C" int LLVMFuzzerTestOneInput(const uint8_t* d, size_t n) {
//       return fuzzTextParsers(d, n);
//   }
// built with -fsanitize=fuzzer,address. The bytes are taken as one text. Every parser runs on it
// and its results are checked; a failed check prints the reason on standard error and aborts.
// The bounded form's reports go to standard output (libFuzzer's -close_fd_mask=1 hides them).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// Runs the checks on one input; false with the reason in p_strWhy when one fails.
bool checkTextParsers(const uint8_t* p_pData, size_t p_nSize, std::string& p_strWhy);

// The fuzz entry: checkTextParsers, aborting on a failed check. Returns 0.
int fuzzTextParsers(const uint8_t* p_pData, size_t p_nSize);
