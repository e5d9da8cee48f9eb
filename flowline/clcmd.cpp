// Icon operations between maps and libraries.
#include "flowline/clcmd.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "core/message.h"
#include "core/mgroup.h"
#include "core/ndchunk.h"
#include "core/ndgroup.h"
#include "core/ndlib.h"
#include "core/nodeprop.h"
#include "core/oserr.h"
#include "core/record.h"
#include "engine/exobj.h"
#include "flowline/clwnd.h"
#include "flowline/hooks.h"
#include "flowline/map2.h"
#include "graphics/txtstyle.h"
#include "model/ans.h"
#include "model/bkptr.h"
#include "model/clib.h"
#include "model/cllibs.h"
#include "model/hypertxt.h"
#include "model/node.h"
#include "model/ref.h"
#include "piece/hooks.h"
#include "piece/ndcontent.h"
#include "resources/alertids.h"
#include "script/ucode.h"
#include "script/var.h"

namespace {

// Alerts and the sub-messages of alert 87.
constexpr int32_t kCopyingExpression = 1;  // "copying expression: (error %d)"
constexpr int32_t kCopyingIcon = 2;        // "copying icon: %s"
constexpr int32_t kLinkingIcons = 3;       // "linking icons"
constexpr int32_t kConflictingFunction = 6;
constexpr int32_t kRelinkOneIcon = 1, kRelinkIcons = 2;  // alert 77
// Answers of the relink questions.
constexpr int32_t kAnswerLink = 1;
constexpr int32_t kAnswerLinkAll = 3;
constexpr int32_t kAnswerFixLinks = 1;

// Copy flags: everything, and everything but finding the library link again.
constexpr int32_t kCopyAll = 0xffff;
// 0xfffb is 0xffff with the bit of value 4 cleared. clcmd_add_library_icon uses it so that the new
// library icon does not pick up a link of its own from the source.
constexpr int32_t kCopyAllButRelink = 0xfffb;

constexpr int32_t kClcmdTitleBuffer = 412;
constexpr int32_t kNameBuffer = 256;

int32_t clcmd_world_of(NodeId node) { return ndworld_node_world(node); }

std::string title_of(NodeId icon) {
  char title[kClcmdTitleBuffer];
  node_get_title(icon, title, sizeof title);
  return title;
}

int32_t library_of_world(int32_t world) { return cllibs_find_library_by_world(world); }

// Gives 0 when the library has no record. The callers hand the result on to the window calls
// without testing it.
WindowId window_of_library(int32_t library) {
  const LibraryRecord* entry = cllibs_get_library(library);
  return entry ? entry->window : 0;
}

void copy_failed_alert(ErrorCode error) { message_alert(ALERT_ERROR_OCCURRED, kCopyingIcon, oserr_get_text(error)); }

// The shared option set of an icon type, in the order it is saved.
std::vector<AttrId> shared_options(int32_t type) {
  // The position of an attribute in this list is its index in ClcmdSavedIcon::options, so reading
  // and writing must build the same list. The lengths are 2 for a calculation, 5 for a sound, 8
  // for a display, 15 for a movie and 16 for an interaction. An attribute past CLCMD_MAX_OPTIONS
  // would be neither read nor written.
  std::vector<AttrId> out = {NODE_ATTR_HAS_CALC, NODE_ATTR_HOLDS_REFERENCES};
  const bool shows = type == NODE_DISPLAY || type == NODE_INTERACTION;
  if (shows) out.push_back(NODE_ATTR_DISPLAY_TRANSITION);
  if (shows || type == NODE_MOVIE) {
    out.insert(out.end(), {NODE_ATTR_PREVENT_ERASE, NODE_ATTR_UPDATE_VALUES, NODE_ATTR_ERASE_PREVIOUS,
                           NODE_ATTR_EXCLUDE_FROM_SEARCH, NODE_ATTR_POSITIONING});
  }
  if (type == NODE_INTERACTION) {
    out.insert(out.end(), {NODE_ATTR_SHOW_ENTRY_MARKER, NODE_ATTR_ERASE_ENTRY_ON_EXIT, NODE_ATTR_IGNORE_EMPTY_ENTRY,
                           NODE_ATTR_AUTO_ENTRY, NODE_ATTR_SHOW_WAIT_BUTTON, NODE_ATTR_INTERACTION_ERASE_TRANSITION,
                           NODE_ATTR_ERASE, NODE_ATTR_PAUSE});
  }
  if (type == NODE_MOVIE) {
    out.insert(out.end(), {NODE_ATTR_MOVIE_NO_FRAME_SKIPPING, NODE_ATTR_MOVIE_AUDIO, NODE_ATTR_MOVIE_PALETTE,
                           NODE_ATTR_MOVIE_PLAY, NODE_ATTR_MOVIE_TIMING, NODE_ATTR_MOVIE_MODE,
                           NODE_ATTR_MOVIE_INTERACTIVITY, NODE_ATTR_MOVIE_DIRECT_TO_SCREEN});
  }
  if (type == NODE_SOUND)
    out.insert(out.end(), {NODE_ATTR_SOUND_PLAY, NODE_ATTR_SOUND_TIMING, NODE_ATTR_AFTER_PREVIOUS_SOUND});
  return out;
}

// Slots past the type's list are left untouched, which is why the callers start from a zeroed
// array.
void read_options(NodeId icon, int16_t* values) {
  const std::vector<AttrId> ids = shared_options(node_get_type(icon));
  for (size_t i = 0; i < ids.size() && i < CLCMD_MAX_OPTIONS; ++i) values[i] = node_get_attr(icon, ids[i]);
}

// The attributes are chosen by the type of the icon written to, so the values must have been read
// from an icon of the same type. From another type the same slot would land in a different
// attribute.
void write_options(NodeId icon, const int16_t* values) {
  const std::vector<AttrId> ids = shared_options(node_get_type(icon));
  for (size_t i = 0; i < ids.size() && i < CLCMD_MAX_OPTIONS; ++i) node_set_attr(icon, ids[i], values[i]);
}

// One property of a list.
struct ClcmdProp {
  // 0 cannot be a tag here, because props_where takes it as the end of the list.
  uint16_t tag;
  std::vector<uint8_t> value;
};

// The node's properties whose code passes the test.
std::vector<ClcmdProp> props_where(NodeId node, bool (*test)(uint16_t)) {
  // The values are copied out, so a caller may change the node's own list while it walks the
  // result. clcmd_drop_library_props relies on this when it deletes as it goes.
  std::vector<ClcmdProp> out;
  uint32_t size = 0;
  const uint8_t* list = ndgroup_get_plist_ptr(node, &size);
  // Properties are counted from 1, and n counts those that fail the test as well.
  for (int32_t n = 1;; ++n) {
    const uint16_t tag = mgroup_tag_at(list, size, n);
    if (tag == 0) break;
    if (!test(tag)) continue;
    ClcmdProp p{tag, std::vector<uint8_t>(mgroup_value_length(list, size, tag))};
    mgroup_get_value(list, size, tag, p.value.data(), static_cast<uint32_t>(p.value.size()));
    out.push_back(std::move(p));
  }
  return out;
}

// A new property list holding the properties; 0 when out of memory.
MemHandle list_of(const std::vector<ClcmdProp>& props) {
  // No properties give a new empty list, not 0, so a caller can tell "nothing to hold" from a
  // failure. After a failed set the handle is 0 and the rest of the loop does nothing.
  MemHandle list = mgroup_new();
  for (const ClcmdProp& p : props) {
    if (list && !mgroup_set_value(list, p.tag, p.value.data(), static_cast<uint32_t>(p.value.size()), true)) {
      mgroup_free(list);
      list = 0;
    }
  }
  return list;
}

// The exact complement of clcmd_is_library_code. An update splits a property list with the two
// tests, so that no code is lost and none is taken from both sides.
bool is_own_code(uint16_t code) { return !clcmd_is_library_code(code); }

// Swaps the icon's property list and options with the saved ones.
bool swap_saved(ClcmdSavedIcon* saved) {
  // What the icon has now goes into the record as the saved state goes out, so a second call on
  // the same record brings back the first state. That makes one routine serve both undo and redo.
  const NodeId icon = saved->icon;
  if (!node_is_valid(icon)) return false;
  MemHandle current = ndgroup_copy_plist(icon);
  // An icon may have no property list at all. A 0 handle counts as a failure only when an error
  // was recorded with it.
  if (!current && record_last_error()) return false;
  // The put leaves the handle with the caller, so the saved list is still freed below. On failure
  // the record keeps its list and can be tried again.
  if (ndgroup_put_plist(icon, saved->props) != 0) {
    if (current) mgroup_free(current);
    return false;
  }
  if (saved->props) mgroup_free(saved->props);
  saved->props = current;
  int16_t now[CLCMD_MAX_OPTIONS] = {};
  // The present options must be read before the saved ones are written, or there would be nothing
  // left to store for the way back.
  read_options(icon, now);
  write_options(icon, saved->options);
  std::memcpy(saved->options, now, sizeof now);
  bkptr_update_icon_refs(icon);
  node_mark_changed(icon);
  map2_invalidate_icon(icon);
  return true;
}

// The update undo list being recorded.
DynArray g_update_undo{};
// True while g_update_undo is a created list that takes the saved icons. clcmd_update_all_linked
// hands the list on only then.
bool g_recording = false;

// Renumbering references of a copy into its own file.
struct ClcmdRenumber {
  // The copied references still carry numbers of the source's world. The target is the icon whose
  // references are rewritten.
  NodeId source;
  NodeId target;
  // May be null. Otherwise it receives the numbers of styles that the import had to create, not of
  // those it found.
  DynArray* styles;
  int32_t with_styles;
  // The outcome of the walk: clcmd_renumber_refs reads this flag and ignores what the enumeration
  // returns.
  bool failed;
};

// Rewrites one reference in place through value. A refusal shows its own alert here, so callers
// need not add another when the renumbering fails.
int32_t renumber_one(const RefRecord* record, uint16_t* value, void* data) {
  auto* r = static_cast<ClcmdRenumber*>(data);
  const int32_t from = clcmd_world_of(r->source), to = clcmd_world_of(r->target);
  // A zero refers to nothing and stays zero in any world.
  if (*value == 0) return 1;
  switch (record->kind) {
    case REF_ICON:
      // An icon reference survives only when it names the source itself. With the source at index
      // 12 and the target at 40, a 12 becomes 40, while a 13 brings the alert and fails the whole
      // renumbering.
      if (*value == ndworld_node_index(r->source)) {
        *value = static_cast<uint16_t>(ndworld_node_index(r->target));
        return 1;
      }
      message_alert(ALERT_AT_EXPRESSION_IN_LIBRARY);
      r->failed = true;
      return 0;
    case REF_VARIABLE: {
      // Variables of a class other than 1 keep their number in the other world, and within one
      // world nothing needs copying.
      if (from == to || var_get_id_class(*value) != 1) return 1;
      VarId id = 0;
      if (ErrorCode error = var_copy_variable(static_cast<uint32_t>(from), *value, static_cast<uint32_t>(to), &id, 0)) {
        message_alert(ALERT_ERROR_OCCURRED, kCopyingExpression, static_cast<int32_t>(error));
        r->failed = true;
        return 0;
      }
      *value = static_cast<uint16_t>(id);
      return 1;
    }
    case REF_FUNCTION: {
      if (from == to) return 1;
      char name[kNameBuffer] = {};
      ucode_get_function_name(from, *value, name, sizeof name);
      // Functions are matched by name. One of the same name with a different body stops the copy,
      // since the references would otherwise run other code than before. The check comes before
      // anything is added to the target world.
      const FunctionId existing = ucode_find_function(to, name);
      if (existing && ucode_functions_differ(from, *value, to, existing)) {
        message_alert(ALERT_ERROR_OCCURRED, kConflictingFunction, name);
        r->failed = true;
        return 0;
      }
      FunctionId id = 0;
      if (ErrorCode error = ucode_copy_function(from, *value, to, &id, 0)) {
        message_alert(ALERT_ERROR_OCCURRED, kCopyingExpression, static_cast<int32_t>(error));
        r->failed = true;
        return 0;
      }
      *value = static_cast<uint16_t>(id);
      return 1;
    }
    case REF_STYLE: {
      if (from == to || !r->with_styles) return 1;
      bool made = false;
      // A style that cannot be imported is no failure: the reference keeps its old number and the
      // walk goes on.
      const int32_t style = txtstyle_import_style(*value, from, to, 0, &made);
      if (style > 0) {
        *value = static_cast<uint16_t>(style);
        if (made && r->styles) {
          // The list element is 16 bits wide, so the number is narrowed into a local whose address
          // can be passed.
          const int16_t number = static_cast<int16_t>(style);
          wbs_append(r->styles, &number);
        }
      }
      return 1;
    }
    default:
      return 1;
  }
}

// Removes a library icon made by an operation that then failed.
void remove_library_icon(NodeId library_icon) {
  // Also takes out a library icon that a move or a take-back has replaced. The window is looked up
  // and drops the icon while the node still exists, because the lookup goes through the node's
  // world.
  const WindowId window = window_of_library(library_of_world(clcmd_world_of(library_icon)));
  clwnd_remove_library_icon(window, library_icon);
  node_unlink(library_icon);
  ndworld_delete_node(library_icon);
}

// A source icon whose content moved to its library icon: its chunks,
// graphics and own word set go, and so do the codes a linked icon never
// keeps.
void release_moved_content(NodeId icon) {
  // The icon must already be linked. The number is kept here because the link is off for a moment,
  // and it has to be put back before the rest of the clean-up.
  const int32_t link = ndlib_get_link(icon);
  // The word set of a linked icon is read from its library icon: the own
  // one is cleared while the link is off.
  ndlib_set_link(icon, 0);
  hypertxt_clear_index_item(icon, HYPERTXT_KIND_WORDS);
  ndlib_set_link(icon, link);
  const int32_t type = node_get_type(icon);
  // Only sounds and movies have their chunk list replaced with an empty one.
  if (type == NODE_SOUND || type == NODE_MOVIE) ndchunk_attach_list(icon, 0, 1);
  node_delete_graphics_record(icon);
  clcmd_drop_library_props(icon);
  bkptr_update_icon_refs(icon);
  node_mark_changed(icon);
}

// The entry of a linked icon, when its library icon is the given one.
bool linked_to(NodeId icon, NodeId library_icon) {
  // Both the index and the world must agree: an index is unique only within its library, so icon 7
  // of one library would otherwise pass for icon 7 of another. A link of 0 or less means the icon
  // is not linked.
  LibraryLink entry{};
  const int32_t link = ndlib_get_link(icon);
  if (link <= 0 || !clib_get_link_entry(clcmd_world_of(icon), link, &entry)) return false;
  return entry.icon == static_cast<int16_t>(ndworld_node_index(library_icon)) &&
         cllibs_get_library_world(entry.library) == clcmd_world_of(library_icon);
}

// Gives the library icon the name linked icons find it by: its own link
// name, else its title, else "Untitled", made unique among the library's
// icons of its type. False when it cannot be stored.
bool settle_link_name(NodeId library_icon, char* name, int32_t size) {
  // The name buffer is also the result. On success it holds the name that was stored, which
  // clcmd_link_icon then uses to find or add the link entry.
  const int32_t type = node_get_type(library_icon);
  ndlib_get_link_name(library_icon, name, size);
  if (!name[0]) node_get_title(library_icon, name, size);
  if (!name[0]) std::snprintf(name, static_cast<size_t>(size), "%s", "Untitled");
  // The icon's own index is passed along with the name, so that the search can tell this icon from
  // the others in its library.
  if (ndlib_find_link_name(clcmd_world_of(library_icon), type, name, ndworld_node_index(library_icon))) {
    ndlib_make_unique_link_name(clcmd_world_of(library_icon), type, name, size);
  }
  if (!ndlib_set_link_name(library_icon, name)) return false;
  node_mark_changed(library_icon);
  return true;
}

// The in-use link entries of the piece that name the library icon.
std::vector<int32_t> entries_naming(int32_t world, int32_t library, NodeId library_icon) {
  // Link entries are numbered from 1. The result is a snapshot, so callers may retarget or unlink
  // the entries while walking it.
  std::vector<int32_t> out;
  const int16_t index = static_cast<int16_t>(ndworld_node_index(library_icon));
  for (int32_t n = 1; n <= clib_count_entries(world); ++n) {
    LibraryLink e{};
    if (clib_get_link_entry(world, n, &e) && e.library == library && e.icon == index) out.push_back(n);
  }
  return out;
}

// Whether an entry of the piece with users links to the library icon.
bool has_linked_users(int32_t world, int32_t library, NodeId library_icon) {
  for (int32_t n : entries_naming(world, library, library_icon)) {
    LibraryLink e{};
    clib_get_link_entry(world, n, &e);
    // Both conditions matter: an unlinked entry may still count uses, and a linked one may have
    // none left.
    if ((e.flags & CLIB_LINKED) && e.uses > 0) return true;
  }
  return false;
}

// Entry n (now naming the library icon under name) takes in every other
// entry of its library and type with that name; the icons they moved are
// recorded as relink records in undo when given.
void merge_into(int32_t world, int32_t n, const char* name, DynArray* undo) {
  ClibRelinked moved;
  // Without an undo list the merge is not asked to report which icons it moved.
  clib_merge_links(world, n, name, undo ? &moved : nullptr);
  for (const auto& [icon, previous] : moved) {
    const ClcmdRelinked record{static_cast<uint16_t>(ndworld_node_index(icon)), static_cast<uint16_t>(previous)};
    wbs_append(undo, &record);
  }
}

}  // namespace

