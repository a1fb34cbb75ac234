#pragma once
// Bytes carried in text: RFC 4648 Base64 with the standard alphabet.
#include <string>

// "=" fills the last group of four; no line breaks. An empty input gives an
// empty text.
std::string Base64Encode(const void* data, unsigned int length);

// Decodes up to the end of the text, the first "=", or the first character
// outside the alphabet (so a line break or blank ends the decoding and the
// rest is ignored). Bad input is never reported: the result holds what was
// decoded up to the stop, and a lone trailing character gives nothing.
std::string Base64Decode(const std::string& text);
