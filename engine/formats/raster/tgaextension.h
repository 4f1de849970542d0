// The Targa 2.0 extension area and footer: the record's Targa text, date,
// key colour, aspect ratio and gamma fields.
#pragma once

#include <cstddef>
#include <cstdint>

class TIOParams;

constexpr size_t kTgaExtensionSize = 495;
constexpr size_t kTgaFooterSize = 26;
extern const char kTgaSignature[18];  // "TRUEVISION-XFILE." and a zero byte

// Fills the record's extension fields from an area; invalid dates and zero
// ratios leave the fields as they were.
void ParseTgaExtension(const uint8_t* area, TIOParams& params);
// Lays out an area from the record (every byte not listed is 0).
void BuildTgaExtension(const TIOParams& params, uint8_t* area);
// A footer naming the extension area's offset from the start of the data.
void BuildTgaFooter(uint32_t extensionOffset, uint8_t* footer);
// The extension area's offset named by a footer, or 0 when the footer does
// not carry the signature.
uint32_t TgaExtensionOffset(const uint8_t* footer);
