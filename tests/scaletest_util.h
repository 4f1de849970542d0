// Fixtures of the split and resumed runs: small BMP sources, the files of a
// folder with their bytes, and JSON Lines files read back.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "scratchdir.h"

// A 24-bit BMP of w x h pixels whose content depends on seed.
inline std::string SmallBmp(uint32_t w, uint32_t h, uint32_t seed) {
  const uint32_t rowBytes = (w * 3 + 3) / 4 * 4;
  const uint32_t pixels = rowBytes * h;
  std::string bmp;
  auto put = [&](uint32_t v, int bytes) {
    for (int i = 0; i < bytes; ++i) bmp += static_cast<char>((v >> (8 * i)) & 0xFF);
  };
  bmp += "BM";
  put(54 + pixels, 4), put(0, 4), put(54, 4);
  put(40, 4), put(w, 4), put(h, 4), put(1, 2), put(24, 2);
  put(0, 4), put(pixels, 4), put(2835, 4), put(2835, 4), put(0, 4), put(0, 4);
  for (uint32_t i = 0; i < pixels; ++i) bmp += static_cast<char>((i * 7 + seed * 31) % 251);
  return bmp;
}

// Every file of a folder (hidden ones too) with its content.
inline std::map<std::string, std::string> FolderContent(const std::filesystem::path& folder) {
  std::map<std::string, std::string> files;
  if (!std::filesystem::exists(folder)) return files;
  for (const auto& e : std::filesystem::directory_iterator(folder))
    files[e.path().filename().string()] = ReadText(e.path());
  return files;
}

// The objects of a JSON Lines file; a line that is no JSON becomes a null.
inline std::vector<nlohmann::json> JsonLines(const std::filesystem::path& file) {
  std::vector<nlohmann::json> lines;
  const std::string text = ReadText(file);
  size_t begin = 0;
  for (size_t end = text.find('\n'); end != std::string::npos; begin = end + 1, end = text.find('\n', begin)) {
    const std::string line = text.substr(begin, end - begin);
    if (line.empty()) continue;
    lines.push_back(nlohmann::json::parse(line, nullptr, false));
    if (lines.back().is_discarded()) lines.back() = nullptr;
  }
  if (begin < text.size()) lines.push_back(nullptr);  // an unfinished last line
  return lines;
}
