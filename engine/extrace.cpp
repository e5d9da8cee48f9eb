// The engine's trace observer; see extrace.h.
#include "engine/extrace.h"

#include <cstdarg>
#include <cstdio>

namespace {

// Formats each event and hands it synchronously to the single current observer, if one is set.
ExTraceObserver g_observer = nullptr;
void* g_observer_data = nullptr;

}  // namespace

void extrace_set_observer(ExTraceObserver observer, void* data) {
  g_observer = observer;
  g_observer_data = data;
}

bool extrace_active() { return g_observer != nullptr; }

void extrace_event(const char* format, ...) {
  if (!g_observer) return;
  char line[256];
  va_list args;
  va_start(args, format);
  // Cuts text beyond 255 characters, still null-terminated.
  std::vsnprintf(line, sizeof line, format, args);
  va_end(args);
  // The line lives only until this returns, so an observer must copy what it keeps.
  g_observer(line, g_observer_data);
}
