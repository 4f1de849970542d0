#include "core/lzwslots.h"

// Empty until the application installs its coders.
TGifLzwDecoder DefaultGifLzwDecoder = nullptr;
TGifLzwEncoder DefaultGifLzwEncoder = nullptr;
TTiffLzwDecoder DefaultTiffLzwDecoder = nullptr;
TTiffLzwEncoder DefaultTiffLzwEncoder = nullptr;
