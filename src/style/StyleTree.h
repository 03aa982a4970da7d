// The walk over a style element and its descendants shared by the style tree functions.
#pragma once

#include <tinyxml.h>

#include <algorithm>
#include <cstddef>
#include <vector>

#include "style/StyleXml.h"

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

// The value of an element's attribute, as TiXmlElement::Attribute gives it (an element holds an
// attribute once), read through TinyXML's inline accessors: the walks ask every element.
inline const char* attributeOf(const TiXmlElement* p_pElem, const char* p_szName) {
    for (const TiXmlAttribute* pAttr = p_pElem->FirstAttribute(); pAttr != nullptr;
         pAttr = pAttr->Next()) {
        const char* szName = pAttr->Name();
        size_t i = 0;
        while (szName[i] != '\0' && szName[i] == p_szName[i])
            ++i;
        if (szName[i] == p_szName[i])
            return pAttr->Value();
    }
    return nullptr;
}

// The elements of one style document by "id", for the tree functions' work on a whole page in
// one walk. Built from a start element, it lists for each id the elements the walk of the tree
// functions acts on, in document order: every element of that id among the start element and its
// descendants, except one inside another element of the same id (the walk does not enter a
// match). Ids are converted once, as the walk converts them (atoi's reading). The document may
// change below it only by removals, told to it before they are made (forget).
class ElementIndex {
    struct Entry {
        int nId;
        unsigned nOrder;      // in document order
        TiXmlElement* pElem;  // null: not acted on, or forgotten
    };

public:
    explicit ElementIndex(TiXmlElement* p_pStart) {
        // The walk's elements in its order, through TinyXML's own links between nodes (elements
        // are the nodes that have children; the others are passed over).
        m_vecEntries.reserve(kReserved);
        TiXmlNode* pNode = p_pStart;
        while (pNode != nullptr) {
            if (pNode->Type() == TiXmlNode::TINYXML_ELEMENT) {
                TiXmlElement* pElem = static_cast<TiXmlElement*>(pNode);
                if (const char* szId = attributeOf(pElem, "id")) {
                    m_vecEntries.push_back(
                        Entry{toInt(szId), static_cast<unsigned>(m_vecEntries.size()), pElem});
                }
                if (pNode->FirstChild() != nullptr) {
                    pNode = pNode->FirstChild();
                    continue;
                }
            }
            while (pNode != p_pStart && pNode->NextSibling() == nullptr)
                pNode = pNode->Parent();
            pNode = pNode == p_pStart ? nullptr : pNode->NextSibling();
        }
        // By id, each id's elements in document order.
        std::sort(m_vecEntries.begin(), m_vecEntries.end(), [](const Entry& a, const Entry& b) {
            return a.nId != b.nId ? a.nId < b.nId : a.nOrder < b.nOrder;
        });
        // An element inside one of the same id is not acted on. Among the elements of an id it
        // can only lie inside the last one kept before it: those between that one and it in
        // document order would lie inside that one too.
        const Entry* pKept = nullptr;
        for (Entry& stEntry : m_vecEntries) {
            if (pKept != nullptr && pKept->nId == stEntry.nId &&
                isInside(stEntry.pElem, pKept->pElem))
                stEntry.pElem = nullptr;
            else
                pKept = &stEntry;
        }
    }
    ElementIndex(const ElementIndex&) = delete;
    ElementIndex& operator=(const ElementIndex&) = delete;

    // The elements of an id in document order: next() gives them, then null. An element
    // forgotten meanwhile is not given.
    class Matches {
    public:
        TiXmlElement* next() {
            while (m_pAt != m_pEnd && m_pAt->nId == m_nId) {
                TiXmlElement* pElem = (m_pAt++)->pElem;
                if (pElem != nullptr)
                    return pElem;
            }
            return nullptr;
        }

    private:
        friend class ElementIndex;
        Matches(const Entry* p_pAt, const Entry* p_pEnd, int p_nId)
            : m_pAt(p_pAt), m_pEnd(p_pEnd), m_nId(p_nId) {}
        const Entry* m_pAt;
        const Entry* m_pEnd;
        int m_nId;
    };
    Matches matchesOf(int p_nId) const {
        const Entry* pBegin = m_vecEntries.data();
        return Matches(pBegin + firstOf(p_nId), pBegin + m_vecEntries.size(), p_nId);
    }

    // Drops an element about to be removed, and everything below it, from the index.
    void forget(TiXmlElement* p_pElem) {
        for (Walk w(p_pElem); TiXmlElement* pElem = w.current(); w.next(true)) {
            const char* szId = pElem->Attribute("id");
            if (szId == nullptr)
                continue;
            const int nId = toInt(szId);
            for (size_t i = firstOf(nId); i < m_vecEntries.size() && m_vecEntries[i].nId == nId;
                 ++i) {
                if (m_vecEntries[i].pElem == pElem)
                    m_vecEntries[i].pElem = nullptr;
            }
        }
    }

private:
    // Room for the ids of a full style page (one item per key) without growing.
    enum { kReserved = 256 };

    // The position of the first entry of an id, or of the first entry after it.
    size_t firstOf(int p_nId) const {
        return static_cast<size_t>(
            std::lower_bound(m_vecEntries.begin(), m_vecEntries.end(), p_nId,
                             [](const Entry& a, int n) { return a.nId < n; }) -
            m_vecEntries.begin());
    }

    static bool isInside(const TiXmlNode* p_pNode, const TiXmlNode* p_pAncestor) {
        for (const TiXmlNode* p = p_pNode->Parent(); p != nullptr; p = p->Parent()) {
            if (p == p_pAncestor)
                return true;
        }
        return false;
    }

    std::vector<Entry> m_vecEntries;
};

}  // namespace stylexml
