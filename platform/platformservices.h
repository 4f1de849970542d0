// Starts the image engine and installs the platform's services into it: the
// metafile renderer, the video reader and the HTTP client. Every program,
// test and fuzz target that loads such sources calls this once at start;
// calling it again does nothing.
#pragma once

void StartPlatformServices();
