#include "platform/modulelibrary.h"

#include <dlfcn.h>

namespace {

std::string LoaderError() {
  const char* text = ::dlerror();
  return text ? text : "unknown error";
}

}  // namespace

std::string ModuleFileName(std::string_view name) { return "lib" + std::string(name) + ".so"; }

ModuleLibrary::ModuleLibrary(const std::filesystem::path& folder, std::string_view name)
    : path_(std::filesystem::absolute(folder) / ModuleFileName(name)) {
  // A name holding a slash is opened as that file and never searched for;
  // absolute() above guarantees one. RTLD_LOCAL keeps the library's symbols
  // out of the program's namespace.
  ::dlerror();
  handle_ = ::dlopen(path_.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!handle_) throw ModuleError(kModuleLoadFailMessage, LoaderError());
}

ModuleLibrary::~ModuleLibrary() {
  if (handle_) ::dlclose(handle_);
}

void* ModuleLibrary::Symbol(const char* exportName) const {
  ::dlerror();
  void* address = ::dlsym(handle_, exportName);
  if (!address) {
    // The loader has no numeric error code to give; its text says why.
    const std::string detail = LoaderError();
    throw ModuleError(std::string(kSymbolFailPrefix) + "0 (" + detail + ")", detail);
  }
  return address;
}
