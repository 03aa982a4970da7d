// Guarded TinyXML parsing. TinyXML 2.6 recurses once per nesting level without a limit (a deep
// document overflows a small thread stack) and can read past the end of a text that ends in a
// truncated UTF-8 sequence. Every document is parsed through safeXmlParse, which refuses deep
// nesting before parsing and hands TinyXML a copy padded with NUL bytes.
#pragma once

#include <tinyxml.h>

#include <cstddef>

enum { kXmlMaxDepth = 32 };

// The deepest element nesting of an XML text, counted without parsing it (comments,
// declarations, CDATA and quoted attribute values are skipped). Stops counting once the depth
// exceeds p_nLimit and returns that depth.
int xmlNestingDepth(const char* p_szText, size_t p_nLen, int p_nLimit);

// Parses p_nLen bytes of p_szText (need not be NUL-terminated) as UTF-8 into p_objDoc.
// False when nested deeper than p_nMaxDepth or when TinyXML reports an error.
bool safeXmlParse(TiXmlDocument& p_objDoc, const char* p_szText, size_t p_nLen,
                  int p_nMaxDepth = kXmlMaxDepth);
