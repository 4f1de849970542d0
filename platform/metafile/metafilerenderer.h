// The metafile renderer the platform layer installs: Windows and enhanced
// metafiles drawn by our own record players over Cairo.
#pragma once

#include "core/platformsources.h"

class TMetafileRenderer : public IMetafileRenderer {
 public:
  std::unique_ptr<IMetafilePicture> Open(const uint8_t* data, size_t size, std::string& error) override;
};
