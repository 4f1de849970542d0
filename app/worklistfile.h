// Worklist files (.wkl): one path per line, every line ended by CR LF, no
// header. Paths are stored as the bytes of their names.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

// Splits at CR LF, a lone CR or a lone LF; an empty line in the middle is an
// empty entry, the ending of the last line makes no entry of its own.
std::vector<std::string> ParseWorklist(std::string_view text);
std::string FormatWorklist(const std::vector<std::string>& entries);

// Throw std::runtime_error with the reason when the file cannot be read or
// written. Entries are not checked.
std::vector<std::string> ReadWorklistFile(const std::filesystem::path& path);
void WriteWorklistFile(const std::filesystem::path& path, const std::vector<std::string>& entries);
