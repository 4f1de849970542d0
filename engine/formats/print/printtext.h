// Small text helpers shared by the PostScript and PDF writers.
#pragma once

#include <string>

// A number of points as PostScript and PDF write it: at most 4 decimals,
// no exponent, no trailing zeros.
std::string PointsText(double value);

// A document title as a PDF text string: a literal (...) with \ ( )
// escaped when it is printable ASCII, else UTF-16BE hex with its byte
// order mark (the title is taken as UTF-8).
std::string PdfTextString(const std::string& utf8);

// A title for a DSC comment line: printable ASCII only, others as '?'.
std::string DscText(const std::string& utf8);
