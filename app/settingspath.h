// Where settings.ini lives. The program and the options library both call
// SettingsFilePath, so they always read and write the same file.
#pragma once

#include <filesystem>

// The folder of the running executable (for the options library: of the
// program that loaded it).
std::filesystem::path ProgramFolder();

// settings.ini in programFolder when that file can be written there (it
// exists and is writable, or the folder accepts a new file); otherwise the
// per-user copy: $XDG_CONFIG_HOME/Pictomorph/settings.ini, with
// $HOME/.config standing in when XDG_CONFIG_HOME is unset, empty or not an
// absolute path. Null environment values count as unset.
std::filesystem::path SettingsFilePathFor(const std::filesystem::path& programFolder, const char* xdgConfigHome,
                                          const char* home);

// SettingsFilePathFor the program folder and this process's environment.
std::filesystem::path SettingsFilePath();
