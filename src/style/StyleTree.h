// The walk over a style element and its descendants shared by the style tree functions.
#pragma once

#include <tinyxml.h>

namespace stylexml {

// Visits an element and its descendants (not its following siblings) in document order, without
// recursion: an element before its children, children in order. The loop body stays in the
// caller, so that its reports name the caller:
//   for (stylexml::Walk w(pStart); TiXmlElement* pElem = w.current();) {
//       ...
//       w.next(bDescend);
//   }
// The current element's children may be changed before next(false) is called.
class Walk {
public:
    explicit Walk(TiXmlElement* p_pStart) : m_pStart(p_pStart), m_pCur(p_pStart) {}

    TiXmlElement* current() const { return m_pCur; }

    // Moves to the next element: into the current one's children when p_bDescend, else past
    // them. current() is null once the walk is done.
    void next(bool p_bDescend) {
        if (!m_pCur)
            return;
        if (p_bDescend) {
            if (TiXmlElement* pChild = m_pCur->FirstChildElement()) {
                m_pCur = pChild;
                return;
            }
        }
        // The nearest following sibling of the element or of one of its ancestors below the
        // start.
        while (m_pCur != m_pStart && !m_pCur->NextSiblingElement()) {
            TiXmlNode* pParent = m_pCur->Parent();
            m_pCur = pParent ? pParent->ToElement() : nullptr;
            if (!m_pCur)
                return;
        }
        m_pCur = (m_pCur == m_pStart) ? nullptr : m_pCur->NextSiblingElement();
    }

private:
    TiXmlElement* m_pStart;
    TiXmlElement* m_pCur;
};

}  // namespace stylexml
