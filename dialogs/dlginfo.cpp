// Icon information and Show Library Links.
#include "dialogs/dlginfo.h"

#include <cstdio>
#include <vector>

#include "core/fspec.h"
#include "core/fspglue.h"
#include "core/intl.h"
#include "core/message.h"
#include "core/ndlib.h"
#include "core/ndworld.h"
#include "core/str.h"
#include "core/nodeattr.h"
#include "core/noderec.h"
#include "core/wbs.h"
#include "desk/wnd.h"
#include "dialogs/dlgctl.h"
#include "dialogs/dlglist.h"
#include "flowline/clcmd.h"
#include "flowline/maputil.h"
#include "flowline/maputil_preview.h"
#include "model/clib.h"
#include "model/cllibs.h"
#include "model/node.h"
#include "piece/ndcontent.h"
#include "platform/pctl.h"
#include "platform/ppal.h"
#include "resources/alertids.h"
#include "resources/strids.h"

namespace {

// Answers the messages of the icon information dialogs and of Show Library Links. On loading, the
// handlers fill the controls from the icon or from a walk over the piece; on a notification they
// preview, select, update or jump to an icon. Updates are recorded in a list kept in the dialog's
// own window data, and dlginfo_finish disposes of that list when the closing message arrives. The
// enabling functions derive the button states from the current selection, so they run after each
// change that this code makes to it.
constexpr int32_t kDlginfoPieceWorld = 1;
constexpr int32_t kDlginfoNameRoom = 40;
// The answer of both confirmation alerts that lets an update go ahead; with another answer no icon
// is touched.
constexpr int32_t kDlginfoAnswerUpdate = 1;
// Given to the confirmation alerts according to the selection count: 1 for exactly one entry, 2
// for more.
constexpr int32_t kDlginfoOneIcon = 1;
constexpr int32_t kDlginfoSeveralIcons = 2;
constexpr AttrId kDlginfoHasUsers = 6;

// The dialog's own data: the updated-icons list, and whether a preview runs.
struct DlginfoData {
  // Null until dlginfo_updated creates it; the dialog owns it until dlginfo_finish deletes it.
  // Nothing here initialises these two fields, so both must start as zero.
  DynArray* updated;
  int32_t previewing;
};

// The own data lies directly behind the DialogWindowData header, hence data + 1. A dialog that
// reserved less than this struct gives null, which the callers test before use; both handlers ask
// for the size in DLG_MSG_OWN_DATA_SIZE.
DlginfoData* dlginfo_data(WindowId dialog) {
  DialogWindowData* data = dlg_get_window_data(dialog);
  if (!data || data->own_size < static_cast<int32_t>(sizeof(DlginfoData))) return nullptr;
  return reinterpret_cast<DlginfoData*>(data + 1);
}

// Creates the list on first request and gives the same one afterwards, so several update runs in
// one dialog end up in a single undo operation. Null when there is no own data or the list cannot
// be set up.
DynArray* dlginfo_updated(WindowId dialog) {
  DlginfoData* data = dlginfo_data(dialog);
  if (!data) return nullptr;
  if (!data->updated) {
    data->updated = new DynArray;
    if (!wbs_create(data->updated, sizeof(ClcmdSavedIcon), nullptr)) {
      // The field goes back to null, so dlginfo_finish will not commit or free a list that was
      // never set up, and a later call can try again.
      delete data->updated;
      data->updated = nullptr;
    }
  }
  return data->updated;
}

// Close hands the list to the undo log; any other close frees it.
void dlginfo_finish(WindowId dialog, int32_t result) {
  DlginfoData* data = dlginfo_data(dialog);
  if (!data) return;
  // A preview still running is ended before the window it was started from goes away.
  if (data->previewing) maputil_end_preview();
  data->previewing = 0;
  // Without a list nothing was recorded, so there is nothing to commit or free.
  if (!data->updated) return;
  if (result == DLG_ID_OK) {
    clcmd_commit_saved_list(data->updated);
  } else {
    clcmd_free_saved_list(data->updated);
  }
  // The two calls above deal with the saved entries; the DynArray object itself is deleted here in
  // either case. Clearing the pointer keeps a second call from releasing it twice.
  delete data->updated;
  data->updated = nullptr;
}

// The buffer starts zeroed, so an icon without a title gives "", which dlginfo_list_text relies
// on.
std::string dlginfo_title(NodeId icon) {
  char title[256] = {};
  node_get_title(icon, title, sizeof title);
  return title;
}


// Library 0 stands for no library and gives "", as does one without a file spec. The spec is
// released here once its path has been copied out, and the path is then shortened to 40
// characters.
std::string dlginfo_library_name(int32_t library) {
  SpecRoot* spec = library ? cllibs_get_library_spec(library) : nullptr;
  if (!spec) return "";
  char path[1024] = {};
  fspglue_get_display_name(spec, path, sizeof path, 2);
  fspglue_free_spec(spec);
  return fspec_shorten_path(path, kDlginfoNameRoom);
}

// Every icon of the piece whose link resolves to the library icon.
std::vector<NodeId> dlginfo_users(NodeId library_icon) {
  struct Walk {
    NodeId library_icon;
    std::vector<NodeId> users;
  } walk{library_icon, {}};
  node_walk(
      ndworld_node(kDlginfoPieceWorld, 1), 1,
      [](NodeId node, void* data) {
        auto* w = static_cast<Walk*>(data);
        // Link 0 means the icon is not linked, so it is never resolved. A broken link resolves to
        // 0 and therefore cannot equal the library icon looked for.
        const int32_t link = ndlib_get_link(node);
        if (link && clib_resolve_link(kDlginfoPieceWorld, link) == w->library_icon) w->users.push_back(node);
        return 1;
      },
      &walk);
  return walk.users;
}

void dlginfo_set(WindowId dialog, int32_t control, const std::string& text) { dlg_set_item_text(dialog, control, text.c_str()); }

// An update takes any number of entries, but one icon at a time can be shown in the map. With
// three users selected, Update is on and Show Icon is off.
void dlginfo_library_enables(WindowId dialog) {
  const int32_t selected = dlg_list_selection_count(dialog, DLGINFO_USERS);
  dlg_enable_item(dialog, DLGINFO_UPDATE, selected >= 1 ? 1 : 0);
  dlg_enable_item(dialog, DLGINFO_SHOW_ICON, selected == 1 ? 1 : 0);
}

// Fills the controls the three information dialogs share, then those of the linked icon or of the
// library icon, chosen by dialog number. Runs after the default handler has loaded the dialog.
void dlginfo_loaded(WindowId dialog, int32_t id, NodeId icon) {
  char caption[512] = {};
  clib_format_icon_name(icon, caption, sizeof caption);
  pwin_set_text(dialog, caption);
  char line[256] = {};
  std::snprintf(line, sizeof line, "%ld bytes", static_cast<long>(ndworld_node_size(icon)));
  dlginfo_set(dialog, DLGINFO_SIZE, line);
  std::snprintf(line, sizeof line, "%ld", static_cast<long>(icon));
  dlginfo_set(dialog, DLGINFO_ID, line);
  uint32_t stamp = 0;
  // A stamp of 0 counts as no date, just like a failed read.
  const bool stamped = node_get_change_stamp(icon, &stamp) && stamp != 0;
  if (stamped) {
    intl_format_short_date(line, sizeof line, stamp);
    dlginfo_set(dialog, DLGINFO_MODIFIED, line);
  }
  // Control 9, directly below the date's number 10, is shown or hidden with it, so no prompt
  // stands beside an empty date.
  dlg_show_item(dialog, DLGINFO_MODIFIED - 1, stamped ? 1 : 0);
  dlg_show_item(dialog, DLGINFO_MODIFIED, stamped ? 1 : 0);
  // In dialog 152 the same control holds the number of users, which is written further down once
  // the list is filled.
  if (id != DLGINFO_LIBRARY) dlginfo_set(dialog, DLGINFO_COUNT, node_get_attr(icon, NODE_ATTR_TITLE_REFERENCED) ? "Yes" : "No");
  if (id == DLGINFO_LINKED) {
    // Link numbers are looked up within a world, so the icon's own world is used here and not the
    // fixed world of the piece.
    const int32_t world = ndworld_node_world(icon);
    const int32_t link = ndlib_get_link(icon);
    char name[256] = {};
    clib_get_link_name(world, link, name, sizeof name);
    dlginfo_set(dialog, DLGINFO_LINK_NAME, name);
    const NodeId original = clib_resolve_link(world, link);
    // An original of 0 means the link is broken. The text says so, and Preview and Find Original
    // are disabled because they would have no icon to work on.
    dlginfo_set(dialog, DLGINFO_LINKED_TO, original ? dlginfo_title(original) : "{Broken Link}");
    dlginfo_set(dialog, DLGINFO_IN_LIBRARY, dlginfo_library_name(clib_get_link_library(world, link)));
    dlg_enable_item(dialog, DLGINFO_PREVIEW, original ? 1 : 0);
    dlg_enable_item(dialog, DLGINFO_FIND_ORIGINAL, original ? 1 : 0);
  }
  if (id == DLGINFO_LIBRARY) {
    char name[256] = {};
    ndlib_get_link_name(icon, name, sizeof name);
    dlginfo_set(dialog, DLGINFO_LINK_NAME, name);
    dlg_list_clear(dialog, DLGINFO_USERS);
    // The attribute spares a walk over the whole piece for a library icon without users; the list
    // then stays empty and the count below is 0.
    if (node_get_attr(icon, kDlginfoHasUsers)) {
      for (NodeId user : dlginfo_users(icon)) dlg_list_add(dialog, DLGINFO_USERS, dlginfo_title(user).c_str(), static_cast<int32_t>(user));
    }
    const int32_t count = dlg_list_count(dialog, DLGINFO_USERS);
    dlginfo_set(dialog, DLGINFO_COUNT, std::to_string(count));
    dlg_enable_item(dialog, DLGINFO_SELECT_ALL, count > 0 ? 1 : 0);
    dlginfo_library_enables(dialog);
  }
}

// Updates the selected entries of the list from their library icons; the
// first selected broken link is reported once (check_broken) and skipped.
void dlginfo_update_selected(WindowId dialog, int32_t list, bool check_broken) {
  DynArray* updated = dlginfo_updated(dialog);
  // The positions are gathered before any update because the loop below changes the selection.
  // They remain valid, as entries are deselected but never removed.
  std::vector<int32_t> positions;
  for (int32_t i = 1; i <= dlg_list_count(dialog, list); ++i) {
    if (dlg_list_is_selected(dialog, list, i)) positions.push_back(i);
  }
  const bool several = positions.size() > 1;
  bool broken_told = false;
  for (int32_t position : positions) {
    const auto icon = static_cast<NodeId>(dlg_list_get_data(dialog, list, position));
    if (check_broken && !clib_get_library_icon(icon)) {
      if (!broken_told) message_alert(ALERT_BROKEN_LINKS_NOT_UPDATED);
      broken_told = true;
      // A broken entry keeps its selection, and the entries after it are still updated.
      continue;
    }
    if (!clcmd_update_linked_icon(icon, updated)) {
      message_alert(ALERT_CANNOT_UPDATE_ICON, dlginfo_title(icon).c_str());
      // With several entries selected, those already updated have been deselected, while the
      // failing one and those after it stay selected. If 2, 5 and 7 are selected and 5 fails, 2 is
      // updated and deselected, and 5 and 7 remain.
      break;
    }
    // A single selected entry stays selected after its update, so the buttons that need a
    // selection remain usable.
    if (several) dlg_list_set_selected(dialog, list, position, 0);
  }
}

// Asks first, naming the library icon. No check for broken links is requested, since the listed
// users were found by resolving their links to this very icon.
void dlginfo_library_update(WindowId dialog, NodeId library_icon) {
  const int32_t selected = dlg_list_selection_count(dialog, DLGINFO_USERS);
  if (selected < 1) return;
  const int32_t answer = message_alert(ALERT_UPDATE_FROM_LIBRARY_ICON, selected == 1 ? kDlginfoOneIcon : kDlginfoSeveralIcons,
                                       dlginfo_title(library_icon).c_str());
  if (answer != kDlginfoAnswerUpdate) return;
  dlginfo_update_selected(dialog, DLGINFO_USERS, false);
  dlginfo_library_enables(dialog);
}

// Gives the icon of the first selected entry, or 0 when there is none. List positions count from
// 1, and the icon ID is the data stored with each entry.
NodeId dlginfo_single_selected(WindowId dialog, int32_t list) {
  for (int32_t i = 1; i <= dlg_list_count(dialog, list); ++i) {
    if (dlg_list_is_selected(dialog, list, i)) return static_cast<NodeId>(dlg_list_get_data(dialog, list, i));
  }
  return 0;
}

// Changes just the selection; both callers refresh their buttons right afterwards.
void dlginfo_select_all(WindowId dialog, int32_t list) {
  for (int32_t i = 1; i <= dlg_list_count(dialog, list); ++i) dlg_list_set_selected(dialog, list, i, 1);
}

// ---- Show Library Links ----

void dlginfo_links_enables(WindowId dialog) {
  // Broken links can be shown but not updated: with one broken entry selected only Show is
  // enabled, with two neither button is.
  const int32_t selected = dlg_list_selection_count(dialog, DLGINFO_LINK_LIST);
  dlg_enable_item(dialog, DLGINFO_LINKS_UPDATE, selected >= 1 && !dlg_get_check(dialog, DLGINFO_BROKEN) ? 1 : 0);
  dlg_enable_item(dialog, DLGINFO_LINKS_SHOW, selected == 1 ? 1 : 0);
}

// Rebuilds the list from the whole piece according to the radio buttons, so the check state has to
// be right before the call. The selection made in the dialog is lost and replaced by that of the
// map.
void dlginfo_links_fill(WindowId dialog) {
  const bool broken = dlg_get_check(dialog, DLGINFO_BROKEN) != 0;
  struct Walk {
    WindowId dialog;
    bool broken;
  } walk{dialog, broken};
  dlg_list_clear(dialog, DLGINFO_LINK_LIST);
  node_walk(
      ndworld_node(kDlginfoPieceWorld, 1), 1,
      [](NodeId node, void* data) {
        const auto* w = static_cast<const Walk*>(data);
        const int32_t link = ndlib_get_link(node);
        if (!link) return 1;
        const bool resolves = clib_resolve_link(kDlginfoPieceWorld, link) != 0;
        // Leaves out the icons of the other kind. With Broken checked a link that resolves is
        // skipped; with Unbroken checked (false) one that does not resolve (false) is skipped.
        if (resolves == w->broken) return 1;
        const int32_t position = dlg_list_add(w->dialog, DLGINFO_LINK_LIST, dlginfo_list_text(node).c_str(), static_cast<int32_t>(node));
        // Icons selected in the map start out selected here, so the buttons can act on them at
        // once.
        if (maputil_is_icon_selected(node)) dlg_list_set_selected(w->dialog, DLGINFO_LINK_LIST, position, 1);
        return 1;
      },
      &walk);
  dlginfo_links_enables(dialog);
}

void dlginfo_links_update(WindowId dialog) {
  const int32_t selected = dlg_list_selection_count(dialog, DLGINFO_LINK_LIST);
  if (selected < 1 || dlg_get_check(dialog, DLGINFO_BROKEN)) return;
  const int32_t answer = message_alert(ALERT_UPDATE_LINKED_ICONS, selected == 1 ? kDlginfoOneIcon : kDlginfoSeveralIcons);
  if (answer != kDlginfoAnswerUpdate) return;
  // The links were sorted when the list was filled, so each is tested again now, in case it no
  // longer leads to a library icon.
  dlginfo_update_selected(dialog, DLGINFO_LINK_LIST, true);
  dlginfo_links_enables(dialog);
}

// Closes with DLG_ID_OK, the result for which dlginfo_finish commits the recorded updates. The
// icon must be determined before the call, because the list it comes from goes with the dialog;
// with 0 the dialog just closes.
void dlginfo_close_and_show(WindowId dialog, NodeId icon) {
  dlg_close_modeless(dialog, DLG_ID_OK);
  if (icon) maputil_show_icon_in_map(icon);
}

}  // namespace

