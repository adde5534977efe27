// The real program's printer: a file or device named by KOLVEN_PRINTER, or
// the system spooler (see printer_posix.h).
#include "platform/platform.h"
#include "platform/printer_posix.h"

int plat_printer_status() { return posix_printer_status(); }
void plat_printer_out(uint8_t ch) { posix_printer_out(ch); }
void plat_printer_end_job() { posix_printer_end_job(); }
