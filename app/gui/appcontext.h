// What the program's windows share: the engine, the run's state and
// settings (program-wide, refilled at every run), and where the settings
// file, the options library and the help pages live.
#pragma once

#include <QString>
#include <filesystem>

#include "app/batchstate.h"
#include "app/convsettings.h"

class IImageEngine;

struct AppContext {
  IImageEngine* engine = nullptr;
  std::filesystem::path programFolder;  // the options library is loaded from here
  std::filesystem::path settingsFile;   // settings.ini
  QString helpFolder;
  BatchRunState state;
  ConversionSettings settings;
};
