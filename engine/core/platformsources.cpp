/*
 * Holds one atomic pointer per service, so installing and looking up may happen on different
 * threads; nothing here deletes the objects, which must outlive their use.
 */
#include "core/platformsources.h"

#include <atomic>

namespace {
std::atomic<IMetafileRenderer*> gRenderer{nullptr};
std::atomic<IVideoReader*> gVideo{nullptr};
std::atomic<IHttpClient*> gHttp{nullptr};
}  // namespace

IMetafileRenderer* MetafileRenderer() { return gRenderer.load(); }
IVideoReader* VideoReader() { return gVideo.load(); }
IHttpClient* HttpClient() { return gHttp.load(); }
void InstallMetafileRenderer(IMetafileRenderer* renderer) { gRenderer.store(renderer); }
void InstallVideoReader(IVideoReader* reader) { gVideo.store(reader); }
void InstallHttpClient(IHttpClient* client) { gHttp.store(client); }
