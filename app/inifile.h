// A small INI reader and writer for settings.ini. Section and key names are
// matched without regard to case; values are plain text. Writing one key
// leaves every other line of the file (other keys, comments, blank lines)
// exactly as it was.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// Section and key names compare equal without regard to ASCII case.
bool SameIniName(std::string_view a, std::string_view b);

// The text of an INI file held in memory, line by line.
class IniDocument {
 public:
  IniDocument() = default;
  explicit IniDocument(std::string_view text) { Parse(text); }

  // Replaces the contents with the given text; lines may end in CR LF or LF.
  void Parse(std::string_view text);
  // The text to store: every line as it was read, or as a write left it.
  std::string Text() const;

  // The value of the first matching key of the first matching section,
  // with surrounding blanks removed; nothing when absent.
  std::optional<std::string> Find(std::string_view section, std::string_view key) const;
  bool ValueExists(std::string_view section, std::string_view key) const {
    return Find(section, key).has_value();
  }
  std::string ReadString(std::string_view section, std::string_view key, std::string_view fallback) const;
  // A key whose text is not a whole decimal number in the 32-bit range
  // answers the fallback.
  int32_t ReadInteger(std::string_view section, std::string_view key, int32_t fallback) const;

  // Sets a key: an existing key line is rewritten in place, a new key goes
  // after the last line of its section, a new section at the end.
  void WriteString(std::string_view section, std::string_view key, std::string_view value);
  void WriteInteger(std::string_view section, std::string_view key, int32_t value);
  // Removes the first matching key line, if any.
  void DeleteKey(std::string_view section, std::string_view key);

 private:
  struct Line {
    std::string text;      // the line as stored, without its ending
    std::string section;   // for a section header: its name
    std::string key;       // for a key line: its name
    bool isSection = false;
    bool isKey = false;
  };
  static Line Classify(std::string text);
  // Index of the first header of the section, or npos.
  size_t FindSection(std::string_view section) const;
  // Index of the key line inside the section starting at header, or npos.
  size_t FindKey(size_t header, std::string_view key) const;
  // One past the last line belonging to the section starting at header.
  size_t SectionEnd(size_t header) const;

  std::vector<Line> lines_;
  bool crlf_ = false;           // the file used CR LF endings
  bool trailingNewline_ = true; // the last line had an ending
};

// An INI file on disk. Reads answer from the text loaded at construction
// (or at the latest write); every write reloads the file, changes the one
// key and stores the file again, so keys written by others in between
// survive. The file and its folder are created on the first write.
class IniFile {
 public:
  explicit IniFile(std::filesystem::path path);

  const std::filesystem::path& Path() const { return path_; }
  const IniDocument& Document() const { return doc_; }

  bool ValueExists(std::string_view section, std::string_view key) const { return doc_.ValueExists(section, key); }
  std::string ReadString(std::string_view section, std::string_view key, std::string_view fallback) const {
    return doc_.ReadString(section, key, fallback);
  }
  int32_t ReadInteger(std::string_view section, std::string_view key, int32_t fallback) const {
    return doc_.ReadInteger(section, key, fallback);
  }

  // Each answers false when the file could not be stored; like the
  // platform's profile functions the callers may ignore that.
  bool WriteString(std::string_view section, std::string_view key, std::string_view value);
  bool WriteInteger(std::string_view section, std::string_view key, int32_t value);
  bool DeleteKey(std::string_view section, std::string_view key);

 private:
  void Reload();
  bool Store();

  std::filesystem::path path_;
  IniDocument doc_;
};
