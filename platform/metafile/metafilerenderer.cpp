/*
 * Hands the bytes to the enhanced or else the Windows metafile opener, whichever check accepts
 * them first; null data counts as empty.
 */
#include "platform/metafile/metafilerenderer.h"

#include "platform/metafile/emfpicture.h"
#include "platform/metafile/wmfpicture.h"

std::unique_ptr<IMetafilePicture> TMetafileRenderer::Open(const uint8_t* data, size_t size, std::string& error) {
  if (!data) size = 0;
  if (LooksLikeEmf(data, size)) return OpenEmf(data, size, error);
  if (LooksLikeWmf(data, size)) return OpenWmf(data, size, error);
  error = "The file is neither a Windows nor an enhanced metafile";
  return nullptr;
}
