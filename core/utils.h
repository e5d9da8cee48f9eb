// Small services used across the system: the Windows version the program
// runs on, user-break and Escape tests for long operations, mouse-event
// records, the beep, byte-range replacement, the word fold that stamps user
// records, and the program's version line.
#pragma once

#include <cstdint>

#include "platform/pmem.h"
#include "platform/pmsg.h"

struct OsVersionInfo {
  int32_t is_win95;
  int32_t is_nt;
  int32_t is_win32s;
  int32_t major;
  int32_t minor;
  char description[256];
  int32_t description_length;
};

// Eight 32-bit values, in this order, as the engine stores them.
struct MouseEventRecord {
  uint32_t window;
  int32_t x;
  int32_t y;
  int32_t double_click;
  int32_t shift;
  int32_t ctrl;
  int32_t alt;
  int32_t right_button;
};

const OsVersionInfo* utils_get_os_version();
int utils_is_win95();
int utils_is_nt();
int utils_is_new_shell();
int utils_use_explorer_dialogs();
int utils_use_3d_look();

int utils_user_break();
int utils_peek_escape(WindowId window);
int utils_message_pending();
int utils_mouse_still_down();
void utils_get_cursor_pos(WindowId window, PPoint* out);
void utils_make_mouse_event(WindowId window, uint32_t message, uint32_t key_state, uint32_t position,
                            MouseEventRecord* out);
void utils_message_beep(int32_t type);
void utils_beep();

int32_t utils_replace_bytes(MemHandle block, int32_t used_size, int32_t position, int32_t old_length,
                            const void* new_bytes, int32_t new_length);
uint32_t utils_sum_words(const void* address, uint32_t byte_count);
int64_t utils_distance_squared(int32_t x1, int32_t y1, int32_t x2, int32_t y2);
void utils_get_version_line(char* buffer, int32_t size);
