// Display titles, labels, author titles, uniqueness and unique titles over
// the node records' stored titles.
#include "model/title.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <string>

#include "core/aprintf.h"
#include "core/mgroup.h"
#include "core/ndgroup.h"
#include "core/message.h"
#include "core/nodeprop.h"
#include "core/str.h"
#include "model/bkptr.h"
#include "model/cllibs.h"
#include "model/exprsvc.h"
#include "model/hooks.h"
#include "model/ref.h"
#include "model/node.h"
#include "platform/pcp1252.h"
#include "platform/pmem.h"
#include "platform/pwin.h"
#include "resources/alertids.h"
#include "resources/strids.h"

namespace {

// Works out the title an icon shows, decides whether a new one may be used, and stores it. Reading
// picks a source by the kind of node: a condition printed back from its compiled block, a file or
// library name, a style name, or the stored text. Storing follows the same split, so a conditional
// response compiles its text instead of keeping it. The checks for duplicates run separately:
// storing a title does not call them, so a caller that wants them must ask first.
constexpr int kLabelFormat = 6711;  // "%s icon with ID %ld"
constexpr int32_t kNameLength = 39;  // type names and file titles
constexpr int32_t kResponseTextEntry = 2;
constexpr int32_t kResponseConditional = 8;
constexpr int32_t kTextBuffer = TITLE_MAX_LENGTH + 1;
constexpr int16_t kCaptionKinds[] = {MODEL_WND_KIND_MAP, MODEL_WND_KIND_DISPLAY, MODEL_WND_KIND_LIBRARY};

// Both tests are needed: the stored response type counts only when the node really is a response.
bool is_response_of(NodeId id, int32_t response_type) {
  return node_get_response_type(id) == response_type && node_is_response(id);
}

bool is_library_icon(NodeId id) {
  return node_is_within(id, ndworld_node(ndworld_node_world(id), NODE_LIBRARY_ROOT));
}

// The comparison ignores case. A table entry that loads empty is skipped, because an empty title
// would otherwise match it and count as reserved.
bool is_reserved(const char* text) {
  if (!text) return false;
  char reserved[kTextBuffer];
  for (int32_t i = 0; i < TITLE_RESERVED_COUNT; ++i) {
    str_load_string(reserved, sizeof reserved, STR_UNTITLED, i);
    if (reserved[0] && pcp1252_compare_nocase_n(text, reserved, TITLE_MAX_LENGTH) == 0) return true;
  }
  return false;
}

bool has_back_pointers(NodeId id) {
  uint32_t size = 0;
  const uint8_t* list = ndgroup_get_plist_ptr(id, &size);
  return mgroup_find(list, size, NODE_PROP_BACK_POINTERS) != nullptr;
}

bool referenced_by_title(NodeId id) { return node_get_attr(id, NODE_ATTR_TITLE_REFERENCED) != 0; }

// The alert that refuses the title (0: accepted). strict: the other icon
// counts as referenced only when it also has back-pointers.
int32_t refusal(NodeId id, const char* text, bool strict) {
  // Duplicates are refused only when a reference by title could become ambiguous. If this icon is
  // referenced, any other holder of the text refuses it; if only the other icon is referenced,
  // that one does; if neither is, both may carry the same title.
  const bool referenced = referenced_by_title(id);
  if (referenced && is_reserved(text)) return ALERT_TITLE_RESERVED;
  NodeId other = node_find_by_title(ndworld_node_world(id), text, ndworld_node_index(id), nullptr);
  if (!other) return 0;
  if (referenced) return ALERT_TITLE_USED_ELSEWHERE;
  if (referenced_by_title(other) && (!strict || has_back_pointers(other))) return ALERT_TITLE_USED_FOR_ANOTHER;
  return 0;
}

void title_copy_text(char* buffer, int32_t size, const char* text) {
  if (buffer && size > 0) str_copy(buffer, text, size);
}

// The condition of a conditional response printed back from its compiled
// block; the empty text when there is none or it cannot be printed.
void condition_text(NodeId id, char* buffer, int32_t size) {
  MemHandle block = ndgroup_get_prop_hand(id, NODE_PROP_CONDITION);
  // Returning early leaves the buffer as it came, so the caller must have emptied it, as
  // title_get_title does.
  if (!block || block == MGROUP_NO_MEMORY) return;
  MemHandle text = exprsvc().ev_scana_block_to_text(id, block);
  pmem_free(block);
  if (!text) return;
  {
    // The inner scope ends the lock before the handle is freed below.
    PmemLock lock(text);
    if (const char* chars = reinterpret_cast<const char*>(lock.data())) {
      // The length is bounded by the block's size, since the text may have no terminator; the
      // string copy adds one.
      title_copy_text(buffer, size, std::string(chars, strnlen(chars, pmem_size(text))).c_str());
    }
  }
  pmem_free(text);
}

bool is_blank_text(const char* text) {
  for (; *text; ++text) {
    if (*text != ' ' && *text != '\t') return false;
  }
  return true;
}


// Compiles the text as the icon's condition and stores it with its trigger
// list (properties 1011 and 3011); the back-pointers follow. A compile or
// store error changes no property and answers 0.
int32_t set_condition(NodeId id, const char* text) {
  // Collected before any property changes, because bkptr_add_icon_refs needs the references of the
  // old condition to compare with the new ones.
  DynArray before{};
  const bool have_before = ref_collect_icon_refs(id, &before) != 0;
  MemHandle block = 0, triggers = 0;
  int32_t size = 0, position = 0, length = 0;
  uint32_t trigger_length = 0;
  int32_t ok = 0;
  // Both the compiled block and its trigger list must exist before the first property is written,
  // so an error in the text leaves the icon untouched.
  if (exprsvc().ev_scan_compile(id, text ? text : "", &block, &size, 0, 0, 0, &position, &length) == 0 &&
      model_hooks.extrig_build_trigger_list(id, block, &triggers, &trigger_length) == 0) {
    // The old condition is put back when its trigger list cannot be stored.
    MemHandle old = ndgroup_get_prop_hand(id, NODE_PROP_CONDITION);
    // When the old condition cannot be read for lack of memory there would be nothing to put back,
    // so nothing is stored.
    if (old != MGROUP_NO_MEMORY && ndgroup_set_prop_hand(id, NODE_PROP_CONDITION, block, static_cast<uint32_t>(size)) == 0) {
      // A condition without triggers deletes the property, or the list of the previous condition
      // would stay behind.
      const ErrorCode stored = triggers ? ndgroup_set_prop_hand(id, NODE_PROP_CONDITION_TRIGGERS, triggers, trigger_length)
                                        : ndgroup_delete_prop(id, NODE_PROP_CONDITION_TRIGGERS);
      if (stored == 0) {
        ok = 1;
      } else if (old) {
        ndgroup_set_prop_hand(id, NODE_PROP_CONDITION, old, static_cast<uint32_t>(pmem_size(old)));
      } else {
        ndgroup_delete_prop(id, NODE_PROP_CONDITION);
      }
    }
    if (old && old != MGROUP_NO_MEMORY) pmem_free(old);
  }
  if (block) pmem_free(block);
  if (triggers) pmem_free(triggers);
  // A failure here answers 0 although the new condition and triggers are already stored.
  if (ok && !bkptr_add_icon_refs(id, have_before ? &before : nullptr)) ok = 0;
  if (have_before) wbs_free(&before);
  return ok;
}

}  // namespace

