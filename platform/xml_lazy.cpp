// libxml2's functions looked up when the template database is first read
// (see xml_lazy.h).
#define PLAT_XML_NO_REDIRECT
#include "platform/xml_lazy.h"

#include "platform/lazy_library.h"

PlatXmlApi plat_xml_api;

bool plat_xml_load() {
  static std::once_flag once;
  static bool loaded = false;
  return plat_load_library(once, loaded, "libxml2.so.2", [](void* lib) {
    bool all = true;
#define PLAT_XML_LOOK_UP(name) all = plat_look_up(lib, plat_xml_api.name, #name) && all;
    PLAT_XML_FUNCTIONS(PLAT_XML_LOOK_UP)
#undef PLAT_XML_LOOK_UP
    return all;
  });
}
