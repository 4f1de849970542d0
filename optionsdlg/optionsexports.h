// The functions the options library exports, by name and with C linkage.
// Each takes the caller's main window as its native window id (WId) in an
// integer, shows its dialog modally over that window and returns when the
// dialog has closed. What a dialog decides is stored in settings.ini or the
// user's settings, never returned.
#pragma once

#include <cstdint>

#if defined(PXM_BUILDING_OPTIONS_LIBRARY)
#define PXM_OPTIONS_EXPORT __attribute__((visibility("default")))
#else
#define PXM_OPTIONS_EXPORT
#endif

// The file name stem of the library: ModuleFileName("main") on this platform.
inline constexpr const char* kOptionsLibraryName = "main";

extern "C" {
// Signatures of the exports as the program binds them.
typedef void (*InvokeDialogFn)(uintptr_t window);
// mode: 1 edits the BMP section, 2 the DIB section; only the low byte counts.
typedef void (*InvokeBmpDialogFn)(uintptr_t window, int32_t mode);

PXM_OPTIONS_EXPORT void Invoke_GIFOptionsDialog(uintptr_t window);
PXM_OPTIONS_EXPORT void Invoke_JPG2000OptionsDialog(uintptr_t window);
PXM_OPTIONS_EXPORT void Invoke_JPGOptionsDialog(uintptr_t window);
PXM_OPTIONS_EXPORT void Invoke_PCXOptionsDialog(uintptr_t window);
PXM_OPTIONS_EXPORT void Invoke_PNGOptionsDialog(uintptr_t window);
PXM_OPTIONS_EXPORT void Invoke_TiffOptionsDialog(uintptr_t window);
PXM_OPTIONS_EXPORT void Invoke_TGAOptionsDialog(uintptr_t window);
PXM_OPTIONS_EXPORT void Invoke_OptionsDialog(uintptr_t window);
PXM_OPTIONS_EXPORT void Invoke_AboutDialog(uintptr_t window);
PXM_OPTIONS_EXPORT void Invoke_BMPOptionsDialog(uintptr_t window, int32_t mode);
}
