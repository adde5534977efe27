// cairo, loaded the first time a sheet of labels is laid out rather than at
// start-up: it and the fontconfig and FreeType it brings would slow every
// start of the program by milliseconds for a user who never prints on
// sheets.  A unit that includes this header calls cairo as usual; the calls
// go through the table plat_cairo_load fills.
#pragma once
#include <cairo-ft.h>
#include <cairo-pdf.h>
#include <cairo.h>

#define PLAT_CAIRO_FUNCTIONS(X) \
  X(cairo_create) \
  X(cairo_destroy) \
  X(cairo_font_extents) \
  X(cairo_font_face_destroy) \
  X(cairo_font_face_get_type) \
  X(cairo_font_face_reference) \
  X(cairo_font_face_set_user_data) \
  X(cairo_font_face_status) \
  X(cairo_ft_font_face_create_for_ft_face) \
  X(cairo_get_current_point) \
  X(cairo_get_font_matrix) \
  X(cairo_get_scaled_font) \
  X(cairo_glyph_free) \
  X(cairo_line_to) \
  X(cairo_move_to) \
  X(cairo_pdf_surface_create_for_stream) \
  X(cairo_pdf_surface_set_metadata) \
  X(cairo_rectangle) \
  X(cairo_restore) \
  X(cairo_rotate) \
  X(cairo_save) \
  X(cairo_scale) \
  X(cairo_scaled_font_glyph_extents) \
  X(cairo_scaled_font_text_to_glyphs) \
  X(cairo_select_font_face) \
  X(cairo_set_font_face) \
  X(cairo_set_font_size) \
  X(cairo_set_line_width) \
  X(cairo_set_source_rgb) \
  X(cairo_show_glyphs) \
  X(cairo_show_page) \
  X(cairo_show_text) \
  X(cairo_status) \
  X(cairo_status_to_string) \
  X(cairo_stroke) \
  X(cairo_surface_destroy) \
  X(cairo_surface_finish) \
  X(cairo_surface_status) \
  X(cairo_text_cluster_free) \
  X(cairo_text_extents) \
  X(cairo_toy_font_face_create) \
  X(cairo_translate)

struct PlatCairoApi {
#define PLAT_CAIRO_MEMBER(name) decltype(&::name) name;
  PLAT_CAIRO_FUNCTIONS(PLAT_CAIRO_MEMBER)
#undef PLAT_CAIRO_MEMBER
};
extern PlatCairoApi plat_cairo_api;

// True once libcairo.so.2 is loaded with every function found; false for
// good when it cannot be (the caller then says so and does without).
bool plat_cairo_load();

// The regular face of the family, for cairo_set_font_face (the caller
// destroys its reference).  When file is that family's regular face it is
// opened with FreeType directly, which spares fontconfig's start-up (its
// configuration and cache, read on the first font looked up); otherwise,
// or when FreeType cannot open it, the face is fontconfig's match for the
// family, as cairo_select_font_face finds it.  The face is made once and
// the same one given to every later call with the same names.  Null when
// cairo is not loaded.
cairo_font_face_t* plat_cairo_font_face(const char* family, const char* file);

#ifndef PLAT_CAIRO_NO_REDIRECT
#define cairo_create (plat_cairo_api.cairo_create)
#define cairo_destroy (plat_cairo_api.cairo_destroy)
#define cairo_font_extents (plat_cairo_api.cairo_font_extents)
#define cairo_font_face_destroy (plat_cairo_api.cairo_font_face_destroy)
#define cairo_font_face_get_type (plat_cairo_api.cairo_font_face_get_type)
#define cairo_font_face_reference (plat_cairo_api.cairo_font_face_reference)
#define cairo_font_face_set_user_data (plat_cairo_api.cairo_font_face_set_user_data)
#define cairo_font_face_status (plat_cairo_api.cairo_font_face_status)
#define cairo_ft_font_face_create_for_ft_face (plat_cairo_api.cairo_ft_font_face_create_for_ft_face)
#define cairo_get_current_point (plat_cairo_api.cairo_get_current_point)
#define cairo_get_font_matrix (plat_cairo_api.cairo_get_font_matrix)
#define cairo_get_scaled_font (plat_cairo_api.cairo_get_scaled_font)
#define cairo_glyph_free (plat_cairo_api.cairo_glyph_free)
#define cairo_line_to (plat_cairo_api.cairo_line_to)
#define cairo_move_to (plat_cairo_api.cairo_move_to)
#define cairo_pdf_surface_create_for_stream (plat_cairo_api.cairo_pdf_surface_create_for_stream)
#define cairo_pdf_surface_set_metadata (plat_cairo_api.cairo_pdf_surface_set_metadata)
#define cairo_rectangle (plat_cairo_api.cairo_rectangle)
#define cairo_restore (plat_cairo_api.cairo_restore)
#define cairo_rotate (plat_cairo_api.cairo_rotate)
#define cairo_save (plat_cairo_api.cairo_save)
#define cairo_scale (plat_cairo_api.cairo_scale)
#define cairo_scaled_font_glyph_extents (plat_cairo_api.cairo_scaled_font_glyph_extents)
#define cairo_scaled_font_text_to_glyphs (plat_cairo_api.cairo_scaled_font_text_to_glyphs)
#define cairo_select_font_face (plat_cairo_api.cairo_select_font_face)
#define cairo_set_font_face (plat_cairo_api.cairo_set_font_face)
#define cairo_set_font_size (plat_cairo_api.cairo_set_font_size)
#define cairo_set_line_width (plat_cairo_api.cairo_set_line_width)
#define cairo_set_source_rgb (plat_cairo_api.cairo_set_source_rgb)
#define cairo_show_glyphs (plat_cairo_api.cairo_show_glyphs)
#define cairo_show_page (plat_cairo_api.cairo_show_page)
#define cairo_show_text (plat_cairo_api.cairo_show_text)
#define cairo_status (plat_cairo_api.cairo_status)
#define cairo_status_to_string (plat_cairo_api.cairo_status_to_string)
#define cairo_stroke (plat_cairo_api.cairo_stroke)
#define cairo_surface_destroy (plat_cairo_api.cairo_surface_destroy)
#define cairo_surface_finish (plat_cairo_api.cairo_surface_finish)
#define cairo_surface_status (plat_cairo_api.cairo_surface_status)
#define cairo_text_cluster_free (plat_cairo_api.cairo_text_cluster_free)
#define cairo_text_extents (plat_cairo_api.cairo_text_extents)
#define cairo_toy_font_face_create (plat_cairo_api.cairo_toy_font_face_create)
#define cairo_translate (plat_cairo_api.cairo_translate)
#endif
