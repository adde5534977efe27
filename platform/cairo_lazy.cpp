// cairo's functions looked up when a sheet is first laid out (see
// cairo_lazy.h).
#define PLAT_CAIRO_NO_REDIRECT
#include "platform/cairo_lazy.h"

#include <dlfcn.h>

#include <mutex>

// All null until plat_cairo_load fills it, so a redirected call must wait for that to return true.
PlatCairoApi plat_cairo_api;

bool plat_cairo_load() {
  static std::once_flag once;
  static bool loaded = false;
  std::call_once(once, [] {
    // The handle is never closed, since the table's pointers lead into the library.
    void* lib = dlopen("libcairo.so.2", RTLD_NOW | RTLD_LOCAL);
    if (!lib) return;
    bool all = true;
// One missing name makes the whole load fail.
#define PLAT_CAIRO_LOOK_UP(name)                                                             \
  plat_cairo_api.name = reinterpret_cast<decltype(plat_cairo_api.name)>(dlsym(lib, #name)); \
  all = all && plat_cairo_api.name;
    PLAT_CAIRO_FUNCTIONS(PLAT_CAIRO_LOOK_UP)
#undef PLAT_CAIRO_LOOK_UP
    loaded = all;
  });
  return loaded;
}
