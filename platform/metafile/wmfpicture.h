// Windows metafiles (WMF), placeable or plain.
#pragma once

#include <memory>
#include <string>

#include "core/platformsources.h"

// Checks the header and the record chain; none, with a message, when the
// bytes are not a well-formed Windows metafile.
std::unique_ptr<IMetafilePicture> OpenWmf(const uint8_t* data, size_t size, std::string& error);
bool LooksLikeWmf(const uint8_t* data, size_t size);
