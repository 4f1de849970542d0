// How the program shows a dialog of the options library: load the library
// from the program's folder for this one call, call the export with the main
// window's id, unload it again. Binding failures throw ModuleError (see
// modulelibrary.h), whose message the program shows in an error box.
#pragma once

#include <cstdint>
#include <filesystem>

#include "optionsdlg/optionsexports.h"
#include "platform/modulelibrary.h"

// exportName: one of the exports taking only the window.
void ShowOptionsLibraryDialog(const std::filesystem::path& programFolder, const char* exportName,
                              uintptr_t window);
// The BMP/DIB dialog; mode 1 edits BMP, 2 DIB.
void ShowBmpOptionsLibraryDialog(const std::filesystem::path& programFolder, uintptr_t window, int32_t mode);
