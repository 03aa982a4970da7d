// The round trip of a text through the XML guard and TinyXML's printer: whatever safeXmlParse
// accepts prints to a text it accepts again, and that text prints to itself.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

class TiXmlDocument;

// TinyXML's print of the whole document, as getXmlString writes it.
std::string printXml(const TiXmlDocument& p_objDoc);

// Empty when the round trip of p_nLen bytes of p_szText holds at the bound p_nMaxDepth: the guard
// refuses the text, or accepts it and accepts its print, which prints to the same text again.
// Otherwise what went wrong, with the texts involved.
std::string xmlRoundTripFault(const char* p_szText, size_t p_nLen, int p_nMaxDepth);

// Fuzzing entry point (libFuzzer's signature): checks the round trip of the bytes at the guard's
// default bound and at the tightest bound that accepts them, and aborts on a fault.
int xmlRoundTripOracle(const uint8_t* p_pData, size_t p_nSize);
