// Runs the options library's suites (all, or the one named first) in a
// staged copy of this program (stagedcopy.h). The build folder, which holds
// the real library, goes on the library search path of the copy, so the
// loader tests can tell that a library found by searching is never used.
#include <QApplication>
#include <QTest>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "stagedcopy.h"
#include "suites.h"

int main(int argc, char** argv) {
  if (int status = RunAsStagedCopy(argc, argv, "optionsdlg"); status >= 0) return status;

  QApplication app(argc, argv);
  std::map<std::string, std::unique_ptr<QObject>> suites;
  suites["FormatDialogs"] = MakeFormatDialogsTest();
  suites["GeneralDialogs"] = MakeGeneralDialogsTest();
  suites["Loader"] = MakeLoaderTest();

  // The first argument may name one suite; the rest go to Qt Test.
  std::vector<char*> rest{argv[0]};
  std::vector<QObject*> chosen;
  int next = 1;
  if (argc > 1 && suites.count(argv[1])) {
    chosen.push_back(suites[argv[1]].get());
    next = 2;
  } else {
    for (auto& [name, suite] : suites) chosen.push_back(suite.get());
  }
  for (int i = next; i < argc; ++i) rest.push_back(argv[i]);
  int failures = 0;
  for (QObject* suite : chosen) failures += QTest::qExec(suite, int(rest.size()), rest.data());
  return failures ? 1 : 0;
}