bool title_is_reserved(const char* text) { return is_reserved(text); }

void title_get_title(NodeId id, char* buffer, int32_t size) {
  if (!buffer || size <= 0) return;
  buffer[0] = 0;
  if (!node_is_valid(id)) return;
  if (is_response_of(id, kResponseConditional)) {
    condition_text(id, buffer, size);
    return;
  }
  const int32_t world = ndworld_node_world(id);
  const uint32_t index = ndworld_node_index(id);
  const bool library = ndworld_is_library(world) != 0;
  // Only the root that stands for the whole world takes the file's or library's name: NODE_ROOT in
  // an ordinary world, NODE_LIBRARY_ROOT in a library. The other root of each falls through to the
  // cases below.
  if ((index == NODE_ROOT && !library) || (index == NODE_LIBRARY_ROOT && library)) {
    char name[kTextBuffer] = {};
    if (world == 1) {
      model_hooks.open_get_file_title(name, sizeof name);
    } else {
      cllibs_get_library_name(cllibs_find_library_by_world(world), name, sizeof name);
    }
    // Cuts the name to 39 characters, though the local buffer holds more.
    name[kNameLength] = 0;
    title_copy_text(buffer, size, name);
    return;
  }
  if (ndworld_node_index(node_get_parent(id)) == NODE_STYLE_ROOT) {
    model_hooks.txtstyle_nav_title(id, buffer, size);
    return;
  }
  node_get_title(id, buffer, size);
}

void title_get_label(NodeId id, char* buffer, int32_t size) {
  if (!buffer || size <= 0) return;
  title_get_title(id, buffer, size);
  if (!is_blank_text(buffer)) return;
  char type_name[kNameLength + 1] = {};
  const int32_t type = node_get_type(id);
  // Types count from 1 and the name strings from 0. A type outside the range keeps an empty name,
  // so the label for ID 70000 reads " icon with ID 70000".
  if (type >= NODE_DISPLAY && type <= NODE_NAVIGATE) {
    str_load_string(type_name, sizeof type_name, STR_ICON_TYPE_NAMES, type - 1);
  }
  char format[64];
  str_load_string(format, sizeof format, kLabelFormat, 0);
  aprintf_format(buffer, size, format, type_name, static_cast<int32_t>(id));
}

