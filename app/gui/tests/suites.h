// The window test suites of one test program, by name. Each suite's file
// registers itself, so a program holds just the suites it is built from
// (the setup and progress windows' program has no main window in it).
#pragma once

#include <QObject>
#include <QStringList>
#include <memory>
#include <string_view>

using SuiteFactory = std::unique_ptr<QObject> (*)();

struct SuiteRegistration {
  SuiteRegistration(const char* name, SuiteFactory make);
};

// The suite of that name, or null when this program has none.
std::unique_ptr<QObject> MakeSuite(std::string_view name);
QStringList SuiteNames();

// Registers the suite class under name, at start-up.
#define PXM_REGISTER_SUITE(name, Class) \
  const SuiteRegistration kSuite##Class(name, [] { return std::unique_ptr<QObject>(std::make_unique<Class>()); })
