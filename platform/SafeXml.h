// Guarded TinyXML parsing. TinyXML 2.6 recurses once per nesting level without a limit (a deep
// document overflows a small thread stack) and can read past the end of a text that ends in a
// truncated UTF-8 sequence. Every document is parsed through safeXmlParse, which refuses deep
// nesting before parsing, hands TinyXML a copy padded with NUL bytes, and refuses a document that
// TinyXML's printer would not write so that it parses back the same: whatever it accepts, it
// accepts again once printed.
#pragma once

#include <tinyxml.h>

#include <cstddef>

// Deepest nesting safeXmlParse accepts unless told otherwise, the bound of the module
// configuration: a flat file of hardware entries holding module entries, three levels deep. The
// style documents nest items inside tabs and items and have a bound of their own (64, in
// StyleXml.h).
enum { kXmlMaxDepth = 32 };
// NUL bytes after the copy TinyXML parses: it skips the length a UTF-8 lead byte announces (at
// most 4), also over the terminator.
enum { kXmlPadding = 8 };

// The deepest element nesting TinyXML would reach parsing p_nLen bytes of p_szText (an element
// counts at its own level, also when it closes itself), found by scanning the markup the way
// TinyXML reads it: comments, CDATA, declarations and other "<!..." / "<?..." / "<1..." nodes are
// skipped as TinyXML skips them, and quoted attribute values may hold markup. A text TinyXML could
// read differently from this scan (a multi-byte UTF-8 lead byte taking an ASCII byte or the end
// along in text or a quoted value, an "&#" there that is no plain character reference, a blank
// TinyXML only skips in UTF-8 inside a declaration) counts as deeper than p_nLimit. Stops counting
// once the depth exceeds p_nLimit and returns that depth.
int xmlNestingDepth(const char* p_szText, size_t p_nLen, int p_nLimit);

// Parses p_nLen bytes of p_szText (need not be NUL-terminated) into p_objDoc (replacing what it
// held). False when nested deeper than p_nMaxDepth (p_objDoc is then left as it was), when
// TinyXML reports an error (p_objDoc holds what TinyXML kept), or when the document would not
// print back to itself (p_objDoc is then empty): an attribute or declaration value holding a
// UTF-8 lead byte without its continuation bytes (a bare value with a Latin-1 byte), a
// declaration value holding '"' or '&' (printed unescaped), or a text that a reference (&#32;,
// &#xFEFF;) or a dropped bare '&' left with a space at either end, two spaces in a row or a
// byte-order mark at its start (a parse of the print condenses or skips them).
bool safeXmlParse(TiXmlDocument& p_objDoc, const char* p_szText, size_t p_nLen,
                  int p_nMaxDepth = kXmlMaxDepth, TiXmlEncoding p_eEncoding = TIXML_ENCODING_UTF8);