bool clcmd_is_library_type(int32_t type) {
  return type == NODE_DISPLAY || type == NODE_INTERACTION || type == NODE_CALC || type == NODE_MOVIE ||
         type == NODE_SOUND;
}

// Outside the short list, 1000 to 2999 belong to the library icon except for two gaps. So 1007 and
// 1012 are library codes, 1008 to 1011 and 1035 to 1043 stay with the icon, 2999 is still a
// library code and 3000 is not.
bool clcmd_is_library_code(uint16_t code) {
  switch (code) {
    case 5: case 10: case 13: case 15: case 16: case 17: case 18: case 34:
      return true;
    default:
      break;
  }
  if (code < 1000 || code > 2999) return false;
  return !((code >= 1008 && code <= 1011) || (code >= 1035 && code <= 1043));
}

// This overlaps the library codes without matching them: 2500 passes both tests, 28 and 4000 pass
// only this one, and 1500 only the other. 2999 and 4999 lie just outside the ranges. Do not swap
// one test for the other.
bool clcmd_is_dropped_code(uint16_t code) {
  switch (code) {
    case 25: case 28: case 33: case 35: case 54:
      return true;
    default:
      return (code >= 2000 && code <= 2998) || (code >= 4000 && code <= 4998);
  }
}

ErrorCode clcmd_drop_library_props(NodeId icon) {
  for (const ClcmdProp& p : props_where(icon, clcmd_is_dropped_code)) {
    // Stops at the first failure, with the properties before it already gone.
    if (ErrorCode error = ndgroup_delete_prop(icon, p.tag)) return error;
  }
  return 0;
}

