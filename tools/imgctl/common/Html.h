// Escaping for the HTML and SVG the tool writes.
#pragma once

#include <string>

namespace tool {

// The text with &, <, >, " and ' escaped, for HTML and XML text and attribute values.
std::string html(const std::string& p_str);

}  // namespace tool
