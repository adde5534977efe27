// A shared library opened when first needed, with a table of its functions:
// the one shape of cairo's, libxml2's and libcups's loaders.
#pragma once
#include <dlfcn.h>

#include <mutex>

// Opens soname once per once and has look_up fill the table from it;
// loaded is true for good when the library opened and look_up found every
// function, false for good otherwise (the caller then does without).
// binding is RTLD_NOW, or RTLD_LAZY for a library whose own libraries'
// functions are mostly never called (the table's are looked up either way).
inline bool plat_load_library(std::once_flag& once, bool& loaded, const char* soname, bool (*look_up)(void* lib),
                              int binding = RTLD_NOW) {
  std::call_once(once, [&] {
    void* lib = dlopen(soname, binding | RTLD_LOCAL);
    loaded = lib && look_up(lib);
  });
  return loaded;
}

// One function of the table: fn set from the library's symbol name (null
// when it has none); true when found.
template <typename F>
bool plat_look_up(void* lib, F*& fn, const char* name) {
  fn = reinterpret_cast<F*>(dlsym(lib, name));
  return fn != nullptr;
}
