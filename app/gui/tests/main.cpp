// Runs one suite of the window tests, named by the first argument, with
// the remaining arguments passed to Qt Test.
#include <QApplication>
#include <QTest>
#include <cstring>
#include <memory>

#include "suites.h"

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  if (argc < 2) {
    fprintf(stderr, "usage: gui_tests ProgressForm|ConvertForm|MainWindow [qtest options]\n");
    return 2;
  }
  std::unique_ptr<QObject> suite = MakeSuite(argv[1]);
  if (!suite) {
    fprintf(stderr, "gui_tests: no suite %s\n", argv[1]);
    return 2;
  }
  argv[1] = argv[0];
  return QTest::qExec(suite.get(), argc - 1, argv + 1);
}