void clcmd_remove_back_pointers(NodeId icon) { bkptr_remove_icon_refs(icon); }

void clcmd_delete_icon(NodeId icon) {
  if (!node_is_valid(icon)) return;
  // The references must be dropped from the icons they point to while this icon can still be read.
  clcmd_remove_back_pointers(icon);
  if (const int32_t link = ndlib_get_link(icon); link > 0) {
    // The use is given back before the node goes. Otherwise the entry would go on counting an icon
    // that no longer exists.
    clib_add_uses(clcmd_world_of(icon), link, -1, 1);
    ndlib_set_link(icon, 0);
  }
  node_unlink(icon);
  ndworld_delete_node(icon);
}

// The target must already hold the copied content, because its own references are the ones walked;
// the source only tells what the numbers meant. A result of 0 leaves the target partly renumbered,
// without new back pointers.
int32_t clcmd_renumber_refs(NodeId source, NodeId target, DynArray* styles, int32_t with_styles) {
  ClcmdRenumber r{source, target, styles, with_styles, false};
  ref_enum_icon_refs(target, renumber_one, &r);
  if (r.failed) return 0;
  bkptr_update_icon_refs(target);
  return 1;
}

// With a source of 0 the new icon is left empty. The last parameter is ignored, so passing 0 or 1
// makes no difference.
NodeId clcmd_add_library_icon(int32_t library, int32_t type, const char* title, NodeId source, int32_t /*keep*/) {
  const int32_t world = cllibs_get_library_world(library);
  if (world == 0) return 0;
  const NodeId icon = node_create(world, type, title, 0);
  if (!icon) return 0;
  bool ok = true;
  if (source) {
    if (ErrorCode error = ndworld_copy_node(source, icon, kCopyAllButRelink)) {
      copy_failed_alert(error);
      ok = false;
    } else {
      // The copied property lists pointers held for the source, which do not apply to the copy.
      ok = clcmd_renumber_refs(source, icon, nullptr, 1) && ndgroup_delete_prop(icon, NODE_PROP_BACK_POINTERS) == 0;
    }
  }
  if (ok) ok = node_link(icon, ndworld_node(world, NODE_LIBRARY_ROOT), 2) == 1;
  if (!ok) {
    // The half-made icon has not been shown in a window yet, so taking it out of the tree and
    // deleting it is enough.
    node_unlink(icon);
    ndworld_delete_node(icon);
    return 0;
  }
  node_mark_changed(icon);
  // The window hears of the icon last, when its content and its place in the tree are settled.
  clwnd_add_library_icon(library, icon, 0);
  return icon;
}

