// The tags exiftool reports for a file ("exiftool -j -G1 -a -n"), as a map
// from "Group:Tag" to the value's text; repeated tags get "#2", "#3"... .
#pragma once

#include <cctype>
#include <cstdio>
#include <filesystem>
#include <map>
#include <string>

using TExifToolTags = std::map<std::string, std::string>;

inline bool HaveExifTool() { return std::system("exiftool -ver >/dev/null 2>&1") == 0; }

namespace exiftool_detail {

// Reads one JSON value of exiftool's flat output (string, number, array of
// those) starting at i, as text; arrays become their items joined by "|".
inline std::string Value(const std::string& s, size_t& i) {
  while (i < s.size() && std::isspace(static_cast<unsigned char>(s[i]))) ++i;
  std::string v;
  if (i < s.size() && s[i] == '"') {
    for (++i; i < s.size() && s[i] != '"'; ++i) {
      if (s[i] == '\\' && i + 1 < s.size()) ++i;
      v += s[i];
    }
    ++i;
  } else if (i < s.size() && s[i] == '[') {
    ++i;
    while (i < s.size() && s[i] != ']') {
      if (s[i] == ',' || std::isspace(static_cast<unsigned char>(s[i]))) {
        ++i;
        continue;
      }
      if (!v.empty()) v += "|";
      v += Value(s, i);
    }
    ++i;
  } else {
    while (i < s.size() && s[i] != ',' && s[i] != '}' && s[i] != ']' && s[i] != '\n') v += s[i++];
  }
  return v;
}

}  // namespace exiftool_detail

inline TExifToolTags ReadExifToolTags(const std::filesystem::path& file) {
  TExifToolTags tags;
  const std::string cmd = "exiftool -j -G1 -a -n '" + file.string() + "' 2>/dev/null";
  std::string out;
  if (FILE* p = ::popen(cmd.c_str(), "r")) {
    char buf[4096];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
    ::pclose(p);
  }
  size_t i = out.find('{');
  if (i == std::string::npos) return tags;
  ++i;
  while (i < out.size()) {
    const size_t q = out.find('"', i);
    if (q == std::string::npos) break;
    size_t at = q;
    const std::string key = exiftool_detail::Value(out, at);
    at = out.find(':', at);
    if (at == std::string::npos) break;
    ++at;
    const std::string value = exiftool_detail::Value(out, at);
    std::string name = key;
    for (int k = 2; tags.count(name); ++k) name = key + "#" + std::to_string(k);
    tags[name] = value;
    i = at;
  }
  return tags;
}
