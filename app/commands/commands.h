// The commands of the menus: File (Create, Open, Purge), Search, the record
// form (Add, Edit), the labels, the listings and the help.  Each stands on
// the views and the kit, never on another command.
#pragma once
#include <cstddef>
#include <cstdint>

#include "app/views/views.h"

// ================================================================ help

void help_show();

// ================================================================ file commands

void file_create();
void file_choose_and_open();
// The command line's file, opened as Open opens a chosen name; a name that
// is no address file (missing, a directory, not .KLV, too many records) is
// told in a window and the program goes on with no file.
void file_open_named(const char* name);
const char* file_pick(const char* pattern);
void rec_toggle_active(int16_t position);
void file_purge();
void rec_search();
int16_t rec_search_match(const char* text, const IndexEntry* entry);

// ================================================================ record form

enum RecFormMode : int16_t { REC_FORM_ENTRY = 0, REC_FORM_UPDATE = 1 };
// again: the form shown once more over what the last run left in its
// targets (a write that failed), nothing blanked or refilled.
int16_t rec_form(int16_t mode, bool again = false);
void rec_add();
void rec_edit(int16_t position);
void rec_keys_help();

// ================================================================ labels and listings

extern char label_count_current[3];
extern char label_count_all[3];

int16_t label_settings_form();
// Reads the settings file (the label sheet) and tells what in it is wrong.
void label_load_settings();
void label_print_current();
void label_print_all();
void label_print_record(int16_t n);

int16_t report_lines_form();
void report_phone_list();
void report_summary();

// ================================================================ reset

// The commands' parts of app_reset.
void file_picker_reset();
void file_purge_reset();
void rec_form_reset();
void label_reset();
