// The page's style sheet and script as the tool embeds them (cmake/EmbedFile.cmake) are the files
// tools/imgctl/page/page.css and page.js, byte for byte.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <string_view>

#include "page/PageAssets.h"

namespace {

std::string readWhole(const std::string& p_strPath) {
    std::ifstream objIn(p_strPath, std::ios::binary);
    EXPECT_TRUE(objIn.good()) << p_strPath;
    std::ostringstream objText;
    objText << objIn.rdbuf();
    return objText.str();
}

TEST(PageAssetsTest, AreTheFilesByteForByte) {
    const struct {
        const char* file;
        std::string_view (*embedded)();
    } aAssets[] = {{"page.css", tool::pageCss}, {"page.js", tool::pageScript}};
    for (const auto& stAsset : aAssets) {
        SCOPED_TRACE(stAsset.file);
        const std::string strFile = readWhole(std::string(IMGCTL_TEST_PAGE_DIR "/") + stAsset.file);
        EXPECT_FALSE(strFile.empty());
        EXPECT_EQ(strFile, std::string(stAsset.embedded()));
    }
}

}  // namespace
