// The recovery point: the one place that catches an internal error's unwind.
#include "shell/winmain.h"

#include "core/syserror.h"
#include "shell/quit.h"

int winmain_recovery_point(int (*body)(void* data), void* data) {
  try {
    return body ? body(data) : 0;
  } catch (const SyserrorUnwind&) {
    // The box has been shown and the error logged; end in order.
    quit_shutdown();
    return 0;
  }
}
