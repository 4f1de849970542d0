// Character codes of metafile text and face names to Unicode code points.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// Single-byte text in the Windows ANSI code page (1252); the symbol
// character set is kept byte for byte.
std::vector<uint32_t> AnsiToCodepoints(const uint8_t* text, size_t length, uint8_t charset);
// UTF-16LE text, surrogate pairs joined.
std::vector<uint32_t> Utf16ToCodepoints(const uint8_t* text, size_t units);
// A NUL-terminated face name of at most maxBytes bytes, as UTF-8.
std::string AnsiFaceName(const uint8_t* name, size_t maxBytes);
std::string Utf16FaceName(const uint8_t* name, size_t maxUnits);
// One code point appended as UTF-8 (surrogates and values past Unicode as
// the replacement character).
void AppendUtf8(std::string& out, uint32_t c);