std::string dlginfo_type_name(NodeId icon) {
  const int32_t type = node_get_type(icon);
  char name[64] = {};
  if (type >= NODE_DISPLAY && type <= NODE_NAVIGATE) str_load_string(name, sizeof name, STR_ICON_TYPE_NAMES, type - 1);
  return name;
}

std::string dlginfo_list_text(NodeId icon) {
  const std::string title = dlginfo_title(icon);
  if (!title.empty()) return title;
  char line[128] = {};
  std::snprintf(line, sizeof line, "%s icon with ID %ld", dlginfo_type_name(icon).c_str(), static_cast<long>(icon));
  return line;
}

int32_t dlginfo_handler(int32_t message, DialogMessage* block) {
  const WindowId dialog = block->dialog;
  const auto icon = static_cast<NodeId>(block->context);
  switch (message) {
    case DLG_MSG_OWN_DATA_SIZE: return static_cast<int32_t>(sizeof(DlginfoData));
    case DLG_MSG_LOADED: {
      const int32_t loaded = dlg_default_handler(message, block, nullptr);
      // The controls are filled only if the default handler succeeded; its result is passed on
      // either way.
      if (loaded) dlginfo_loaded(dialog, block->dialog_id, icon);
      return loaded;
    }
    // The recorded updates are settled before the default handler closes the dialog, while the own
    // data can still be reached.
    case DLG_MSG_CLOSING: dlginfo_finish(dialog, block->control); return dlg_default_handler(message, block, nullptr);
    case DLG_MSG_NOTIFY: {
      DlginfoData* data = dlginfo_data(dialog);
      // A notification from another control ends the preview. The glyph is excepted because it
      // also notifies when it merely needs drawing. Pressing Preview again ends the running
      // preview and starts a new one.
      if (data && data->previewing && block->control != DLGINFO_GLYPH) {
        maputil_end_preview();
        data->previewing = 0;
      }
      switch (block->control) {
        case DLGINFO_GLYPH:
          if (block->code == DLG_CODE_DRAW) {
            const auto* item = static_cast<const DialogDrawItem*>(block->pointer);
            pctl_fill(item->dc, item->rect, ppal_get_sys_color(PCTL_COLOR_FACE));
            // The glyph is centred on the midpoint of the control: edges 10 and 42 give 26.
            maputil_draw_glyph_centred(item->dc, icon, 0, (item->rect.left + item->rect.right) / 2,
                                       (item->rect.top + item->rect.bottom) / 2, 0);
          }
          return 0;
        case DLGINFO_PREVIEW: {
          const WindowId map = maputil_find_icon_window(icon);
          if (data && maputil_begin_preview(map, icon)) {
            data->previewing = 1;
            // As in the map: the capture goes to the icon's map window,
            // whose next press anywhere ends the preview.
            if (map) wnd_set_capture(map);
          }
          return 0;
        }
        case DLGINFO_FIND_ORIGINAL:
          // Arguments are evaluated first, so the library icon is found before the dialog closes.
          if (block->dialog_id == DLGINFO_LINKED) dlginfo_close_and_show(dialog, clib_get_library_icon(icon));
          return 0;
        case DLGINFO_USERS:
          if (block->dialog_id == DLGINFO_LIBRARY) dlginfo_library_enables(dialog);
          return 0;
        case DLGINFO_SHOW_ICON: dlginfo_close_and_show(dialog, dlginfo_single_selected(dialog, DLGINFO_USERS)); return 0;
        case DLGINFO_SELECT_ALL:
          dlginfo_select_all(dialog, DLGINFO_USERS);
          dlginfo_library_enables(dialog);
          return 0;
        case DLGINFO_UPDATE: dlginfo_library_update(dialog, icon); return 0;
        default: break;
      }
      return dlg_default_handler(message, block, nullptr);
    }
    default: return dlg_default_handler(message, block, nullptr);
  }
}

