// cairo's functions looked up when a sheet is first laid out (see
// cairo_lazy.h), and the one font face the sheets are set in.
#define PLAT_CAIRO_NO_REDIRECT
#include "platform/cairo_lazy.h"

#include <dlfcn.h>

#include <cstring>
#include <mutex>
#include <string>

#include "platform/lazy_library.h"

// All null until plat_cairo_load fills it, so a redirected call must wait for that to return true.
PlatCairoApi plat_cairo_api;

// Bound lazily: cairo brings eighteen libraries (X11's and xcb's among
// them) with a thousand-odd functions a PDF never calls; binding them all
// at once costs a million and a half instructions.
bool plat_cairo_load() {
  static std::once_flag once;
  static bool loaded = false;
  return plat_load_library(
      once, loaded, "libcairo.so.2",
      [](void* lib) {
        bool all = true;
#define PLAT_CAIRO_LOOK_UP(name) all = plat_look_up(lib, plat_cairo_api.name, #name) && all;
        PLAT_CAIRO_FUNCTIONS(PLAT_CAIRO_LOOK_UP)
#undef PLAT_CAIRO_LOOK_UP
        return all;
      },
      RTLD_LAZY);
}

namespace {

// The little of FreeType a face of a file needs.  cairo has loaded the
// library already, so finding it costs no start-up of its own.
struct FreeType {
  decltype(&::FT_Init_FreeType) init;
  decltype(&::FT_New_Face) new_face;
  decltype(&::FT_Done_Face) done_face;
  FT_Library library;
};

FreeType free_type_api;

// Null when FreeType cannot be had; then every face comes from fontconfig.
FreeType* free_type() {
  static std::once_flag once;
  static bool loaded = false;
  const bool usable = plat_load_library(once, loaded, "libfreetype.so.6", [](void* lib) {
    FreeType& ft = free_type_api;
    return plat_look_up(lib, ft.init, "FT_Init_FreeType") && plat_look_up(lib, ft.new_face, "FT_New_Face") &&
           plat_look_up(lib, ft.done_face, "FT_Done_Face") && ft.init(&ft.library) == 0;
  });
  return usable ? &free_type_api : nullptr;
}

const cairo_user_data_key_t FT_FACE_KEY{};

void done_face(void* face) { free_type()->done_face(static_cast<FT_Face>(face)); }

// The file's face when it is the family's regular one, else null.
cairo_font_face_t* face_of_file(const char* family, const char* file) {
  FreeType* ft = free_type();
  FT_Face face = nullptr;
  if (!ft || !file || ft->new_face(ft->library, file, 0, &face) != 0) return nullptr;
  const bool same = face->family_name && std::strcmp(face->family_name, family) == 0 &&
                    (face->style_flags & (FT_STYLE_FLAG_BOLD | FT_STYLE_FLAG_ITALIC)) == 0;
  if (!same) {
    ft->done_face(face);
    return nullptr;
  }
  cairo_font_face_t* made = plat_cairo_api.cairo_ft_font_face_create_for_ft_face(face, 0);
  // The FreeType face lives as long as cairo's face of it.
  if (plat_cairo_api.cairo_font_face_status(made) != CAIRO_STATUS_SUCCESS ||
      plat_cairo_api.cairo_font_face_set_user_data(made, &FT_FACE_KEY, face, done_face) != CAIRO_STATUS_SUCCESS) {
    plat_cairo_api.cairo_font_face_destroy(made);
    ft->done_face(face);
    return nullptr;
  }
  return made;
}

struct MadeFace {
  std::string family, file;
  cairo_font_face_t* face;
};
MadeFace made_face{};

}  // namespace

cairo_font_face_t* plat_cairo_font_face(const char* family, const char* file) {
  if (!plat_cairo_load() || !family) return nullptr;
  const std::string path = file ? file : "";
  if (!made_face.face || made_face.family != family || made_face.file != path) {
    cairo_font_face_t* face = face_of_file(family, file);
    if (!face) face = plat_cairo_api.cairo_toy_font_face_create(family, CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_NORMAL);
    if (made_face.face) plat_cairo_api.cairo_font_face_destroy(made_face.face);
    made_face = {family, path, face};
  }
  return plat_cairo_api.cairo_font_face_reference(made_face.face);
}
