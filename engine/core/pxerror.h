// The engine's exception for the few failures that are raised rather than
// reported through the abort flag.
#pragma once

#include <stdexcept>
#include <string>

class EPxError : public std::runtime_error {
 public:
  explicit EPxError(const std::string& message) : std::runtime_error(message) {}
};
