// The platform layer: our stand-in for the PC services the program was
// written against (text video memory and the BIOS video, keyboard and
// printer services, the mouse driver, the DOS clock, file and process
// services).  One C-style interface, two implementations chosen at link time:
// platform/terminal*.cpp drives a real terminal, platform/headless.cpp keeps
// everything in memory for the tests.  Both share platform/files.cpp (file
// services) and platform/biosvideo.cpp (the cell array, the cursor and the
// BIOS video services over them).
//
// Only winlib's screen, keyboard and clock units and the application's file,
// printer and process code call in here.
#pragma once
#include <cstddef>
#include <cstdint>

#include "platform/screen_size.h"

// ---------------------------------------------------------------- video
// The 80x25 text screen: cell (r, c) is plat_video()[r * 80 + c], character
// in the low byte, attribute in the high byte.  Writes are shown at the next
// flush (the platform flushes by itself before it waits for input and before
// the process ends).
uint16_t* plat_video();

// BIOS video services, page 0.
void plat_bios_set_cursor(int row, int col);                 // 02h
void plat_bios_read_cursor(int* row, int* col);              // 03h
void plat_bios_set_cursor_type(int start, int end);          // 01h
void plat_bios_read_cursor_type(int* start, int* end);       // 03h (CX)
uint16_t plat_bios_read_cell();                              // 08h at the cursor
void plat_bios_write_cell(uint8_t ch, uint8_t attr, int n);  // 09h, cursor stays
// 06h (up != 0) / 07h: scroll the rectangle by n lines, blanks in attr fill
// the opened lines; n = 0 (or n >= height) blanks the whole rectangle.
void plat_bios_scroll(int top, int left, int bottom, int right, int n, int up, uint8_t attr);
int plat_bios_video_mode();                                  // 0Fh: 3 colour text, 7 monochrome
int plat_bios_display_combination();                         // 1Ah AL=00h: returns AL (1Ah = VGA)
int plat_bios_ega_info(int bl);                              // 12h BL=10h: returns BL
uint8_t plat_port_3ba();                                     // monochrome status port
int plat_desqview_check();                                   // DOS 2Bh: AL, FFh = no multitasker
uint16_t plat_desqview_video_buffer();                       // BIOS FEh: ES
void plat_stdout_putc(int ch);                               // DOS 02h (7 = bell)

// Shows what changed since the last flush.  Implementations call it before
// any wait for input; code may call it to show progress during a long job.
void plat_flush();

// ---------------------------------------------------------------- keyboard
// BIOS keyboard: codes are scan code * 256 + character.
int plat_key_waiting();              // 01h: non-zero when a key is waiting
uint16_t plat_read_key();            // 00h: waits for a key and removes it
// Blocks up to timeout_ms (0 = just look) until a key is waiting; non-zero
// when one is.  This is how the key reader sleeps between idle-hook calls.
int plat_wait_key(int timeout_ms);

// ---------------------------------------------------------------- mouse
// Text-mode mouse driver, 640x200 virtual coordinates, 8 units per cell.
int plat_dos_version();                                      // DOS 30h: major version
uint32_t plat_int_vector(int n);                             // DOS 35h: segment:offset
int plat_mouse_reset();                                      // 00h: 0xFFFF when present
void plat_mouse_state(int* buttons, int* x, int* y);         // 03h
void plat_mouse_move(int x, int y);                          // 04h
void plat_mouse_releases(int button, int* status, int* count, int* x, int* y);  // 06h
void plat_mouse_ratio(int h, int v);                         // 0Fh
// Where a pointer reports absolute positions (a terminal's mouse does), the
// screen cell (0-based) of the button's last release: 1 and the cell, else 0.
int plat_mouse_release_cell(int button, int* row, int* col);

// ---------------------------------------------------------------- clock
void plat_get_date(int* year, int* month, int* day);         // DOS 2Ah
void plat_get_time(int* hour, int* minute, int* second, int* hundredths);  // DOS 2Ch
// Milliseconds until the clock's second next changes (1-1000), so a key wait
// can wake just after the change instead of polling.
int plat_ms_to_next_second();