int32_t dlginfo_links_handler(int32_t message, DialogMessage* block) {
  const WindowId dialog = block->dialog;
  switch (message) {
    case DLG_MSG_OWN_DATA_SIZE: return static_cast<int32_t>(sizeof(DlginfoData));
    case DLG_MSG_LOADED: {
      const int32_t loaded = dlg_default_handler(message, block, nullptr);
      if (loaded) {
        // The list is created at loading here, before any update can be asked for; the information
        // dialogs create theirs at the first update.
        dlginfo_updated(dialog);
        // The radio button is set before filling, since dlginfo_links_fill reads it to decide
        // which links to list.
        dlg_check_radio(dialog, DLGINFO_UNBROKEN, DLGINFO_BROKEN, DLGINFO_UNBROKEN);
        dlginfo_links_fill(dialog);
      }
      return loaded;
    }
    case DLG_MSG_CLOSING: dlginfo_finish(dialog, block->control); return dlg_default_handler(message, block, nullptr);
    case DLG_MSG_NOTIFY:
      switch (block->control) {
        case DLGINFO_UNBROKEN:
        case DLGINFO_BROKEN: dlginfo_links_fill(dialog); return 0;
        case DLGINFO_LINK_LIST: dlginfo_links_enables(dialog); return 0;
        case DLGINFO_LINKS_UPDATE: dlginfo_links_update(dialog); return 0;
        case DLGINFO_LINKS_SHOW: dlginfo_close_and_show(dialog, dlginfo_single_selected(dialog, DLGINFO_LINK_LIST)); return 0;
        case DLGINFO_LINKS_SELECT_ALL:
          dlginfo_select_all(dialog, DLGINFO_LINK_LIST);
          dlginfo_links_enables(dialog);
          return 0;
        default: break;
      }
      return dlg_default_handler(message, block, nullptr);
    default: return dlg_default_handler(message, block, nullptr);
  }
}
