// Test programs that drive the options library run as a copy of
// themselves in a fresh temporary folder: the library keeps settings.ini in
// the folder of the program that loaded it, so each run gets its own empty
// settings file and its own user settings folder, and runs never disturb
// each other, the build, or the command-line converter that other tests run
// from the build folder.
#pragma once

// In the program as started: stages the copy (with the options library and
// the help pages), runs it with the same arguments and answers its exit
// status. In the copy (PXM_STAGED_TEST set): answers -1 at once.
int RunAsStagedCopy(int argc, char** argv, const char* folderPrefix);
