// The page-and-context functions that read the icon tree; see sfpage.h.
#include "script/sfpage.h"

#include <algorithm>
#include <cstring>

#include "core/noderec.h"
#include "model/hypertxt.h"
#include "model/node.h"
#include "model/title.h"
#include "script/sfarg.h"

namespace {

// Room for a title as title_get_title gives it.
constexpr int32_t kSfpageTitleRoom = 1024;
// Longest walk up the tree: a damaged parent chain ends it.
constexpr int32_t kSfpageMaxDepth = 65536;

// The cast turns a negative argument into a large unsigned id, so callers check the result with
// node_is_valid before reading the tree.
NodeId sfpage_icon_argument(int32_t count, ScriptValue* first, int32_t index) {
  return static_cast<NodeId>(sfarg_integer(count, first, index));
}

}  // namespace

void sfpage_short_title(NodeId icon, std::string* out) {
  out->clear();
  if (!icon || !node_is_valid(icon)) return;
  // The display title: a conditional response's is its condition, the
  // root's the piece's name.
  char title[kSfpageTitleRoom];
  title_get_title(icon, title, sizeof title);
  // Dashes are tested before escapes, so an escaped dash does not start a cut: in "a\--b" the
  // backslash is skipped and the first dash copied, then "-b" is no pair, which gives "a--b".
  for (const char* c = title; *c && out->size() < SFPAGE_SHORT_TITLE; ++c) {
    if (c[0] == '-' && c[1] == '-') break;
    // A backslash at the very end is copied as it is, since stepping past it would land on the
    // closing zero and the loop would run beyond the title.
    if (c[0] == '\\' && c[1]) ++c;
    *out += *c;
  }
}

MemHandle sfpage_keywords(int32_t count, ScriptValue* first) {
  const NodeId icon = sfpage_icon_argument(count, first, 0);
  if (!icon || !node_is_valid(icon)) return 0;
  int32_t length = 0;
  MemHandle item = hypertxt_read_index_item(icon, &length, HYPERTXT_KIND_KEYWORDS);
  if (!item) return 0;
  std::string text;
  const auto* bytes = static_cast<const char*>(pmem_lock(item));
  // The smaller of the reported length and the block's real size bounds the scan, and a negative
  // length counts as 0.
  const size_t size = std::min<size_t>(static_cast<size_t>(std::max(length, 0)), pmem_size(item));
  for (size_t at = 0; at < size;) {
    // Words are separated by zeros: "red", an empty word and "blue" become "red blue", because
    // empty words add neither text nor a blank.
    const size_t word = strnlen(bytes + at, size - at);
    if (word) {
      if (!text.empty()) text += ' ';
      text.append(bytes + at, word);
    }
    at += word + 1;
  }
  pmem_unlock(item);
  // The words have been copied into text by now, so the block this function received can be
  // released.
  pmem_free(item);
  return sfarg_new_text(text);
}

int32_t sfpage_page_containing(int32_t count, ScriptValue* first) {
  const NodeId icon = sfpage_icon_argument(count, first, 0);
  if (!icon || !node_is_valid(icon)) return 0;
  const NodeId framework = count > 1 ? sfpage_icon_argument(count, first, 1) : 0;
  // A framework that is passed must be valid even when it is 0; only leaving the argument out
  // selects the nearest Framework.
  if (count > 1 && (!node_is_valid(framework) || node_get_type(framework) != NODE_FRAMEWORK)) return 0;
  NodeId below = icon;
  NodeId above = node_get_parent(icon);
  for (int32_t depth = 0; above && depth < kSfpageMaxDepth; ++depth) {
    // With an icon in a map that hangs on the framework, the first step moves below to the map,
    // the second finds the framework above it and returns the map.
    if (framework ? above == framework : node_get_type(above) == NODE_FRAMEWORK) return static_cast<int32_t>(below);
    below = above;
    above = node_get_parent(above);
  }
  return 0;
}

MemHandle sfpage_icon_title_short(int32_t count, ScriptValue* first) {
  std::string title;
  sfpage_short_title(sfpage_icon_argument(count, first, 0), &title);
  return sfarg_new_text(title);
}
