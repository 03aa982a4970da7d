// The page's style sheet and the live page's script, inlined into the page: page.css and page.js
// beside this header, embedded at build time byte for byte (cmake/EmbedFile.cmake).
//
// The style sheet: system font, a card per panel, text contrast of at least 4.5:1, a visible
// focus outline; laid out for a desktop browser (1280 wide) and narrower windows.
// The script (live page only): the controls talk to the server's API and nothing else. It
// builds the DOM with textContent only: nothing the server answers is read as markup.
#pragma once

#include <string_view>

namespace tool {

std::string_view pageCss();
std::string_view pageScript();

}  // namespace tool
