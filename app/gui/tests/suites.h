#pragma once

#include <QObject>
#include <memory>
#include <string_view>

std::unique_ptr<QObject> MakeProgressFormSuite();
std::unique_ptr<QObject> MakeConvertFormSuite();
std::unique_ptr<QObject> MakeMainWindowSuite();
std::unique_ptr<QObject> MakeWindowManagerSuite();  // needs an X display with a window manager

inline std::unique_ptr<QObject> MakeSuite(std::string_view name) {
  if (name == "ProgressForm") return MakeProgressFormSuite();
  if (name == "ConvertForm") return MakeConvertFormSuite();
  if (name == "MainWindow") return MakeMainWindowSuite();
  if (name == "WindowManager") return MakeWindowManagerSuite();
  return nullptr;
}