// Returns the link number, or 0 on failure. It must run after the library icon has its content.
// With free_unused 0 the entry the icon leaves is kept even without users, which a relink needs so
// that its undo can go back to that number.
int32_t clcmd_link_icon(int32_t library, NodeId icon, NodeId library_icon, int32_t free_unused) {
  const int32_t world = clcmd_world_of(icon), type = node_get_type(library_icon);
  char name[kNameBuffer];
  // The name comes first because the link entry is looked up by it.
  if (!settle_link_name(library_icon, name, sizeof name)) return 0;
  if (!clib_ensure_link_table(world)) return 0;
  // Read before the link is made. Afterwards the library may already count as having users, and
  // the window would miss the change from none to the first.
  const bool had_users = cllibs_test_flags(library, CLLIBS_HAS_USERS);
  LibraryLink entry{};
  entry.icon = static_cast<int16_t>(ndworld_node_index(library_icon));
  entry.type = static_cast<int16_t>(type);
  const int32_t link = clib_find_or_add_link(world, &entry, name, library);
  if (link <= 0) return 0;
  node_set_attr(library_icon, NODE_ATTR_LINKED_FROM_FILES, 1);
  const WindowId window = window_of_library(library);
  clwnd_redraw_icon(window, library_icon);
  if (!had_users) {
    clwnd_enable_access_button(window);
    clwnd_refresh_linked_flag(window);
  }
  // The old entry loses its use only when the new link is in hand, so an early return above leaves
  // the icon linked as it was.
  if (const int32_t previous = ndlib_get_link(icon); previous > 0) clib_add_uses(world, previous, -1, free_unused);
  ndlib_set_link(icon, link);
  node_mark_changed(icon);
  return link;
}

int32_t clcmd_add_to_library(const LibraryDrag& drag) {
  const NodeId icon = drag.icon;
  const int32_t type = node_get_type(icon);
  const std::string title = title_of(icon);
  if (!clcmd_is_library_type(type)) {
    message_alert(ALERT_LIBRARY_ICON_KINDS, title.c_str());
    return 0;
  }
  if (ndlib_get_link(icon) != 0) {
    message_alert(ALERT_ALREADY_LINKED, title.c_str());
    return 0;
  }
  const int32_t library = clwnd_get_window_library(drag.target);
  if (library == 0) return 0;
  const bool copy = drag.mode == CLWND_DRAG_COPY;
  // The limit matters when this would be the library's first link from the piece. A copy makes no
  // link and a library already in use is not tested again.
  if (!copy && !cllibs_test_flags(library, CLLIBS_HAS_USERS) && clib_check_link_limit(library, 0, 1)) return 0;
  // The source keeps its content until the new library icon holds it and
  // the source is linked to it: a failure before leaves both as they were.
  const NodeId library_icon = clcmd_add_library_icon(library, type, title.c_str(), icon, 1);
  if (!library_icon) return 0;
  if (copy) return 1;
  if (clcmd_link_icon(library, icon, library_icon, 1) <= 0) {
    remove_library_icon(library_icon);
    message_alert(ALERT_ERROR_OCCURRED, kLinkingIcons);
    return 0;
  }
  release_moved_content(icon);
  return 1;
}

