// The tokenizer of PNM headers and plain rasters.
#pragma once

#include <string>

class TPxStream;

// Longest token or comment kept; longer ones are read to their end and cut.
constexpr size_t kPnmMaxTokenLength = 4096;

// The next token: "#" and the trimmed comment text up to the line end, or a
// run of letters and digits (the byte that ends it is consumed); bytes in
// between are skipped. Empty at the end of the stream.
std::string NextPnmToken(TPxStream& stream);

// The token as a non-negative integer; -1 when it is not a number or does
// not fit in 31 bits.
int PnmNumber(const std::string& token);

inline bool IsPnmComment(const std::string& token) { return !token.empty() && token[0] == '#'; }
