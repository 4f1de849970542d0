/*
 * Holds an INI text as classified lines and edits single lines in place. Parse splits the text and
 * Classify marks each line as header, key or neither; FindSection and FindKey search those marks,
 * and reading and writing both build on them. IniFile joins one such document to a path: its reads
 * use the loaded text, while its writes run Reload, the change and Store in that order.
 */
#include "app/inifile.h"

#include <algorithm>
#include <charconv>
#include <fstream>
#include <iterator>

#include "app/tempfile.h"

namespace {

constexpr size_t npos = static_cast<size_t>(-1);

std::string_view Trim(std::string_view s) {
  const char* blanks = " \t";
  size_t b = s.find_first_not_of(blanks);
  if (b == std::string_view::npos) return {};
  size_t e = s.find_last_not_of(blanks);
  return s.substr(b, e - b + 1);
}

}  // namespace

bool SameIniName(std::string_view a, std::string_view b) {
  auto lower = [](char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; };
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [&](char x, char y) { return lower(x) == lower(y); });
}

// Blank lines, comments, a '[' without a ']' and lines with no name before '=' get neither mark;
// they are kept as text, but no search finds them.
IniDocument::Line IniDocument::Classify(std::string text) {
  Line line;
  std::string_view t = Trim(text);
  if (!t.empty() && t.front() == '[') {
    size_t close = t.find(']');
    if (close != std::string_view::npos) {
      line.isSection = true;
      line.section = std::string(Trim(t.substr(1, close - 1)));
    }
  } else if (!t.empty() && t.front() != ';' && t.front() != '#') {
    size_t eq = t.find('=');
    if (eq != std::string_view::npos && eq > 0) {
      line.isKey = true;
      line.key = std::string(Trim(t.substr(0, eq)));
    }
  }
  // Moved only now, because t is a view into text and the names above are cut from it.
  line.text = std::move(text);
  return line;
}

void IniDocument::Parse(std::string_view text) {
  lines_.clear();
  crlf_ = text.find("\r\n") != std::string_view::npos;
  trailingNewline_ = true;
  size_t pos = 0;
  while (pos < text.size()) {
    size_t nl = text.find('\n', pos);
    std::string_view raw = text.substr(pos, nl == std::string_view::npos ? std::string_view::npos : nl - pos);
    if (!raw.empty() && raw.back() == '\r') raw.remove_suffix(1);
    lines_.push_back(Classify(std::string(raw)));
    if (nl == std::string_view::npos) {
      // "a\nb" and "a\nb\n" both give two lines; this flag lets Text tell them apart and leave out
      // the last ending.
      trailingNewline_ = false;
      break;
    }
    pos = nl + 1;
  }
}

std::string IniDocument::Text() const {
  const char* ending = crlf_ ? "\r\n" : "\n";
  std::string out;
  for (size_t i = 0; i < lines_.size(); ++i) {
    out += lines_[i].text;
    if (i + 1 < lines_.size() || trailingNewline_) out += ending;
  }
  return out;
}

size_t IniDocument::FindSection(std::string_view section) const {
  for (size_t i = 0; i < lines_.size(); ++i)
    if (lines_[i].isSection && SameIniName(lines_[i].section, section)) return i;
  return npos;
}

size_t IniDocument::SectionEnd(size_t header) const {
  size_t i = header + 1;
  while (i < lines_.size() && !lines_[i].isSection) ++i;
  return i;
}

size_t IniDocument::FindKey(size_t header, std::string_view key) const {
  for (size_t i = header + 1; i < SectionEnd(header); ++i)
    if (lines_[i].isKey && SameIniName(lines_[i].key, key)) return i;
  return npos;
}

std::optional<std::string> IniDocument::Find(std::string_view section, std::string_view key) const {
  size_t header = FindSection(section);
  // Needed before FindKey: npos + 1 wraps to 0, so the search would run over the lines ahead of
  // the first header.
  if (header == npos) return std::nullopt;
  size_t at = FindKey(header, key);
  if (at == npos) return std::nullopt;
  std::string_view text = lines_[at].text;
  // Cut at the first '=', as in Classify, so "a=b=c" has the value "b=c".
  return std::string(Trim(text.substr(text.find('=') + 1)));
}

std::string IniDocument::ReadString(std::string_view section, std::string_view key, std::string_view fallback) const {
  auto value = Find(section, key);
  return value ? *value : std::string(fallback);
}

int32_t IniDocument::ReadInteger(std::string_view section, std::string_view key, int32_t fallback) const {
  auto value = Find(section, key);
  // An empty value, as in "key=", must leave here because *first is read below.
  if (!value || value->empty()) return fallback;
  const char* first = value->data();
  const char* last = first + value->size();
  if (*first == '+') ++first;  // from_chars takes a minus sign only
  int32_t result = 0;
  auto [end, ec] = std::from_chars(first, last, result);
  // from_chars stops at the first character it cannot use: "12x" leaves end before the x, and
  // 3000000000 sets an out-of-range error. Both give the fallback.
  if (ec != std::errc() || end != last) return fallback;
  return result;
}

void IniDocument::WriteString(std::string_view section, std::string_view key, std::string_view value) {
  std::string text = std::string(key) + "=" + std::string(value);
  size_t header = FindSection(section);
  if (header == npos) {
    lines_.push_back(Classify("[" + std::string(section) + "]"));
    lines_.push_back(Classify(std::move(text)));
    return;
  }
  size_t at = FindKey(header, key);
  if (at != npos) {
    // Keep the name as the file spelt it.
    lines_[at] = Classify(lines_[at].key + "=" + std::string(value));
    return;
  }
  // After the section's last non-blank line, so a blank separator line stays
  // in front of the next section.
  size_t insert = SectionEnd(header);
  while (insert > header + 1 && Trim(lines_[insert - 1].text).empty()) --insert;
  // With the lines "[a]", "x=1", a blank and "[b]", SectionEnd gives 3 and the loop steps back to
  // 2, between x=1 and the blank. It stops at header + 1, so the key stays below its header.
  lines_.insert(lines_.begin() + static_cast<std::ptrdiff_t>(insert), Classify(std::move(text)));
}

void IniDocument::WriteInteger(std::string_view section, std::string_view key, int32_t value) {
  WriteString(section, key, std::to_string(value));
}

void IniDocument::DeleteKey(std::string_view section, std::string_view key) {
  size_t header = FindSection(section);
  if (header == npos) return;
  size_t at = FindKey(header, key);
  if (at != npos) lines_.erase(lines_.begin() + static_cast<std::ptrdiff_t>(at));
}

IniFile::IniFile(std::filesystem::path path) : path_(std::move(path)) { Reload(); }

// A missing file gives an empty document, so a first write starts from nothing. Binary mode keeps
// CR LF intact for Parse to notice.
void IniFile::Reload() {
  std::ifstream in(path_, std::ios::binary);
  std::string text;
  if (in) text.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  doc_.Parse(text);
}

bool IniFile::Store() { return WriteFileReplacing(path_, doc_.Text()); }

bool IniFile::WriteString(std::string_view section, std::string_view key, std::string_view value) {
  Reload();
  doc_.WriteString(section, key, value);
  return Store();
}

bool IniFile::WriteInteger(std::string_view section, std::string_view key, int32_t value) {
  return WriteString(section, key, std::to_string(value));
}

// Stores even when there was no such key, so the answer tells about the write, not about whether a
// line was removed.
bool IniFile::DeleteKey(std::string_view section, std::string_view key) {
  Reload();
  doc_.DeleteKey(section, key);
  return Store();
}