// ---------------------------------------------------------------- printer
constexpr int PLAT_PRINTER_READY = 0x90;
int plat_printer_status();           // BIOS 17h/02h: status byte, 90h = ready
void plat_printer_out(uint8_t ch);   // DOS 05h: one byte, unchanged
// A print command's job.  It begins with a title (the spooler's job name)
// and ends with plat_printer_end_job, which abandons whatever is still going.
// Output never blocks: bytes wait in the platform until plat_printer_pump
// moves them on, and the program keeps reading keys meanwhile.
void plat_printer_begin_job(const char* title);
// What a job holds, so the spooler can be told how to print it.  Text is
// the printer stream (code page 437, CR LF, form feeds), turned into UTF-8
// for a spooler; lines_per_page is the page length the product counts (0:
// the spooler's own).  A PDF (sheet labels) goes out byte for byte, on the
// named medium ("Letter", "A4", or a custom size such as
// "Custom.100x150mm") with no scaling.
// Either kind goes one page to a sheet as laid out, whatever options the
// queue keeps for itself.  The printer file is never the open address book.
enum PlatDocKind : uint8_t { PLAT_DOC_TEXT = 0, PLAT_DOC_PDF = 1 };
struct PlatFileId;
constexpr int PLAT_PORTRAIT = 3, PLAT_LANDSCAPE = 4;  // IPP orientation-requested
struct PlatJobRequest {
  const char* title;     // the job's name, code page 437
  PlatDocKind kind;
  int lines_per_page;    // text: lines a page holds, 0 when not set
  const char* media;     // PDF: the sheet's medium, "" when not set
  int cpi = 10;          // text: characters an inch, so the longest line fits the page
  int orientation = PLAT_PORTRAIT;  // PDF: how its pages are drawn
  const PlatFileId* book = nullptr;     // the open address book, null when none
};
// plat_printer_begin_job(title) is a text job with no page length.
void plat_printer_begin_request(const PlatJobRequest* request);
void plat_printer_end_job();         // the print command is over
size_t plat_printer_pending();       // bytes handed over, not yet taken
constexpr int PLAT_PRINT_FAILED = -1, PLAT_PRINT_GOING = 0, PLAT_PRINT_DONE = 1;
// Writes what the printer takes and waits up to timeout_ms for it to take
// more, for a signal, or (watch_keys) for a key.  With finish, the job is
// completed once all is written (file closed, spool job submitted and the
// spooler's end awaited).  DONE when all is written (with finish: the job is
// complete), FAILED when the job is over with plat_printer_error's reason.
int plat_printer_pump(int timeout_ms, int finish, int watch_keys);
const char* plat_printer_error();    // code page 437 text, never empty after a failure
void plat_printer_cancel();          // abandons the job; a spool job is never submitted
// After pump with finish said DONE: a job the spooler took is watched for a
// few seconds (keys and signals as in pump).  GOING while it is, DONE once
// there is nothing more to learn (at once where nothing can be learnt);
// plat_printer_outcome then says, in code page 437, why the job is not
// going to print ("" when it prints or nothing is known).  Ending the job
// while it is watched never cancels it.
int plat_printer_watch(int timeout_ms, int watch_keys);
const char* plat_printer_outcome();
// After a status that is not ready: the text to tell when there is no
// printer to be had at all, so that asking to put it on-line is of no use;
// "" when retrying may help.
const char* plat_printer_absent();