// In copy mode the new icon gets the full content and stands alone. Otherwise it gets the
// properties, loses those a linked icon does not keep, and is linked. In both modes it is put on
// the map last, so a failure before that shows nothing there.
NodeId clcmd_place_from_library(const LibraryDrag& drag) {
  const NodeId library_icon = drag.icon;
  const int32_t library = library_of_world(clcmd_world_of(library_icon));
  const int32_t world = clcmd_world_of(drag.parent);
  if (library == 0 || world == 0) return 0;
  const NodeId icon = node_create(world, node_get_type(library_icon), title_of(library_icon).c_str(), 0);
  if (!icon) return 0;
  const bool copy = drag.mode == CLWND_DRAG_COPY;
  ErrorCode error = ndworld_copy_node(library_icon, icon, copy ? kCopyAll : NDWORLD_COPY_PROPS);
  int32_t failure = error ? kCopyingIcon : 0;
  if (!failure && !copy) {
    error = clcmd_drop_library_props(icon);
    if (error || clcmd_link_icon(library, icon, library_icon, 1) <= 0) failure = error ? kCopyingIcon : kLinkingIcons;
  }
  // Kept apart from failure because the renumbering has already shown its own alert, and a second
  // one must not follow.
  bool refused = false;
  if (!failure) {
    refused = !clcmd_renumber_refs(library_icon, icon, nullptr, 1);
    if (!refused) ans_clear_response(icon, 0);
    if (!refused &&
        !map2_create_icon_at(Map2InsertPoint{drag.parent, drag.list, drag.position}, node_get_type(icon), icon)) {
      failure = kLinkingIcons;
    }
  }
  if (!failure && !refused) {
    node_mark_changed(icon);
    return icon;
  }
  // This also gives back the use of the link entry if the icon was linked before the failure.
  clcmd_delete_icon(icon);
  if (failure == kCopyingIcon) {
    copy_failed_alert(error ? error : ERR_OUT_OF_MEMORY);
  } else if (failure) {
    message_alert(ALERT_ERROR_OCCURRED, kLinkingIcons);
  }
  return 0;
}

// Turns the linked icon into a full one again and removes the library icon. The icon dragged is
// the library icon, and the one dropped on must be linked to it.
int32_t clcmd_take_back_from_library(const LibraryDrag& drag) {
  const NodeId library_icon = drag.icon, icon = drag.drop;
  if (!linked_to(icon, library_icon)) return 0;
  const int32_t link = ndlib_get_link(icon);
  uint8_t response[NODE_RESPONSE_BUFFER];
  // The full copy overwrites the response area, but that belongs to the icon's place in the piece,
  // so it is kept aside and put back.
  node_get_response_area(icon, response);
  if (ErrorCode error = ndworld_copy_node(library_icon, icon, kCopyAll)) {
    copy_failed_alert(error);
    return 0;
  }
  node_set_response_area(icon, response);
  // The link number was read before the copy. It is cleared here and its use given back from the
  // saved value.
  ndlib_set_link(icon, 0);
  clib_add_uses(clcmd_world_of(icon), link, -1, 1);
  clcmd_renumber_refs(library_icon, icon, nullptr, 1);
  node_mark_changed(icon);
  node_set_attr(library_icon, NODE_ATTR_LINKED_FROM_FILES, 0);
  remove_library_icon(library_icon);
  return 1;
}

int32_t clcmd_relink(const LibraryDrag& drag, DynArray* undo) {
  const NodeId icon = drag.icon, library_icon = drag.drop;
  const int32_t world = clcmd_world_of(icon), library = library_of_world(clcmd_world_of(library_icon));
  const std::string title = title_of(icon);
  if (library == 0 || node_get_type(icon) != node_get_type(library_icon) || ndlib_get_link(icon) == 0) {
    message_alert(ALERT_CANNOT_RELINK, title.c_str());
    return 0;
  }
  const int32_t old = ndlib_get_link(icon);
  LibraryLink entry{};
  clib_get_link_entry(world, old, &entry);
  std::vector<NodeId> icons = {icon};
  // An icon that is the sole user of an entry no longer linked is relinked without a question.
  // With a linked entry, or with several users, the choice is put to the user first.
  if ((entry.flags & CLIB_LINKED) || entry.uses > 1) {
    const std::string target = title_of(library_icon);
    char library_name[kNameBuffer];
    cllibs_get_library_title(library, library_name, sizeof library_name);
    if (entry.uses <= 1) {
      if (message_alert(ALERT_RELINK_ICON, title.c_str(), target.c_str(), library_name) != kAnswerLink) return 0;
    } else {
      const int32_t answer = message_alert(ALERT_RELINK_ICON_OR_ALL, title.c_str(), target.c_str(), library_name);
      if (answer == kAnswerLinkAll) {
        char link_name[kNameBuffer];
        clib_get_link_name(world, old, link_name, sizeof link_name);
        const int32_t count = entry.uses;
        if (message_alert(ALERT_RELINK_ICONS, count == 1 ? kRelinkOneIcon : kRelinkIcons, count, target.c_str(),
                          link_name, library_name) != kAnswerLink) {
          return 0;
        }
        // The list is built again from the whole world. The dragged icon comes in through the same
        // test, so it is neither missed nor listed twice.
        icons.clear();
        const int32_t capacity = ndworld_capacity(world);
        for (int32_t i = NODE_FIRST_ICON; i < capacity; ++i) {
          const NodeId n = ndworld_node(world, static_cast<uint32_t>(i));
          if (node_is_valid(n) && ndlib_get_link(n) == old) icons.push_back(n);
        }
      } else if (answer != kAnswerLink) {
        return 0;
      }
    }
  }
  // A failure part of the way leaves the icons before it relinked, with their records already in
  // the undo list.
  for (NodeId n : icons) {
    // Read before linking, since clcmd_link_icon overwrites the number that the undo record needs.
    const int32_t previous = ndlib_get_link(n);
    if (clcmd_link_icon(library, n, library_icon, 0) <= 0) {
      message_alert(ALERT_CANNOT_RELINK, title_of(n).c_str());
      return 0;
    }
    if (undo) {
      const ClcmdRelinked record{static_cast<uint16_t>(ndworld_node_index(n)), static_cast<uint16_t>(previous)};
      wbs_append(undo, &record);
    }
    map2_invalidate_icon(n);
  }
  return 1;
}

