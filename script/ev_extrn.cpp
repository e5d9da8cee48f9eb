// Variable references as the compiler resolves and prints them; see
// ev_extrn.h.
#include "script/ev_extrn.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "core/aprintf.h"
#include "core/ndworld.h"
#include "model/node.h"
#include "model/title.h"
#include "platform/pres.h"
#include "script/hooks.h"
#include "script/varstore.h"
#include "script/sysvar.h"

namespace {

// Longest variable name.
constexpr size_t kNameLimit = VAR_NAME_SIZE - 1;

// Compile errors of references.
constexpr ErrorCode kUndefinedVariable = 22;
constexpr ErrorCode kEvExtrnNoSuchIcon = 23;
constexpr ErrorCode kNotForAt = 24;
constexpr ErrorCode kUserWithAt = 25;
constexpr ErrorCode kEvExtrnAmbiguousTitle = 26;
constexpr ErrorCode kNameTooLong = 27;
constexpr ErrorCode kEvExtrnReservedTitle = 28;
constexpr ErrorCode kReservedWord = 31;
constexpr ErrorCode kAtInLibrary = 32;

// Whether the icon lies under its file's flowline root (index 1); library
// icons hang below index 2 and do not.
bool on_flowline(NodeId icon) {
  return node_is_within(icon, ndworld_node(ndworld_node_world(icon), NODE_ROOT));
}

}  // namespace

ErrorCode ev_extrn_lookup_variable(NodeId icon, const char* name, const char* title, VariableRef* out) {
  *out = VariableRef{0, EXTRN_AT_ICON_VARIABLE};
  int32_t world = ndworld_node_world(icon);
  bool with_title = title != nullptr;
  VarId id = EXTRN_AT_ICON_VARIABLE;
  if (name && *name) {
    if (std::strlen(name) > kNameLimit) return kNameTooLong;
    // The run-time temporaries of external code are only named by
    // expressions outside the flowline (those evaluated for the code).
    if (!on_flowline(icon)) {
      if (VarId temporary = varstore().find_temporary(name)) {
        if (with_title) return kUserWithAt;
        out->id = temporary;
        return 0;
      }
    }
    if (VarId user = var_find_user_variable(static_cast<uint32_t>(world), name)) {
      if (with_title) return kUserWithAt;
      out->id = user;
      return 0;
    }
    id = sysvar_lookup_name(name);
    if (!id) return with_title ? kUserWithAt : kUndefinedVariable;
    if (sysvar_is_reserved(id)) return kReservedWord;
    if (with_title && !on_flowline(icon)) return kAtInLibrary;
    if (!with_title) {
      out->id = id;
      return 0;
    }
  } else if (!with_title) {
    return kUndefinedVariable;
  }
  SysVarRecord record;
  if (!sysvar_get_record(id, &record) || (record.flags & SYSVAR_ICON_KIND_MASK) == 0) return kNotForAt;
  if (!*title || title_is_reserved(title)) return kEvExtrnReservedTitle;
  int32_t unique = 0;
  NodeId found = node_find_by_title(world, title, 0, &unique);
  if (!found) return kEvExtrnNoSuchIcon;
  if (!unique) return kEvExtrnAmbiguousTitle;
  // The icon is now named by its title in an expression: its title must
  // stay unique.
  node_set_attr(found, NODE_ATTR_TITLE_REFERENCED, 1);
  out->icon = static_cast<int16_t>(ndworld_node_index(found));
  out->id = id;
  return 0;
}

bool ev_extrn_is_assignable(VarId id) {
  switch (var_get_id_class(id)) {
    case 1:
    case 3: return true;
    case 2: return sysvar_is_settable(id);
    default: return false;
  }
}

int32_t ev_extrn_variable_text(NodeId icon, const VariableRef& ref, char* text, int32_t size) {
  int32_t world = ndworld_node_world(icon);
  NodeId at = ndworld_node(world, static_cast<uint16_t>(ref.icon));
  return var_get_reference_text(static_cast<uint32_t>(world), ref.id, at, text, size);
}

MemHandle ev_extrn_error_text(ErrorCode code, const char* source, int32_t position, int32_t length) {
  char text[EXTRN_ERROR_TEXT_LIMIT + 1] = "";
  if (code != 0) {
    std::string insert;
    ErrorCode shown = code;
    if (code < 0 || code > EXTRN_LAST_COMPILE_ERROR) {
      shown = EXTRN_INTERNAL_ERROR;
      insert = std::to_string(code);
    } else if (source && position >= 0 && length > 0) {
      // The caller's position and length are clamped to the source.
      size_t size = std::strlen(source);
      if (static_cast<size_t>(position) < size) {
        size_t count = std::min<size_t>({static_cast<size_t>(length), EXTRN_ERROR_TEXT_LIMIT,
                                         size - static_cast<size_t>(position)});
        insert.assign(source + position, count);
      }
    }
    const char* format = pres_find_string(static_cast<uint16_t>(EXTRN_ERROR_TEXTS + shown));
    aprintf_format(text, sizeof text, format ? format : "", insert.c_str());
  }
  size_t size = std::strlen(text) + 1;
  MemHandle block = pmem_alloc(size, PMEM_MOVABLE);
  if (!block) return 0;
  std::memcpy(pmem_address(block), text, size);
  return block;
}
