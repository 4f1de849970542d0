#pragma once

#include <QObject>
#include <memory>
#include <string_view>

std::unique_ptr<QObject> MakeProgressFormSuite();
std::unique_ptr<QObject> MakeConvertFormSuite();
std::unique_ptr<QObject> MakeMainWindowSuite();

inline std::unique_ptr<QObject> MakeSuite(std::string_view name) {
  if (name == "ProgressForm") return MakeProgressFormSuite();
  if (name == "ConvertForm") return MakeConvertFormSuite();
  if (name == "MainWindow") return MakeMainWindowSuite();
  return nullptr;
}
