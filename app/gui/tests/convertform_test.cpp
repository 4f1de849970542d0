#include <memory>
#include <QObject>
#include "suites.h"
std::unique_ptr<QObject> MakeConvertFormSuite() { return nullptr; }
