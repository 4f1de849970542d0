/*
 * Keeps suite factories by name, filled by static registrations at start-up and read when a suite
 * is built or listed.
 */
#include "suites.h"

#include <map>
#include <string>

namespace {

std::map<std::string, SuiteFactory, std::less<>>& Registry() {
  // Built on first use, because registrations in other files may run before this file's own
  // statics.
  static std::map<std::string, SuiteFactory, std::less<>> suites;
  return suites;
}

}  // namespace

SuiteRegistration::SuiteRegistration(const char* name, SuiteFactory make) { Registry()[name] = make; }

std::unique_ptr<QObject> MakeSuite(std::string_view name) {
  const auto it = Registry().find(name);
  return it == Registry().end() ? nullptr : it->second();
}

QStringList SuiteNames() {
  QStringList names;
  for (const auto& [name, make] : Registry()) names << QString::fromStdString(name);
  return names;
}
