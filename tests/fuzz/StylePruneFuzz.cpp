// The pruning of a fuzzed style by the ranges of a fuzzed sensor model, and the factory set
// derived from it: never more records than the room given, and a style LoadMem accepts is pruned
// to a text LoadMem accepts again.
#include <string>
#include <vector>

#include "FuzzSupport.h"
#include "FuzzTargets.h"
#include "ISensorController.h"
#include "IspSim.h"
#include "style/StyleXml.h"

int fuzzStylePrune(const uint8_t* p_pData, size_t p_nSize) {
    const std::vector<std::string> vecParts = fuzzsupport::split(p_pData, p_nSize, 2);
    ispsim::reset();
    ispsim::SensorModel stModel;
    if (ispsim::parseModel(vecParts[0], stModel, nullptr))
        ispsim::setModel(stModel);
    const bool bShowWdr = !vecParts[0].empty() && (vecParts[0][0] & 1);
    setshowBeawayFalg(!vecParts[0].empty() && (vecParts[0][0] & 2));

    std::string strPruned;
    getDnaStyle(1, vecParts[1].c_str(), strPruned, bShowWdr);
    const u32 kRoom = 160;
    std::vector<KeyVal> vecFactory(kRoom + 1, KeyVal{0xFFFFFFFFu, 0xFFFFFFFFu});
    u32 nCount = 0;
    getFctDataCap(1, vecParts[1].c_str(), vecFactory.data(), &nCount, bShowWdr, kRoom);
    if (nCount > kRoom || vecFactory[kRoom].key != 0xFFFFFFFFu)
        fuzzFail("style_prune", "more factory records than the room given");

    TiXmlDocument objStyle;
    if (!LoadMem(objStyle, vecParts[1].c_str(), TIXML_ENCODING_UTF8))
        return 0;
    TiXmlDocument objPruned;
    if (!LoadMem(objPruned, strPruned.c_str(), TIXML_ENCODING_UTF8))
        fuzzFail("style_prune", "the pruned form of an accepted style is refused");
    return 0;
}
