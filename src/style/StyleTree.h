// The walk over a style element and its descendants shared by the style tree functions.
#pragma once

#include <tinyxml.h>

namespace stylexml {

// Visits p_pStart and its descendants (not its following siblings) in document order without
// recursion. p_fnVisit(element) returns: 0 to descend into the element, 1 to skip its
// descendants, -1 to end the walk. Returns false when the walk was ended by p_fnVisit.
template <typename Visit>
bool walk(TiXmlElement* p_pStart, Visit&& p_fnVisit) {
    TiXmlElement* pCur = p_pStart;
    while (pCur) {
        const int nAction = p_fnVisit(pCur);
        if (nAction < 0)
            return false;
        if (nAction == 0) {
            if (TiXmlElement* pChild = pCur->FirstChildElement()) {
                pCur = pChild;
                continue;
            }
        }
        // Next in document order: the nearest following sibling of the element or of one of its
        // ancestors below the start.
        while (pCur != p_pStart && !pCur->NextSiblingElement()) {
            TiXmlNode* pParent = pCur->Parent();
            pCur = pParent ? pParent->ToElement() : nullptr;
            if (!pCur)
                return true;
        }
        if (pCur == p_pStart)
            return true;
        pCur = pCur->NextSiblingElement();
    }
    return true;
}

}  // namespace stylexml
