// The commands of the menus: File (Create, Open, Purge), Search, the record
// form (Add, Edit), the labels, the listings and the help.  Each stands on
// the views and the kit, never on another command, and works on the book
// it is given.
#pragma once
#include <cstddef>
#include <cstdint>

#include "app/views/views.h"

// ================================================================ help

void help_show();

// ================================================================ file commands

void file_create(Book& book);
void file_choose_and_open(Book& book);
// The command line's file, opened as Open opens a chosen name; a name that
// is no address file (missing, a directory, not .KLV, too many records) is
// told in a window and the program goes on with no file.
void file_open_named(Book& book, const char* name);
const char* file_pick(const char* pattern);
void rec_toggle_active(Book& book, int position);
void file_purge(Book& book);
void rec_search(Book& book);
int rec_search_match(const char* text, const IndexEntry* entry);

// ================================================================ record form

enum RecFormMode { REC_FORM_ENTRY = 0, REC_FORM_UPDATE = 1 };
// True when the form was completed, false after Esc.  again: the form
// shown once more over what the last run left in its targets (a write that
// failed), nothing blanked or refilled.
bool rec_form(Book& book, RecFormMode mode, bool again = false);
void rec_add(Book& book);
void rec_edit(Book& book, int position);
void rec_keys_help();

// ================================================================ labels and listings

extern char label_count_current[3];
extern char label_count_all[3];

bool label_settings_form();
// Reads the settings file (the label sheet) and tells what in it is wrong.
void label_load_settings();
void label_print_current(Book& book);
void label_print_all(Book& book);
void label_print_record(const Book& book, int n);

bool report_lines_form();
void report_phone_list(Book& book);
void report_summary(Book& book);

// ================================================================ reset

// The commands' parts of app_reset.
void file_picker_reset();
void file_purge_reset();
void rec_form_reset();
void label_reset();
