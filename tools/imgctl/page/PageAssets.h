// The page's style sheet and the live page's script, inlined into the page.
#pragma once

namespace tool {

const char* pageCss();
const char* pageScript();

}  // namespace tool
