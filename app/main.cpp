// The program takes no arguments.
#include "app/app.h"

int main() { app_main(); }