// World 1 is the piece. With previous 3 and a present link of 5, entry 3 gains a use, entry 5
// loses one, and the icon gets link 3 again.
void clcmd_undo_relink(const DynArray* undo) {
  const int32_t world = 1;
  for (uint32_t i = 1; undo && i <= wbs_count(undo); ++i) {
    ClcmdRelinked record{};
    wbs_get(undo, i, &record);
    const NodeId icon = ndworld_node(world, record.icon);
    const int32_t now = ndlib_get_link(icon);
    // An icon already on its former link is skipped, so its uses are not counted a second time.
    if (now == record.previous) continue;
    if (record.previous > 0) clib_add_uses(world, record.previous, 1, 0);
    if (now > 0) clib_add_uses(world, now, -1, 1);
    ndlib_set_link(icon, record.previous);
    node_mark_changed(icon);
    map2_invalidate_icon(icon);
  }
}

NodeId clcmd_new_library_icon(WindowId window, int32_t type) {
  if (!clcmd_is_library_type(type)) {
    message_alert(ALERT_LIBRARY_ICON_KINDS, "Untitled");
    return 0;
  }
  const int32_t library = clwnd_get_window_library(window);
  const NodeId icon = library ? clcmd_add_library_icon(library, type, "Untitled", 0, 0) : 0;
  if (!icon) return 0;
  clwnd_add_library_icon(library, icon, 1);
  clwnd_begin_text_edit(window, icon, 3);
  return icon;
}

// The new property list is the library icon's shared codes plus the icon's own codes, and the
// shared options are copied as well. The state before goes into list when one is given; on failure
// it is put back and 0 is returned.
int32_t clcmd_update_from_library(NodeId library_icon, NodeId icon, DynArray* list) {
  if (!linked_to(icon, library_icon)) return 0;
  uint32_t own_size = 0, library_size = 0;
  ndgroup_get_plist_ptr(icon, &own_size);
  ndgroup_get_plist_ptr(library_icon, &library_size);
  // With both lists empty there is nothing to swap, so no saved record is made, but the update
  // still counts as done.
  if (own_size <= mgroup_empty_size() && library_size <= mgroup_empty_size()) {
    node_mark_changed(icon);
    map2_invalidate_icon(icon);
    return 1;
  }
  const std::vector<ClcmdProp> own = props_where(icon, is_own_code);
  MemHandle shared = list_of(props_where(library_icon, clcmd_is_library_code));
  MemHandle before = ndgroup_copy_plist(icon);
  // An icon without a list gives 0 for before, which is valid as long as no error was recorded.
  // The shared list is 0 only on failure.
  if (!shared || (!before && record_last_error())) {
    if (shared) mgroup_free(shared);
    if (before) mgroup_free(before);
    return 0;
  }
  ClcmdSavedIcon saved{};
  saved.icon = icon;
  read_options(icon, saved.options);
  int16_t options[CLCMD_MAX_OPTIONS] = {};
  read_options(library_icon, options);
  write_options(icon, options);
  // The renumbering must come before the icon's own properties return. At this point the list
  // holds references in the library's numbering; the own ones are already numbered for the piece
  // and would be misread.
  bool ok = ndgroup_put_plist(icon, shared) == 0 && clcmd_renumber_refs(library_icon, icon, nullptr, 1);
  for (const ClcmdProp& p : own) {
    if (ok) ok = ndgroup_set_prop(icon, p.tag, p.value.data(), static_cast<uint32_t>(p.value.size())) == 0;
  }
  mgroup_free(shared);
  if (ok && list) {
    saved.props = before;
    ok = wbs_append(list, &saved) != 0;
    // From here the saved record owns the old list. Clearing the handle keeps the clean-up below
    // from freeing it.
    if (ok) before = 0;
  }
  if (!ok) {
    // The icon keeps what it had.
    ndgroup_put_plist(icon, before);
    write_options(icon, saved.options);
  } else if (const int32_t type = node_get_type(icon); type == NODE_DISPLAY || type == NODE_INTERACTION) {
    // The page search of a linked icon reads the library icon's word set:
    // it is rebuilt from the library icon's text, and the icon's own set
    // with it.
    hypertxt_reindex_icon(library_icon);
    hypertxt_update_icon_index(nullptr, icon);
  }
  if (before) mgroup_free(before);
  bkptr_update_icon_refs(icon);
  node_mark_changed(icon);
  map2_invalidate_icon(icon);
  return ok ? 1 : 0;
}

// Counts the icons actually updated, so one that failed is left out. Their earlier states are kept
// only between clcmd_begin_update_undo and the call that takes the list over.
int32_t clcmd_update_all_linked(NodeId library_icon) {
  const int32_t world = 1;
  const int32_t capacity = ndworld_capacity(world);
  int32_t updated = 0;
  DynArray* list = g_recording ? &g_update_undo : nullptr;
  for (int32_t i = NODE_FIRST_ICON; i < capacity; ++i) {
    const NodeId n = ndworld_node(world, static_cast<uint32_t>(i));
    if (node_is_valid(n) && linked_to(n, library_icon)) updated += clcmd_update_from_library(library_icon, n, list);
  }
  return updated;
}

// The content is refreshed from the edited icon into the library icon first, because the update
// that follows reads it from there for each linked icon.
void clcmd_propagate_library_edit(NodeId icon, NodeId library_icon) {
  const int32_t type = node_get_type(library_icon);
  if (type == NODE_DISPLAY || type == NODE_INTERACTION || type == NODE_MOVIE) {
    exobj_refresh_icon(icon, 0, library_icon, 0);
  }
  node_mark_changed(library_icon);
  clcmd_update_all_linked(library_icon);
}

int32_t clcmd_begin_update_undo() {
  // A list left over from an earlier recording is thrown away with the property lists it owns.
  clcmd_free_saved_list(&g_update_undo);
  g_recording = wbs_create(&g_update_undo, sizeof(ClcmdSavedIcon), nullptr) != 0;
  return g_recording ? 1 : 0;
}

