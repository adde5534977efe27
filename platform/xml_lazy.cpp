// libxml2's functions looked up when the template database is first read
// (see xml_lazy.h).
#define PLAT_XML_NO_REDIRECT
#include "platform/xml_lazy.h"

#include <dlfcn.h>

#include <mutex>

PlatXmlApi plat_xml_api;

bool plat_xml_load() {
  static std::once_flag once;
  static bool loaded = false;
  std::call_once(once, [] {
    void* lib = dlopen("libxml2.so.2", RTLD_NOW | RTLD_LOCAL);
    if (!lib) return;
    bool all = true;
#define PLAT_XML_LOOK_UP(name)                                                           \
  plat_xml_api.name = reinterpret_cast<decltype(plat_xml_api.name)>(dlsym(lib, #name)); \
  all = all && plat_xml_api.name;
    PLAT_XML_FUNCTIONS(PLAT_XML_LOOK_UP)
#undef PLAT_XML_LOOK_UP
    loaded = all;
  });
  return loaded;
}
