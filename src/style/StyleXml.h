// Our thin additions over TinyXML 2.6: parsing a document from memory with a guard, and
// printing a whole document into a string. Every style document is parsed through LoadMem.
#pragma once

#include <tinyxml.h>

#include <string>

#include "SafeXml.h"

namespace stylexml {

// Deepest element nesting LoadMem accepts. TinyXML parses, prints, copies and destroys
// recursively, so a deeper document could overflow a small thread stack. Style documents nest
// items inside tabs and items, so they get twice the bound of the flat module configuration
// (kXmlMaxDepth).
enum { kMaxDepth = 64 };

// Converts an attribute text the way atoi does (leading blanks and sign, then digits; nothing
// convertible gives 0), clamped to the int range instead of overflowing.
int toInt(const char* p_szText);

}  // namespace stylexml

// Parses p_szText into p_objDoc (replacing what it held) through safeXmlParse. True when a
// document with an element was parsed. A null text, a document nested deeper than
// stylexml::kMaxDepth (as xmlNestingDepth counts it), one that would not print back to itself
// through getXmlString (see safeXmlParse) or a text that does not parse gives false; after a
// refusal the document is empty, after a parse error it holds what TinyXML kept.
bool LoadMem(TiXmlDocument& p_objDoc, const char* p_szText, TiXmlEncoding p_eEncoding);

// The whole document printed into p_strOut (replaced).
void getXmlString(const TiXmlDocument& p_objDoc, std::string& p_strOut);