bool clcmd_has_update_undo() { return g_recording && wbs_count(&g_update_undo) > 0; }

int32_t clcmd_start_update_undo(DynArray* operation) {
  if (!g_recording || !operation) return 0;
  *operation = g_update_undo;
  // The list has been handed over by a plain copy of its header. Emptying the global leaves one
  // owner, so a later reset cannot free the same block twice.
  g_update_undo = DynArray{};
  g_recording = false;
  return 1;
}

// Works on the elements in place rather than on copies, because swap_saved writes the present
// state back into each. Running it again on the same list is the redo. Icons that no longer exist
// are skipped.
void clcmd_undo_update(DynArray* operation) {
  if (!operation || !wbs_is_valid(operation)) return;
  wbs_lock(operation);
  for (uint32_t i = 1; i <= wbs_count(operation); ++i) {
    if (auto* saved = static_cast<ClcmdSavedIcon*>(wbs_element_ptr(operation, i))) swap_saved(saved);
  }
  wbs_unlock(operation);
}

void clcmd_commit_saved_list(DynArray* list) {
  if (!list) return;
  // An update that saved nothing makes no undo step.
  if (wbs_count(list) == 0) {
    clcmd_free_saved_list(list);
    return;
  }
  UpperEditRequest request;
  request.kind = UPPER_EDIT_LINKS_UPDATE;
  request.staged = list;
  upper_hooks.cmd_run_operation(request);
  // A log that did not take the list leaves it here.
  if (list->block) clcmd_free_saved_list(list);
}

int32_t clcmd_update_linked_icon(NodeId icon, DynArray* list) {
  const NodeId library_icon = clib_get_library_icon(icon);
  if (!library_icon) return 0;
  return clcmd_update_from_library(library_icon, icon, list);
}

// The records own their property lists, so those go before the array. The array is left empty,
// which makes a second call harmless.
void clcmd_free_saved_list(DynArray* list) {
  if (!list || !wbs_is_valid(list)) return;
  for (uint32_t i = 1; i <= wbs_count(list); ++i) {
    ClcmdSavedIcon saved{};
    wbs_get(list, i, &saved);
    if (saved.props) mgroup_free(saved.props);
  }
  wbs_free(list);
  *list = DynArray{};
}

// There is a single record for the whole program: a later move overwrites the one before.
ClcmdMoveUndo* clcmd_move_record() {
  static ClcmdMoveUndo record{};
  return &record;
}

void clcmd_reset() {
  *clcmd_move_record() = ClcmdMoveUndo{};
  clcmd_free_saved_list(&g_update_undo);
  g_recording = false;
}

namespace {

// The icons of the piece linked to the library icon are redrawn.
void redraw_users(NodeId library_icon) {
  const int32_t world = 1;
  for (int32_t i = NODE_FIRST_ICON; i < ndworld_capacity(world); ++i) {
    const NodeId n = ndworld_node(world, static_cast<uint32_t>(i));
    if (node_is_valid(n) && clib_get_library_icon(n) == library_icon) map2_invalidate_icon(n);
  }
}

// A copy of the library icon (with its content and link name) at the place
// in library to; 0 after its alert.
NodeId copy_to_library(NodeId icon, int32_t to, int32_t position) {
  // The last steps can fail after the copy is already in the library, so the failure path removes
  // it through remove_library_icon rather than leaving two icons.
  const NodeId copy = clcmd_add_library_icon(to, node_get_type(icon), title_of(icon).c_str(), icon, 1);
  if (!copy) return 0;
  // The copy has no users yet.
  node_set_attr(copy, NODE_ATTR_LINKED_FROM_FILES, 0);
  // The moved icon is found by the old icon's name (unique in its new
  // library).
  char name[kNameBuffer];
  ndlib_get_link_name(icon, name, sizeof name);
  // An empty old name is not stored; settle_link_name then falls back to the title. If the name is
  // taken in the new library, it is made unique there.
  bool ok = (!name[0] || ndlib_set_link_name(copy, name)) && settle_link_name(copy, name, sizeof name);
  if (ok && position > 1) {
    const NodeId root = ndworld_node(clcmd_world_of(copy), NODE_LIBRARY_ROOT);
    node_unlink(copy);
    // The copy is unlinked before the children are counted. With 3 others left and a position of 9
    // it goes to 4, the end of the list.
    ok = node_link_at(copy, root, 2, std::min(position, node_count_children(root) + 1)) == 1;
  }
  if (!ok) {
    remove_library_icon(copy);
    message_alert(ALERT_ERROR_OCCURRED, kLinkingIcons);
    return 0;
  }
  return copy;
}

// Puts back the link numbers a merge changed, as far as their entries are
// still there.
void unmerge(const std::vector<ClcmdRelinked>& merged) {
  const int32_t world = 1;
  // Goes backwards so that an icon moved more than once ends at its earliest link. If it was
  // recorded with 4 and then with 7, it gets 7 first and 4 last.
  for (auto it = merged.rbegin(); it != merged.rend(); ++it) {
    const NodeId icon = ndworld_node(world, it->icon);
    LibraryLink entry{};
    if (!node_is_valid(icon) || !clib_get_link_entry(world, it->previous, &entry) || !(entry.flags & CLIB_IN_USE))
      continue;
    const int32_t now = ndlib_get_link(icon);
    if (now == it->previous) continue;
    clib_add_uses(world, it->previous, 1, 0);
    // The last argument is 0 so that an entry left without users stays. clcmd_undo_move has
    // already gathered the entry numbers and goes on to unlink and retarget them.
    if (now > 0) clib_add_uses(world, now, -1, 0);
    ndlib_set_link(icon, it->previous);
    node_mark_changed(icon);
  }
}

// The piece's entries follow the library icon under its name, and take in
// the other entries of that name; the icons a merge moved are recorded.
void follow(const std::vector<int32_t>& entries, int32_t library, NodeId icon, std::vector<ClcmdRelinked>* merged) {
  if (entries.empty()) return;
  const int32_t world = 1;
  char name[kNameBuffer];
  ndlib_get_link_name(icon, name, sizeof name);
  // The entries all get the same library icon and name here, so the merge below can fold them into
  // the first one.
  for (int32_t n : entries) clib_retarget_entry(world, n, library, icon, name);
  ClibRelinked moved;
  clib_merge_links(world, entries.front(), name, &moved);
  // What the caller gets describes this merge alone, not earlier ones.
  merged->clear();
  for (const auto& [user, previous] : moved) {
    merged->push_back(ClcmdRelinked{static_cast<uint16_t>(ndworld_node_index(user)), static_cast<uint16_t>(previous)});
  }
  clwnd_redraw_icon(window_of_library(library), icon);
  redraw_users(icon);
}

}  // namespace

