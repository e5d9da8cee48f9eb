// The ready-made walk.
#include "graphics/pigfind.h"

// Opens, runs and closes a read stream whose state pointers lead into its own PigWalk, so an
// opened walk must not be copied or moved: the copy would still use the first one's states.
int32_t pigfind_open_walk(PigWalk* walk, MemHandle list, int32_t file) {
  if (!walk) return PIG_NO_STREAM;
  pigexec_clear_callbacks(&walk->table);
  return pigfind_open_stream(walk, list, file);
}

int32_t pigfind_open_stream(PigWalk* walk, MemHandle list, int32_t file) {
  if (!walk) return PIG_NO_STREAM;
  walk->stream = PigStream{};
  pigstrm_init_state(&walk->current);
  pigstrm_init_state(&walk->pending);
  walk->stream.current = &walk->current;
  walk->stream.pending = &walk->pending;
  return pigstrm_open(list, file, &walk->stream);
}

int32_t pigfind_run_walk(PigWalk* walk) {
  return walk ? pigexec_execute(&walk->stream, &walk->table, PIG_MAX_OPCODE) : PIG_NO_STREAM;
}

void pigfind_close_walk(PigWalk* walk) {
  if (!walk) return;
  pigstrm_close(&walk->stream, nullptr);
}
