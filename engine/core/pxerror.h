// The engine's exception for the few failures that are raised rather than
// reported through the abort flag.
#pragma once

#include <stdexcept>
#include <string>

class EPxError : public std::runtime_error {
 public:
  explicit EPxError(const std::string& message) : std::runtime_error(message) {}
};

// A file that cannot be opened or created; the message names the file and
// gives the operating system's reason.
class EPxFileError : public EPxError {
 public:
  explicit EPxFileError(const std::string& message) : EPxError(message) {}
};
