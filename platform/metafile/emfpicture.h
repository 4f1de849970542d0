// Enhanced metafiles (EMF). EMF+ records inside comments are skipped; the
// EMF records that such files carry as a fallback are drawn.
#pragma once

#include <memory>
#include <string>

#include "core/platformsources.h"

// Checks the header and the record chain; none, with a message, when the
// bytes are not a well-formed enhanced metafile.
std::unique_ptr<IMetafilePicture> OpenEmf(const uint8_t* data, size_t size, std::string& error);
bool LooksLikeEmf(const uint8_t* data, size_t size);
