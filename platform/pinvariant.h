// Run-time checks of the invariants that the code itself keeps: the state
// a module promises between its own calls (a cache's counts, a machine's
// allowed transitions, a registration's agreement of id and form). A broken
// invariant is a fault in the program, never in its input: data read from a
// file or given by a caller is checked by the module and answers its error
// code, never through these.
//
// The checks are compiled in when KORVANA_INVARIANTS is defined (the test
// builds turn it on) and cost nothing otherwise; the condition is not
// evaluated then, so it must have no effect of its own. A broken invariant
// prints the file, the line and what was promised, and aborts.
#pragma once

#if defined(KORVANA_INVARIANTS)
#define PINVARIANT(condition, promise)                                      \
  do {                                                                      \
    if (!(condition)) pinvariant_broken(__FILE__, __LINE__, (promise));     \
  } while (0)
#else
#define PINVARIANT(condition, promise) \
  do {                                 \
    (void)sizeof(!(condition));        \
  } while (0)
#endif

// Reports a broken invariant on the error output and aborts.
[[noreturn]] void pinvariant_broken(const char* file, int line, const char* promise);
