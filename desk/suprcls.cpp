// Superclassing by a chain of window procedures; see suprcls.h.
#include "desk/suprcls.h"

#include <string>
#include <vector>

namespace {

// Window procedures by number (number n is entry n - 1); 0 names none.
// Numbers are never taken back, so a slot never comes to name another
// procedure.
std::vector<PWinProc>& suprcls_procs() {
  static std::vector<PWinProc> procs;
  return procs;
}

uint32_t suprcls_number_of(PWinProc proc) {
  if (!proc) return 0;
  std::vector<PWinProc>& procs = suprcls_procs();
  for (size_t i = 0; i < procs.size(); ++i) {
    if (procs[i] == proc) return static_cast<uint32_t>(i + 1);
  }
  procs.push_back(proc);
  return static_cast<uint32_t>(procs.size());
}

// The procedure of a slot's number; pwin_default_proc for none (a slot not
// yet filled while the class is being set up, or a base class without a
// procedure).
PWinProc suprcls_proc_of(int32_t number) {
  const std::vector<PWinProc>& procs = suprcls_procs();
  if (number <= 0 || static_cast<size_t>(number) > procs.size()) return pwin_default_proc;
  return procs[static_cast<size_t>(number) - 1];
}

// Where the chain of the window's class lies: the byte offsets of the chain
// word (in the window's bytes) and of the last slot (in the class's bytes).
struct SuprclsChain {
  int32_t word;
  int32_t last_slot;
};

bool suprcls_chain_of(WindowId window, SuprclsChain* out) {
  const std::string name = pwin_get_class(window);
  PWinClass info{};
  if (name.empty() || !pwin_get_class_info(name.c_str(), &info) || info.window_extra < 2 || info.class_extra < 12) {
    return false;
  }
  *out = {info.window_extra - 2, info.class_extra - 4};
  return true;
}

int32_t suprcls_call_slot(WindowId window, int32_t slot, uint32_t message, uint32_t wparam, int32_t lparam) {
  return suprcls_proc_of(pwin_get_class_long(window, slot))(window, message, wparam, lparam);
}

// The chain's end: the chain word names the base class's procedure slot.
int32_t suprcls_final_caller(WindowId window, uint32_t message, uint32_t wparam, int32_t lparam) {
  SuprclsChain chain{};
  if (!suprcls_chain_of(window, &chain)) return pwin_default_proc(window, message, wparam, lparam);
  return suprcls_call_slot(window, pwin_get_window_word(window, chain.word), message, wparam, lparam);
}

// The byte offsets at which a class's first count bytes are copied, long by
// long (class bytes are reached as longs only): a count that is not a
// multiple of 4 ends with the long over its last four bytes. Fewer than 4
// bytes cannot be read and stay zero.
std::vector<int32_t> suprcls_copy_offsets(int32_t count) {
  std::vector<int32_t> at;
  for (int32_t o = 0; o + 4 <= count; o += 4) at.push_back(o);
  if (count % 4 != 0 && count >= 4) at.push_back(count - 4);
  return at;
}

// The procedure of every superclass: the last given procedure gets the
// message, with the chain word on the slot before it.
int32_t suprcls_chain_entry(WindowId window, uint32_t message, uint32_t wparam, int32_t lparam) {
  SuprclsChain chain{};
  if (!suprcls_chain_of(window, &chain)) return pwin_default_proc(window, message, wparam, lparam);
  const uint16_t outer = pwin_set_window_word(window, chain.word, static_cast<uint16_t>(chain.last_slot - 4));
  const int32_t result = suprcls_call_slot(window, chain.last_slot, message, wparam, lparam);
  pwin_set_window_word(window, chain.word, outer);
  return result;
}

}  // namespace

int32_t suprcls_register(const char* base_class, const char* new_class, std::initializer_list<PWinProc> procedures) {
  if (!base_class || !new_class || !*new_class || procedures.size() == 0 || pwin_class_exists(new_class)) return 0;
  for (PWinProc proc : procedures) {
    if (!proc) return 0;
  }
  PWinClass base{};
  if (!pwin_get_class_info(base_class, &base)) return 0;
  // The layout: the base's bytes, its procedure, the final caller, the chain.
  const int32_t base_bytes = base.class_extra;
  const int64_t class_extra = int64_t{base_bytes} + 8 + 4 * static_cast<int64_t>(procedures.size());
  if (class_extra > 1024 || base.window_extra + 2 > 1024) return 0;

  // The base class's own bytes, read through a window of it.
  const std::vector<int32_t> offsets = suprcls_copy_offsets(base_bytes);
  std::vector<int32_t> longs;
  if (!offsets.empty()) {
    const WindowId reader = pwin_create({base_class, "", {0, 0, 0, 0}, 0, 0, PWIN_STYLE_POPUP, false});
    if (!reader) return 0;
    for (int32_t at : offsets) longs.push_back(pwin_get_class_long(reader, at));
    pwin_destroy(reader);
  }

  PWinClass derived = base;
  derived.name = new_class;
  derived.proc = suprcls_chain_entry;
  derived.class_extra = static_cast<int32_t>(class_extra);
  derived.window_extra = base.window_extra + 2;
  if (!pwin_register_class(derived)) return 0;

  const WindowId writer = pwin_create({new_class, "", {0, 0, 0, 0}, 0, 0, PWIN_STYLE_POPUP, false});
  if (!writer) {
    pwin_unregister_class(new_class);
    return 0;
  }
  for (size_t i = 0; i < offsets.size(); ++i) pwin_set_class_long(writer, offsets[i], longs[i]);
  int32_t slot = base_bytes;
  pwin_set_class_long(writer, slot, static_cast<int32_t>(suprcls_number_of(base.proc)));
  pwin_set_class_long(writer, slot + 4, static_cast<int32_t>(suprcls_number_of(suprcls_final_caller)));
  slot += 8;
  for (PWinProc proc : procedures) {
    pwin_set_class_long(writer, slot, static_cast<int32_t>(suprcls_number_of(proc)));
    slot += 4;
  }
  pwin_destroy(writer);
  return 1;
}

int32_t suprcls_call_previous(WindowId window, uint32_t message, uint32_t wparam, int32_t lparam) {
  SuprclsChain chain{};
  if (!suprcls_chain_of(window, &chain)) return pwin_default_proc(window, message, wparam, lparam);
  const uint16_t slot = pwin_get_window_word(window, chain.word);
  pwin_set_window_word(window, chain.word, static_cast<uint16_t>(slot - 4));
  const int32_t result = suprcls_call_slot(window, slot, message, wparam, lparam);
  pwin_set_window_word(window, chain.word, slot);
  return result;
}
