#include <memory>
#include <QObject>
#include "suites.h"
std::unique_ptr<QObject> MakeMainWindowSuite() { return nullptr; }
