// Runs one suite of the window tests, named by the first argument, with
// the remaining arguments passed to Qt Test, in a staged copy of this
// program: the setup window's options test lets the options library write
// settings.ini beside the program, which must never be the build folder that
// the command-line tests run the converter from.
#include <QApplication>
#include <QTest>
#include <cstring>
#include <memory>

#include "stagedcopy.h"
#include "suites.h"

int main(int argc, char** argv) {
  if (int status = RunAsStagedCopy(argc, argv, PXM_TEST_PROGRAM); status >= 0) return status;
  QApplication app(argc, argv);
  if (argc < 2) {
    fprintf(stderr, "usage: %s %s [qtest options]\n", argv[0], qPrintable(SuiteNames().join('|')));
    return 2;
  }
  std::unique_ptr<QObject> suite = MakeSuite(argv[1]);
  if (!suite) {
    fprintf(stderr, "%s: no suite %s\n", argv[0], argv[1]);
    return 2;
  }
  argv[1] = argv[0];
  return QTest::qExec(suite.get(), argc - 1, argv + 1);
}
