// Loads a shared library of the program for the length of one use, always
// from a folder the caller names (the program's own) and by full path, never
// through the system's library search: a library of the same name planted on
// the search path is never picked up.
#pragma once

#include <filesystem>
#include <stdexcept>
#include <string>
#include <string_view>

// A library or one of its functions could not be bound. what() is the text
// for the user; Detail() is the loader's own explanation.
class ModuleError : public std::runtime_error {
 public:
  ModuleError(const std::string& message, std::string detail)
      : std::runtime_error(message), detail_(std::move(detail)) {}
  const std::string& Detail() const { return detail_; }

 private:
  std::string detail_;
};

inline constexpr const char* kModuleLoadFailMessage = "Module load fail, please reinstall application";
inline constexpr const char* kSymbolFailPrefix = "[GetProcAddress Fail] GetLastError reports: ";

// The platform's file name of a library called name ("main" -> "libmain.so").
std::string ModuleFileName(std::string_view name);

class ModuleLibrary {
 public:
  // Loads folder/ModuleFileName(name) with every symbol bound at once.
  // Throws ModuleError with kModuleLoadFailMessage when there is no such
  // file or it cannot be loaded.
  ModuleLibrary(const std::filesystem::path& folder, std::string_view name);
  // Unloads the library.
  ~ModuleLibrary();
  ModuleLibrary(const ModuleLibrary&) = delete;
  ModuleLibrary& operator=(const ModuleLibrary&) = delete;

  const std::filesystem::path& Path() const { return path_; }

  // The address of an exported function. Throws ModuleError with
  // kSymbolFailPrefix, the error code (0: this platform has none) and the
  // loader's text in parentheses when the library has no such export.
  void* Symbol(const char* exportName) const;
  template <class Fn>
  Fn Function(const char* exportName) const {
    return reinterpret_cast<Fn>(Symbol(exportName));
  }

 private:
  std::filesystem::path path_;
  void* handle_ = nullptr;
};
