// kolven's entry: the command line is read before the screen is touched.
#include "app/shell/shell.h"

int main(int argc, char** argv) {
  const char* start_file = nullptr;
  if (int status = app_command_line(argc, argv, &start_file); status >= 0) return status;
  app_main(start_file);
}
