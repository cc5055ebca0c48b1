// The program's entry point: everything happens in run_program.
#include <windows.h>

#include "installer/startup/startup.h"

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, PWSTR, int) { cavalon::run_program(instance); }