int32_t title_set_title(NodeId id, const char* text) {
  if (is_response_of(id, kResponseTextEntry)) title_update_text_match(id, text);
  // A conditional response's title is its condition: never stored as text.
  if (is_response_of(id, kResponseConditional)) return set_condition(id, text);
  if (!node_set_title(id, text)) return 0;
  if (!is_library_icon(id)) {
    uint8_t notice[MODEL_ICON_NOTICE_SIZE] = {};
    // The id goes into the first four bytes, lowest byte first: 0x00020005 becomes 05 00 02 00.
    for (int i = 0; i < 4; ++i) notice[i] = static_cast<uint8_t>(id >> (8 * i));
    model_hooks.ex_notify_icon_change(MODEL_NOTICE_TITLE_CHANGED, notice);
  }
  return 1;
}

// Strict check that also shows the alert: another icon's title-referenced flag counts only if
// back-pointers confirm it. title_is_conflicting asks silently and takes the flag alone as enough.
int32_t title_check_unique(NodeId id, const char* text) {
  const char* t = text ? text : "";
  int32_t alert = refusal(id, t, true);
  if (alert == 0) return 1;
  message_alert(alert, t);
  return 0;
}

int32_t title_is_conflicting(NodeId id, const char* text) { return refusal(id, text ? text : "", false) != 0 ? 1 : 0; }

// Replaces a trailing number with one above the highest in use after the same stem: "Icon 7"
// becomes "Icon 13" when the highest is 12. A title of digits alone has an empty stem and becomes
// just the number.
void title_make_unique(int32_t world, char* buffer, int32_t size) {
  if (!buffer || size <= 0) return;
  std::string stem(buffer, strnlen(buffer, static_cast<size_t>(size)));
  while (!stem.empty() && stem.back() >= '0' && stem.back() <= '9') stem.pop_back();
  // Leaves space for two digits and the terminator; longer numbers are dealt with in the loop.
  const size_t room = size > 3 ? static_cast<size_t>(size - 3) : 0;
  if (stem.size() > room) stem.resize(room);
  std::string digits;
  for (;;) {
    const int64_t highest = node_highest_number_after(world, stem.c_str());
    // A number at the top of the range stays there instead of overflowing.
    const int64_t next = std::min<int64_t>(highest + 1, std::numeric_limits<int32_t>::max());
    digits = std::to_string(next);
    const size_t fits = static_cast<size_t>(size - 1);
    // With size 10 nine characters fit, so a 7-character stem and "100" need one too many and the
    // stem drops to 6. It shrinks on every pass, and an empty stem ends the loop.
    if (stem.size() + digits.size() <= fits || stem.empty()) break;
    // A shorter stem may match more titles: look again.
    stem.resize(fits > digits.size() ? fits - digits.size() : 0);
  }
  title_copy_text(buffer, size, (stem + digits).c_str());
}

void title_update_windows(NodeId id) {
  if (!node_is_valid(id)) return;
  char title[kTextBuffer];
  title_get_title(id, title, sizeof title);
  int32_t value = static_cast<int32_t>(id);
  // Windows of library icons are looked up by their library, not by the icon. A 0 means no such
  // library, and only the broadcast below is sent.
  if (is_library_icon(id)) value = cllibs_find_library_by_world(ndworld_node_world(id));
  if (value != 0) {
    for (int16_t kind : kCaptionKinds) {
      if (WindowId window = model_hooks.wnd_find(kind, value)) {
        pwin_set_text(window, title);
        // The caption on the screen shows the new title at once.
        if (pwin_is_showing(window)) pwin_send(window, MSG_NCPAINT, 1, 0);
      }
    }
  }
  model_hooks.dlg_broadcast(MODEL_DLG_NOTICE_TITLE_CHANGED, &id);
}

void title_update_text_match(NodeId id, const char* text) {
  if (node_get_response_type(id) != kResponseTextEntry) return;
  int16_t flag = 0;
  if (node_get_attr(id, NODE_ATTR_ADDITIONAL_WORDS)) {
    const char* p = text ? text : "";
    // Spaces are skipped only after a leading asterisk, so "* -- note" sets the flag while " --
    // note" does not.
    if (*p == '*') {
      ++p;
      while (*p == ' ') ++p;
    }
    // An empty rest or one starting with two hyphens gives 1; "*yes" gives 0. The second character
    // is read only after a first hyphen, so never past the terminator.
    flag = *p == 0 || (p[0] == '-' && p[1] == '-') ? 1 : 0;
  }
  // An unchanged flag ends here, which spares the map a redraw.
  if (node_get_attr(id, NODE_ATTR_TEXT_MATCH) == flag) return;
  node_set_attr(id, NODE_ATTR_TEXT_MATCH, flag);
  model_hooks.map2_invalidate_band(id);
}

// Null is refused without an alert, whereas title_check_unique would treat it as an empty title.
int32_t title_check_title(NodeId id, const char* text) { return text ? title_check_unique(id, text) : 0; }