// ---------------------------------------------------------------- files
// Thin over POSIX; names are NUL-terminated byte strings.  Functions that can
// fail return -1 and leave the system's error number for plat_errno().
// Descriptors are always greater than 0.
enum PlatFileCall {
  PLAT_OPEN, PLAT_CREATE_EXCL, PLAT_CLOSE, PLAT_READ, PLAT_WRITE, PLAT_DELETE, PLAT_RENAME, PLAT_GETCWD, PLAT_DIR_SEARCH,
  PLAT_TEMP_NAME, PLAT_SYNC, PLAT_COPY_MODE, PLAT_TRUNCATE, PLAT_LOCK, PLAT_FILE_ID,
  PLAT_REALPATH, PLAT_COPY_OWNER, PLAT_DIR_SYNC, PLAT_TEMP_CLEANUP, PLAT_DATASYNC,
  PLAT_COPY_XATTRS, PLAT_FILE_CALLS
};
int plat_file_open_existing(const char* name); // read/write, never created (the open gate)
int plat_file_open_read(const char* name);     // read only, never created (the open gate)
int plat_file_create_excl(const char* name);   // read/write, fails if the name exists
int plat_file_close(int fd);
long plat_file_write(int fd, const void* buf, size_t n);  // bytes written, -1 on error
// Reads or writes at a byte offset, the file position unchanged (the read
// and write gates).  The whole of n unless the file ends or the disk fills;
// a write cut short leaves the reason for plat_errno.
long plat_file_read_at(int fd, void* buf, size_t n, int32_t offset);
long plat_file_write_at(int fd, const void* buf, size_t n, int32_t offset);
int plat_file_delete(const char* name);
int plat_file_rename(const char* from, const char* to);
// Renames only when no file has the name to (the rename gate): EEXIST else.
int plat_file_rename_new(const char* from, const char* to);
int plat_getcwd(char* buf, size_t size);       // 0, or -1 (also when it does not fit)
// Regular, non-hidden files of the current directory whose names match the
// wildcard pattern (* and ?, case ignored), in byte order of their names.
// Calls found(name, ctx) for each until it returns 0.  Returns the number
// delivered, or -1 when the directory cannot be read.
int plat_dir_search(const char* pattern, int (*found)(const char* name, void* ctx), void* ctx);
// A name not yet in use, in the directory of near_name (so a rename can move
// the file into place), written into buf: ".NAME.kolven-<12 hex>.tmp" for
// near_name ".../NAME", hidden and recognisable as belonging to that file.
// The hex digits are random and cannot be guessed beforehand; create the file
// with plat_file_create_private and ask for another name if that finds it
// taken.
int plat_temp_name(const char* near_name, char* buf, size_t size);
// Forces what was written to fd onto the disk.
int plat_file_sync(int fd);
// Forces fd's data and its length onto the disk (not the times, which a
// crash may lose without harm): what each record write waits for.
int plat_file_datasync(int fd);
// Gives to_fd every extended attribute of from_fd's file, its access
// control lists included (only what the system's table marks as never to be
// copied is left out), and takes from to_fd an access list from_fd has not
// (one the folder's default list gave the new file), so that the lists end
// exactly alike.  -1 when any cannot be kept; its name is then in failed.
int plat_file_copy_xattrs(int from_fd, int to_fd, char* failed, size_t size);
// Gives to_fd the permission bits of from_fd's file.
int plat_file_copy_mode(int from_fd, int to_fd);
// Gives fd the permission bits a newly created file gets (0666 less the
// umask); the copy-mode gate.
int plat_file_new_mode(int fd);
// Cuts the file back to length bytes (what a failed append left is taken off).
int plat_file_truncate(int fd, int32_t length);
// The file's advisory lock, taken without waiting and held until fd is
// closed: exclusive for the one program that writes it, shared for readers.
// -1 with EWOULDBLOCK when another program holds it.
int plat_file_lock(int fd, int exclusive);
// Which file an open descriptor or a name (links followed) is, its length,
// when its data and its inode last changed (nanoseconds), and its names.
struct PlatFileId {
  uint64_t device;
  uint64_t inode;
  int64_t length;
  int64_t modified_ns;
  int64_t changed_ns;
  uint64_t links;
};
int plat_file_id(int fd, PlatFileId* id);
int plat_file_id_of(const char* name, PlatFileId* id);
// What a name (links followed) is: an ordinary file, a directory or
// something else (a device, a FIFO, a socket); -1 when it cannot be looked at.
enum PlatFileKind { PLAT_KIND_REGULAR = 0, PLAT_KIND_DIRECTORY = 1, PLAT_KIND_OTHER = 2 };
int plat_file_kind(const char* name);
// The name with every link and "." or ".." resolved (an absolute path).
int plat_realpath(const char* name, char* buf, size_t size);
// A new file only this user can read or write (0600) from its first moment,
// refused when the name exists or is a link; locked exclusively, so that
// plat_temp_cleanup leaves it alone while it is in use.
int plat_file_create_private(const char* name);
// Gives to_fd the owner and group of from_fd's file; -1 when either cannot
// be kept (EPERM for a user who may not give files away).
int plat_file_copy_owner(int from_fd, int to_fd);
// Forces the directory entry changes of the directory holding name to disk.
int plat_dir_sync(const char* name);
// Removes the temporary files plat_temp_name made for near_name that no
// running program holds (left by a program that was killed).  The caller
// holds near_name's lock.  Returns how many were removed.
int plat_temp_cleanup(const char* near_name);
int plat_errno();

// ---------------------------------------------------------------- process
// Ends the process with the status, giving the terminal back first.
[[noreturn]] void plat_exit(int status);
// Ends abnormally: "Abnormal program termination" on standard error, status 3.
[[noreturn]] void plat_abort();
// Text for standard output (app_fatal's message).  The terminal shows it
// after the screen has been given back, so it can still be read.
void plat_stdout_write(const char* text, size_t n);