int32_t clcmd_move_between_libraries(const LibraryDrag& drag, ClcmdMoveUndo* undo) {
  const NodeId old_icon = drag.icon;
  const int32_t from = library_of_world(clcmd_world_of(old_icon));
  const int32_t to = clwnd_get_window_library(drag.target);
  if (from == 0 || to == 0 || from == to || !node_is_valid(old_icon)) return 0;
  if (drag.mode == CLWND_DRAG_COPY) {
    const NodeId icon = clcmd_add_library_icon(to, node_get_type(old_icon), title_of(old_icon).c_str(), old_icon, 1);
    if (!icon) return 0;
    // A copy goes without users and without a name to be found by, so that
    // it does not compete with the icon it was copied from.
    node_set_attr(icon, NODE_ATTR_LINKED_FROM_FILES, 0);
    ndlib_clear_link_name(icon);
    return 1;
  }
  // Read while the old icon is still in its library, for the undo to return it there.
  const int32_t position = node_get_position(old_icon);
  const NodeId icon = copy_to_library(old_icon, to, 1);
  if (!icon) return 0;
  const int32_t world = 1;
  const std::vector<int32_t> entries = entries_naming(world, from, old_icon);
  bool used = false;
  // The users must be looked at before the entry is unlinked. The entries are unlinked whatever
  // the answer below is, and only a yes to the question links them again.
  for (int32_t n : entries) {
    used = used || clib_get_link_users(world, n) > 0;
    clib_unlink_entry(world, n);
  }
  std::vector<ClcmdRelinked> merged;
  const bool fixed = used && message_alert(ALERT_FIX_LINKS, title_of(old_icon).c_str()) == kAnswerFixLinks;
  if (fixed) follow(entries, to, icon, &merged);
  remove_library_icon(old_icon);
  // The record names the new icon together with the old library and position: where the icon is
  // now and where it has to go back to.
  if (undo) *undo = ClcmdMoveUndo{icon, from, position, fixed ? 1 : 0, entries, merged, 0};
  return 1;
}

// Serves undo and redo in turn. An icon moved from library 2, position 5, to library 3 goes back
// to 2 at 5, while the record takes 3 and the position it had there. The next call then moves it
// forward again.
int32_t clcmd_undo_move(ClcmdMoveUndo* undo) {
  if (!undo || !node_is_valid(undo->icon)) return 0;
  const NodeId icon = undo->icon;
  const int32_t here = library_of_world(clcmd_world_of(icon));
  const int32_t back = undo->library;
  // Fails when the library to return to is not open or already holds the icon.
  if (here == 0 || cllibs_get_library_world(back) == 0 || here == back) return 0;
  const int32_t position = node_get_position(icon);
  const NodeId copy = copy_to_library(icon, back, undo->position);
  if (!copy) return 0;
  const int32_t world = 1;
  // The piece's entries that named the icon: in use again by an undo (they
  // named the icon before the move), and by a redo only when they followed
  // it then.
  std::vector<int32_t> entries;
  for (int32_t n : undo->entries) {
    LibraryLink entry{};
    // Entries given up since the move are left out, as their numbers no longer stand for this
    // link.
    if (clib_get_link_entry(world, n, &entry) && (entry.flags & CLIB_IN_USE)) entries.push_back(n);
  }
  const bool undoing = undo->undone == 0;
  // The merged icons must return to their own entries before those are unlinked and retargeted, or
  // they would stay on the entry that took them in.
  if (undoing) unmerge(undo->merged);
  for (int32_t n : entries) clib_unlink_entry(world, n);
  // A redo after a move whose links were not fixed leaves the entries unlinked, as the move did.
  if (undoing || undo->fixed) {
    std::vector<ClcmdRelinked> merged;
    follow(entries, back, copy, &merged);
    // Only a redo renews the list, because its merge is the one that the next undo has to take
    // apart.
    if (!undoing) undo->merged = merged;
  }
  // copy_to_library cleared the flag, so it is worked out again from the entries as they stand
  // now.
  node_set_attr(copy, NODE_ATTR_LINKED_FROM_FILES, has_linked_users(world, back, copy) ? 1 : 0);
  remove_library_icon(icon);
  undo->icon = copy;
  undo->library = here;
  undo->position = position;
  undo->undone = undoing ? 1 : 0;
  return 1;
}

// With relink_all the entries follow the icon to its new name; without it they are unlinked and
// their icons lose their source.
int32_t clcmd_set_library_link_name(const LibraryDrag& drag, const char* name, int32_t relink_all) {
  const NodeId icon = drag.icon;
  const int32_t library = library_of_world(clcmd_world_of(icon));
  if (library == 0 || !name || !node_is_valid(icon)) return 0;
  if (!ndlib_set_link_name(icon, name)) return 0;
  node_mark_changed(icon);
  const int32_t world = 1;
  for (int32_t n : entries_naming(world, library, icon)) {
    if (relink_all) {
      clib_retarget_entry(world, n, library, icon, name);
    } else {
      clib_unlink_entry(world, n);
    }
  }
  if (name[0]) {
    // An entry that already carries the new name is pointed at this icon and takes in others of
    // that name, so links that looked for the name find it here. An empty name skips this.
    if (const int32_t n = clib_find_link(world, library, node_get_type(icon), name)) {
      clib_retarget_entry(world, n, library, icon, nullptr);
      merge_into(world, n, name, nullptr);
    }
  }
  // Renaming can both break links and gain them, so the flag is set from the result rather than
  // from what was asked for.
  node_set_attr(icon, NODE_ATTR_LINKED_FROM_FILES, has_linked_users(world, library, icon) ? 1 : 0);
  clwnd_redraw_icon(window_of_library(library), icon);
  return 1;
}
