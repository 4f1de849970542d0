/*
 * Binds the export by name and calls it while a local ModuleLibrary keeps the library loaded, so
 * the export must finish with its dialog before returning.
 */
#include "platform/optionslibrary.h"

void ShowOptionsLibraryDialog(const std::filesystem::path& programFolder, const char* exportName,
                              uintptr_t window) {
  ModuleLibrary library(programFolder, kOptionsLibraryName);
  library.Function<InvokeDialogFn>(exportName)(window);
}

void ShowBmpOptionsLibraryDialog(const std::filesystem::path& programFolder, uintptr_t window, int32_t mode) {
  ModuleLibrary library(programFolder, kOptionsLibraryName);
  library.Function<InvokeBmpDialogFn>("Invoke_BMPOptionsDialog")(window, mode);
}
