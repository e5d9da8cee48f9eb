// The program entry: start-up in three phases, the command line, the one
// message loop of the program, and shutdown. Also the recovery point: an
// internal error raised anywhere, however deeply nested (dialogs, progress
// loops, waits of a running piece), unwinds to it, and the program is then
// shut down in order and ends with exit code 0.
//
// The loop: each message is handed to the main window's per-message work
// (main_process_message), then the engine runs its idle steps until a
// message waits or it has nothing left to do. It ends with the quit message
// that the main window's destruction posts, or when the session ends (the
// host asks the program to end: the main window is asked first, then told).
#pragma once

#include <cstdint>

// The show commands, with their Windows values.
constexpr int32_t WINMAIN_SHOW_HIDE = 0;
constexpr int32_t WINMAIN_SHOW_NORMAL = 1;
constexpr int32_t WINMAIN_SHOW_MINIMIZED = 2;
constexpr int32_t WINMAIN_SHOW_MAXIMIZED = 3;

// Runs the program with the command line (a file name and the print
// option "/P", in any order) and the show command; the exit code: the quit
// message's value after a normal end, 0 after a failed start-up, an
// internal error or the end of the session.
int WinMain(const char* command_line, int32_t show);

// Runs body(data) at the recovery point: its answer, or, when an internal
// error returned here, 0 after quit_shutdown.
int winmain_recovery_point(int (*body)(void* data), void* data);

// Takes the print option "/P" (any case) out of the command line, in
// place; 1 when it was there. The option counts only as a word of its own:
// a file name that holds "/p" stays whole, and the name keeps its case.
int32_t cmdline_take_print_option(char* command_line);
// Removes every blank-separated word of the text equal to the option (any
// case), then the blanks left at either end; value when at least one was
// removed, else 0 (also for an empty option or a null text).
int32_t cmdline_remove_option(char* text, const char* option, int32_t value);
// Opens the file the command line names: an empty line shows the splash
// and makes a new untitled piece; a name that cannot be made into a file
// name, or a file that cannot be opened, gives a new untitled piece too. A
// name with an extension that is not there is tried with the piece
// extension. A named file that does not exist is reported with the alert
// of a file that cannot be opened (the opening itself says nothing of it).
void main_open_command_line_file(const char* text);
// 1 when the command line of this run named a file that could not be
// opened (a headless run then ends with a failing exit code), else 0.
int32_t main_command_line_file_failed();

// The engine's idle steps between messages: while no message waits and
// the kernel or a due timed task has work. When timed tasks wait for a
// later time, the main window gets a timer for the earliest, so that the
// blocking read of the queue wakes for it.
void winmain_idle();
