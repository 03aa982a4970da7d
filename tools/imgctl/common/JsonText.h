// The JSON the tool writes for scripts: documents built with nlohmann/json, all written the same
// way.
#pragma once

#include <cstdio>
#include <nlohmann/json.hpp>
#include <string>

#include "Console.h"

namespace tool {

// Objects keep their fields in the order they were set (name before key before value), as a
// person reading the output expects.
using Json = nlohmann::ordered_json;

// A name that may be missing: its string, or null.
inline Json jsonNameOrNull(const char* p_szName) {
    return p_szName ? Json(p_szName) : Json(nullptr);
}

// The document as text, indented, ASCII only: other characters as \uXXXX escapes, and a byte that
// is not valid UTF-8 (a path or a name may hold any bytes) as U+FFFD rather than an exception, so
// that the output is always one valid document.
inline std::string jsonText(const Json& p_objDoc) {
    return p_objDoc.dump(2, ' ', true, Json::error_handler_t::replace);
}

// The same on one line, for answers a program reads (the server's).
inline std::string jsonLine(const Json& p_objDoc) {
    return p_objDoc.dump(-1, ' ', true, Json::error_handler_t::replace);
}

// Prints the document and a newline on standard output.
inline void printJson(const Json& p_objDoc) {
    std::fprintf(out(), "%s\n", jsonText(p_objDoc).c_str());
}

}  // namespace tool
