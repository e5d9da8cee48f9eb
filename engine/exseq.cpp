// Display sequence numbers; see exseq.h.
#include "engine/exseq.h"

#include "engine/exmod.h"

int32_t exseq_module_proc(EngineMessage* message) {
  (void)message;
  return 0;
}
int32_t exseq_next_sequence_number() { return 0; }
int32_t exseq_counter() { return 0; }
int32_t exseq_assign(NodeId icon, int32_t fresh) {
  (void)icon;
  (void)fresh;
  return 0;
}
int32_t exseq_mark_erased(int32_t first, int32_t last) {
  (void)first;
  (void)last;
  return 0;
}
void exseq_clear_erased() {}
int32_t exseq_is_erased(int32_t n) { return n == 0 ? 1 : 0; }
int32_t exseq_live_number(NodeId icon) {
  (void)icon;
  return 0;
}
void exseq_renumber() {}
int32_t exseq_map_number(const ExseqMap* map, int32_t old_number) {
  (void)map;
  return old_number;
}
void exseq_set_renumber_hook(ExseqRenumberFn hook) { (void)hook; }
