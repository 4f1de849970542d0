/*
 * Turns a list of paths into CR LF text and back, and moves that text to and from disk. Reading
 * loads the whole file in binary mode, so line endings reach ParseWorklist unchanged. Writing
 * formats all entries before WriteFileReplacing is called.
 */
#include "app/worklistfile.h"

#include <cerrno>
#include <cstring>
#include <fstream>
#include <iterator>
#include <stdexcept>

#include "app/tempfile.h"

std::vector<std::string> ParseWorklist(std::string_view text) {
  std::vector<std::string> entries;
  size_t start = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '\r' && text[i] != '\n') continue;
    entries.emplace_back(text.substr(start, i - start));
    // Takes CR LF as one ending: "a\r\n\r\nb" gives "a", "" and "b". Without the skip each LF
    // would add another empty entry.
    if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
    start = i + 1;
  }
  if (start < text.size()) entries.emplace_back(text.substr(start));
  return entries;
}

std::string FormatWorklist(const std::vector<std::string>& entries) {
  std::string text;
  for (const std::string& e : entries) text += e + "\r\n";
  return text;
}

std::vector<std::string> ReadWorklistFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot open " + path.string() + ": " + std::strerror(errno));
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) throw std::runtime_error("cannot read " + path.string());
  return ParseWorklist(text);
}

void WriteWorklistFile(const std::filesystem::path& path, const std::vector<std::string>& entries) {
  if (!WriteFileReplacing(path, FormatWorklist(entries))) throw std::runtime_error("cannot write " + path.string());
}
