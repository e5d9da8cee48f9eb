#include "platform/pscrollbar.h"

#include "platform/pwin.h"

int32_t pscrollbar_proc(WindowId window, uint32_t message, uint32_t wparam, int32_t lparam) {
  return pwin_default_proc(window, message, wparam, lparam);
}
