// The Transition Options dialog.
#include "dialogs/dlgtrans.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <strings.h>
#include <vector>

#include "core/fspec.h"
#include "core/mem32.h"
#include "core/ndgroup.h"
#include "core/ndworld.h"
#include "core/nodeattr.h"
#include "core/noderec.h"
#include "core/nodeprop.h"
#include "desk/wnd.h"
#include "dialogs/dlgctl.h"
#include "dialogs/dlgerase.h"
#include "dialogs/dlglist.h"
#include "dialogs/dlgnode.h"
#include "engine/exdisp.h"
#include "engine/exkernel.h"
#include "engine/exobj.h"
#include "engine/exwind.h"
#include "engine/fx.h"
#include "engine/key.h"
#include "graphics/font.h"
#include "graphics/sim.h"
#include "media/exmovie.h"
#include "model/node.h"
#include "platform/pwin.h"

namespace {

// Lets the user choose a transition, built in or from a plug-in, and keeps it on an icon. Loading
// works out which attributes and properties hold the transition, builds a DlgtransState reached
// through the window's own data, and selects the stored entry. After that a category fills the
// transition list, and selecting a transition brings its working record into the controls while
// the record left behind keeps what was typed. The chosen code reaches the icon only through
// dlgtrans_store, on OK or Apply, and Apply then previews what was stored.
constexpr int32_t kDlgtransBuiltinSlots = 23;
constexpr int32_t kDlgtransInteractionDialog = 104;
constexpr int32_t kDlgtransFileSetupDialog = 133;
constexpr int32_t kDlgtransAltKey = 0x10012;
constexpr int32_t kDlgtransFileLimit = 45;
constexpr int32_t kDlgtransCategoryLimit = 64;
constexpr double kDlgtransMaxSeconds = 30;
constexpr double kDlgtransMaxSmoothness = 128;
constexpr uint32_t kDlgtransSecondsFormat = 0x802;

// Working record flags.
constexpr int32_t kDlgtransEntireChecked = 0x1;
constexpr int32_t kDlgtransChangingChecked = 0x2;
constexpr int32_t kDlgtransEntireEnabled = 0x4;
constexpr int32_t kDlgtransChangingEnabled = 0x8;
constexpr int32_t kDlgtransAboutEnabled = 0x10;
constexpr int32_t kDlgtransOptionsEnabled = 0x20;
constexpr int32_t kDlgtransSmoothEnabled = 0x40;
constexpr int32_t kDlgtransDurationEnabled = 0x80;

// The categories whose display texts are the program's own (index 0 to 6).
constexpr const char* kDlgtransKnownCategories[] = {"Cover", "Dissolve", "Other", "Push", "Reveal", "Strips", "Wipe"};

// Working settings of one transition while the dialog is open. The numbers are kept as text so
// that whatever was typed comes back unchanged. With options_valid set, an empty options vector is
// a real answer, meaning that the plug-in has nothing to store.
struct DlgtransRecord {
  bool used = false;
  int32_t flags = 0;
  std::string duration;
  std::string smoothness;
  std::vector<uint8_t> options;  // from Options...
  bool options_valid = false;
};

struct DlgtransCategory {
  std::string name;
  int32_t known;  // 0 to 6, or -1
};

// Made by dlgtrans_loaded and deleted on DLG_MSG_DISCARD. The category vector must stay in step
// with the category list, because entries are matched by position.
struct DlgtransState {
  NodeId icon = 0;
  FxPlace place{};
  bool return_transition = false;
  // Cleared when the stored plug-in cannot be found, so that no other transition is selected in
  // its place.
  bool preselect = true;
  int32_t shown = -1;  // the code whose settings the controls show
  std::vector<DlgtransRecord> builtin = std::vector<DlgtransRecord>(kDlgtransBuiltinSlots);
  std::vector<DlgtransRecord> plugins;  // plug-in n at n - 1
  std::vector<DlgtransCategory> categories;  // list entries from the third on
};

// The window's own data is a raw block of the size given for DLG_MSG_OWN_DATA_SIZE, so it holds
// only a pointer to the C++ state. Loading deletes whatever the pointer holds, so it must be null
// or a live state by then.
struct DlgtransData {
  DlgtransState* state;
};

// Gives null before loading has succeeded and after the discard, so handlers must test the result.
DlgtransState* dlgtrans_state(WindowId dialog) {
  auto* data = static_cast<DlgtransData*>(dlg_get_own_data(dialog));
  return data ? data->state : nullptr;
}

bool dlgtrans_same(const std::string& a, const std::string& b) { return strcasecmp(a.c_str(), b.c_str()) == 0; }

// The subject of the dialog: where its transition is kept.
bool dlgtrans_subject(NodeId icon, FxPlace* place, bool* return_transition, bool* interaction_erase) {
  *return_transition = false;
  *interaction_erase = false;
  // The root icon stands for the return transition, which is kept in its show place. It is settled
  // before the test for the File Setup dialog below, which refuses other icons while that dialog
  // is open.
  if (ndworld_node_index(icon) == NODE_ROOT) {
    *return_transition = true;
    return fx_place_of(icon, FX_SELECTOR_SHOW, place);
  }
  if (wnd_find_kind(static_cast<int16_t>(kDlgtransFileSetupDialog))) return false;
  // An interaction icon has both a show and an erase transition. The erase one is meant when the
  // interaction dialog (104) is open for this very icon.
  const bool erase = node_get_type(icon) == NODE_INTERACTION &&
                     wnd_find(static_cast<int16_t>(kDlgtransInteractionDialog), static_cast<int32_t>(icon)) != 0;
  *interaction_erase = erase;
  return fx_place_of(icon, erase ? FX_SELECTOR_ERASE : FX_SELECTOR_SHOW, place);
}

const char* dlgtrans_caption(NodeId icon, bool return_transition, bool interaction_erase) {
  if (return_transition) return "Return Transition";
  if (interaction_erase || node_get_type(icon) == NODE_ERASE) return "Erase Transition";
  if (node_get_type(icon) == NODE_FRAMEWORK) return "Page Transition";
  return "Transition";
}

std::string dlgtrans_text_prop(NodeId icon, uint16_t tag, size_t limit) {
  uint16_t length = 0;
  const uint8_t* value = ndgroup_find_prop(icon, tag, &length);
  if (!value) return {};
  std::string text(reinterpret_cast<const char*>(value), length);
  // The property may lack a terminator, in which case find gives npos and the size or the limit
  // decides. Ten bytes that start with "Wipe" and a zero give four characters.
  text.resize(std::min({text.find('\0'), text.size(), limit}));
  return text;
}

void dlgtrans_set_text_prop(NodeId icon, uint16_t tag, const std::string& text) {
  // The terminating zero is stored too, so "Wipe" takes five bytes.
  ndgroup_set_prop(icon, tag, text.c_str(), static_cast<uint32_t>(text.size() + 1));
}

std::string dlgtrans_plugin_text(int32_t n, const char* key, int32_t limit) {
  std::vector<char> buffer(static_cast<size_t>(limit) + 1, '\0');
  // A nonzero result means failure and is passed on as an empty text, which callers treat as a
  // value not given. The spare byte leaves room for the terminator at the full limit.
  if (fx_get_transition_value(n, key, FX_VALUE_TEXT, buffer.data(), limit + 1) != 0) return {};
  return buffer.data();
}

int32_t dlgtrans_plugin_int(int32_t n, const char* key) {
  int32_t value = 0;
  // A value the plug-in does not give counts as 0, so a missing capability word switches its
  // controls off.
  return fx_get_transition_value(n, key, FX_VALUE_INT, &value, sizeof value) == 0 ? value : 0;
}

std::string dlgtrans_symbol(int32_t n) {
  char symbol[FX_SYMBOL_SIZE + 1] = {};
  fx_get_transition_symbol(n, symbol, sizeof symbol);
  return symbol;
}

std::string dlgtrans_display_name(int32_t n) {
  std::string name = dlgtrans_plugin_text(n, "displayNameString", FX_NAME_SIZE);
  return name.empty() ? dlgtrans_symbol(n) : name;
}

int32_t dlgtrans_stored_code(const DlgtransState& s) { return node_get_attr(s.icon, s.place.code); }

// The plug-in the icon stores (255 + n), or 0.
int32_t dlgtrans_stored_plugin(const DlgtransState& s) {
  // The code attribute holds plain FX_PLUGIN_BASE for any plug-in; the symbol, one tag above the
  // name, tells which. Since 0 is also a valid built-in code, a caller must check the stored code
  // before reading 0 as a missing plug-in.
  if (dlgtrans_stored_code(s) != FX_PLUGIN_BASE) return 0;
  const std::string symbol = dlgtrans_text_prop(s.icon, static_cast<uint16_t>(s.place.name_property + 1), FX_SYMBOL_SIZE);
  const int32_t n = fx_find_transition(symbol.c_str());
  return n ? FX_PLUGIN_BASE + n : 0;
}

DlgtransRecord* dlgtrans_record(DlgtransState& s, int32_t code) {
  // Codes between the built-in slots and the first plug-in have no record, and neither does -1.
  // Code FX_PLUGIN_BASE + 2 gives plugins[1].
  if (code >= 0 && code < kDlgtransBuiltinSlots) return &s.builtin[static_cast<size_t>(code)];
  const int32_t n = code - FX_PLUGIN_BASE;
  if (n >= 1 && n <= static_cast<int32_t>(s.plugins.size())) return &s.plugins[static_cast<size_t>(n - 1)];
  return nullptr;
}

std::string dlgtrans_seconds_text(int32_t milliseconds) {
  char text[32] = {};
  font_format_number(milliseconds * 0.001, kDlgtransSecondsFormat, text, sizeof text);
  return text;
}

// The default settings of a code, as a record used for the first time.
void dlgtrans_defaults(const DlgtransState& s, int32_t code, DlgtransRecord* record) {
  TransitionParams params{};
  int32_t flags = 0;
  if (code < FX_PLUGIN_BASE) {
    // The flags come back in the same bits as the working record flags above, so the two sets of
    // values must agree.
    flags = fx_get_builtin_defaults(code, &params);
  } else {
    const int32_t n = code - FX_PLUGIN_BASE;
    const int32_t caps = dlgtrans_plugin_int(n, "transitionCaps");
    const int32_t assets = dlgtrans_plugin_int(n, "assetCaps");
    // Bit 1 of transitionCaps lets the user choose the area, bit 2 the smoothness and bit 4 the
    // duration. A default is read only for a setting the plug-in supports; otherwise it stays 0.
    if (caps & 1) flags |= kDlgtransEntireEnabled | kDlgtransChangingEnabled;
    if (caps & 2) {
      flags |= kDlgtransSmoothEnabled;
      params.smoothness = dlgtrans_plugin_int(n, "transitionDefaultChunkSize");
    }
    if (caps & 4) {
      flags |= kDlgtransDurationEnabled;
      params.duration = dlgtrans_plugin_int(n, "transitionDefaultDuration");
    }
    if (assets & 8) flags |= kDlgtransAboutEnabled;
    // Bit 4 of assetCaps overrules bit 2: a value of 2 enables Options, while 6 does not.
    if ((assets & 2) && !(assets & 4)) flags |= kDlgtransOptionsEnabled;
    flags |= kDlgtransChangingChecked;
  }
  // A plug-in may report any number, so the defaults are brought into range before they become
  // text.
  params.smoothness = std::clamp(params.smoothness, 0, FX_MAX_SMOOTHNESS);
  params.duration = std::clamp(params.duration, 0, FX_MAX_DURATION);
  // A return transition covers the entire window, so both area radios are disabled with Entire
  // checked, whatever the transition itself supports.
  if (s.return_transition) {
    flags &= ~(kDlgtransEntireEnabled | kDlgtransChangingEnabled | kDlgtransChangingChecked);
    flags |= kDlgtransEntireChecked;
  }
  record->used = true;
  record->flags = flags;
  record->smoothness = std::to_string(params.smoothness);
  record->duration = dlgtrans_seconds_text(params.duration);
}

void dlgtrans_show_record(WindowId dialog, const DlgtransRecord& r) {
  const auto has = [&r](int32_t flag) { return (r.flags & flag) != 0 ? 1 : 0; };
  dlg_enable_item(dialog, DLGTRANS_DURATION, has(kDlgtransDurationEnabled));
  // A disabled field is shown blank, but its text stays in the record.
  dlg_set_item_text(dialog, DLGTRANS_DURATION, has(kDlgtransDurationEnabled) ? r.duration.c_str() : "");
  dlg_enable_item(dialog, DLGTRANS_SMOOTHNESS, has(kDlgtransSmoothEnabled));
  dlg_set_item_text(dialog, DLGTRANS_SMOOTHNESS, has(kDlgtransSmoothEnabled) ? r.smoothness.c_str() : "");
  dlg_enable_item(dialog, DLGTRANS_ENTIRE, has(kDlgtransEntireEnabled));
  dlg_enable_item(dialog, DLGTRANS_CHANGING, has(kDlgtransChangingEnabled));
  dlg_set_check(dialog, DLGTRANS_ENTIRE, has(kDlgtransEntireChecked));
  dlg_set_check(dialog, DLGTRANS_CHANGING, has(kDlgtransChangingChecked));
  dlg_enable_item(dialog, DLGTRANS_OPTIONS, has(kDlgtransOptionsEnabled));
  dlg_enable_item(dialog, DLGTRANS_ABOUT, has(kDlgtransAboutEnabled));
}

std::string dlgtrans_item_text(WindowId dialog, int32_t id) {
  char text[256] = {};
  dlg_get_item_text(dialog, id, text, sizeof text);
  return text;
}

void dlgtrans_save_record(WindowId dialog, DlgtransRecord* r) {
  // The About and Options bits are carried over from the record, since they follow from the
  // transition; the other bits are read back from the controls.
  int32_t flags = r->flags & (kDlgtransAboutEnabled | kDlgtransOptionsEnabled);
  const auto add = [&flags](bool on, int32_t flag) { flags |= on ? flag : 0; };
  add(dlg_get_check(dialog, DLGTRANS_ENTIRE) != 0, kDlgtransEntireChecked);
  add(dlg_get_check(dialog, DLGTRANS_CHANGING) != 0, kDlgtransChangingChecked);
  add(dlg_is_item_enabled(dialog, DLGTRANS_ENTIRE) != 0, kDlgtransEntireEnabled);
  add(dlg_is_item_enabled(dialog, DLGTRANS_CHANGING) != 0, kDlgtransChangingEnabled);
  add(dlg_is_item_enabled(dialog, DLGTRANS_SMOOTHNESS) != 0, kDlgtransSmoothEnabled);
  add(dlg_is_item_enabled(dialog, DLGTRANS_DURATION) != 0, kDlgtransDurationEnabled);
  r->flags = flags;
  // A disabled field was blanked by dlgtrans_show_record, so reading it would wipe the text kept
  // in the record.
  if (flags & kDlgtransDurationEnabled) r->duration = dlgtrans_item_text(dialog, DLGTRANS_DURATION);
  if (flags & kDlgtransSmoothEnabled) r->smoothness = dlgtrans_item_text(dialog, DLGTRANS_SMOOTHNESS);
}

// Shows the settings of the selected transition, keeping those shown before
// in their own record.
void dlgtrans_switch(WindowId dialog, DlgtransState& s, bool reset) {
  // List positions start at 1, so a selection of 0 or less means none and gives -1, which has no
  // record.
  const int32_t selected = dlg_list_get_selection(dialog, DLGTRANS_TRANSITIONS) > 0
                               ? dlg_list_get_selected_data(dialog, DLGTRANS_TRANSITIONS)
                               : -1;
  if (!reset && selected == s.shown) return;
  // Saving must come before s.shown moves on, because the controls still hold the old transition's
  // values. A reset skips it, since those values are about to be dropped.
  if (DlgtransRecord* before = dlgtrans_record(s, s.shown); before && !reset) dlgtrans_save_record(dialog, before);
  s.shown = selected;
  DlgtransRecord* record = dlgtrans_record(s, selected);
  if (!record) return;
  if (!record->used || reset) {
    // Reset restores the flags and the two number fields only. Options accepted in the plug-in's
    // own dialog are carried across.
    const std::vector<uint8_t> options = record->options;
    const bool valid = record->options_valid;
    dlgtrans_defaults(s, selected, record);
    record->options = options;
    record->options_valid = valid;
  }
  dlgtrans_show_record(dialog, *record);
}

void dlgtrans_refresh(WindowId dialog, const DlgtransState& s) {
  // OK needs a selection in both lists, so refilling the transition list without selecting an
  // entry disables it.
  const bool chosen = dlg_list_get_selection(dialog, DLGTRANS_CATEGORIES) > 0 &&
                      dlg_list_get_selection(dialog, DLGTRANS_TRANSITIONS) > 0;
  dlg_enable_item(dialog, DLG_ID_OK, chosen ? 1 : 0);
  std::string info;
  if (s.shown >= FX_PLUGIN_BASE) {
    char file[1024] = {};
    if (fx_get_transition_file(s.shown - FX_PLUGIN_BASE, file, sizeof file) == 0 && file[0]) {
      info = "Modlets file:  " + fspec_shorten_path(file, kDlgtransFileLimit);
    }
  } else if (s.shown >= 0) {
    info = "Modlets file:  [internal]";
  }
  dlg_set_item_text(dialog, DLGTRANS_INFO, info.c_str());
}

void dlgtrans_add_category(WindowId dialog, DlgtransState& s, int32_t position) {
  const int32_t data = dlg_list_get_data(dialog, DLGTRANS_CATEGORIES, position);
  if (data == DLGTRANS_CATEGORY_INTERNAL) {
    for (const FxBuiltin& entry : fx_builtin_list(s.place.names)) {
      dlg_list_add(dialog, DLGTRANS_TRANSITIONS, entry.name.c_str(), entry.code);
    }
    return;
  }
  // Positions 1 and 2 are All and [internal], so position 5 means categories[2]. A smaller
  // position wraps to a huge index and is refused by the size test.
  const size_t index = static_cast<size_t>(position - 3);
  if ((data & 0xFFFF) != DLGTRANS_CATEGORY_PLUGIN || index >= s.categories.size()) return;
  // Plug-ins are numbered from 1, and the first number that does not exist ends the scan.
  for (int32_t n = 1; fx_transition_exists(n); ++n) {
    if (dlgtrans_same(dlgtrans_plugin_text(n, "displayCategoryString", kDlgtransCategoryLimit), s.categories[index].name)) {
      dlg_list_add(dialog, DLGTRANS_TRANSITIONS, dlgtrans_display_name(n).c_str(), FX_PLUGIN_BASE + n);
    }
  }
}

void dlgtrans_fill_transitions(WindowId dialog, DlgtransState& s) {
  // The transition on show is looked for first, so it stays selected if the new category holds it
  // as well. With nothing shown yet, the one stored on the icon is wanted.
  int32_t wanted = s.shown;
  if (wanted < 0 && s.preselect) {
    wanted = dlgtrans_stored_code(s) == FX_PLUGIN_BASE ? dlgtrans_stored_plugin(s) : dlgtrans_stored_code(s);
  }
  dlg_list_set_redraw(dialog, DLGTRANS_TRANSITIONS, 0);
  dlg_list_clear(dialog, DLGTRANS_TRANSITIONS);
  const int32_t category = dlg_list_get_selection(dialog, DLGTRANS_CATEGORIES);
  if (category > 0 && dlg_list_get_data(dialog, DLGTRANS_CATEGORIES, category) == DLGTRANS_CATEGORY_ALL) {
    const int32_t count = dlg_list_count(dialog, DLGTRANS_CATEGORIES);
    // Starts at 2 because position 1 is All itself; the built-in transitions come first, then the
    // plug-in categories in list order.
    for (int32_t i = 2; i <= count; ++i) dlgtrans_add_category(dialog, s, i);
  } else if (category > 0) {
    dlgtrans_add_category(dialog, s, category);
  }
  dlg_list_set_redraw(dialog, DLGTRANS_TRANSITIONS, 1);
  // dlgtrans_switch reads the list's selection and not wanted, so the entry must be selected by
  // the time it runs. When the wanted code is not in this category, the first entry is taken
  // instead, unless preselect is off.
  if (wanted >= 0 && dlg_list_find_data(dialog, DLGTRANS_TRANSITIONS, wanted, 1) > 0) {
    dlgtrans_switch(dialog, s, false);
  } else if (s.preselect && dlg_list_count(dialog, DLGTRANS_TRANSITIONS) > 0) {
    dlg_list_select(dialog, DLGTRANS_TRANSITIONS, 1);
    dlgtrans_switch(dialog, s, false);
  }
  dlgtrans_refresh(dialog, s);
}

void dlgtrans_fill_categories(WindowId dialog, DlgtransState& s) {
  // These two must be added first: dlgtrans_add_category counts on plug-in categories starting at
  // position 3.
  dlg_list_add(dialog, DLGTRANS_CATEGORIES, "All", DLGTRANS_CATEGORY_ALL);
  dlg_list_add(dialog, DLGTRANS_CATEGORIES, "[internal]", DLGTRANS_CATEGORY_INTERNAL);
  std::vector<DlgtransCategory> found;
  for (int32_t n = 1; fx_transition_exists(n); ++n) {
    DlgtransCategory category{dlgtrans_plugin_text(n, "displayCategoryString", kDlgtransCategoryLimit), -1};
    if (category.name.empty()) continue;
    for (int32_t k = 0; k < static_cast<int32_t>(std::size(kDlgtransKnownCategories)); ++k) {
      // The program's own spelling replaces the plug-in's, so "WIPE" is listed as "Wipe" with
      // index 6.
      if (dlgtrans_same(category.name, kDlgtransKnownCategories[k])) category = {kDlgtransKnownCategories[k], k};
    }
    found.push_back(category);
  }
  // Sorting without regard to case puts equal names side by side, so comparing with the last kept
  // entry is enough to drop duplicates. Being stable, it keeps the spelling of the lowest-numbered
  // plug-in.
  std::stable_sort(found.begin(), found.end(), [](const DlgtransCategory& a, const DlgtransCategory& b) {
    return strcasecmp(a.name.c_str(), b.name.c_str()) < 0;
  });
  for (const DlgtransCategory& category : found) {
    if (!s.categories.empty() && dlgtrans_same(s.categories.back().name, category.name)) continue;
    s.categories.push_back(category);
    // The high half carries the known index and the low half marks a plug-in category. An index of
    // -1 becomes 0xFFFF there, which is why readers mask with 0xFFFF before comparing.
    dlg_list_add(dialog, DLGTRANS_CATEGORIES, category.name.c_str(),
                 static_cast<int32_t>((static_cast<uint32_t>(category.known) << 16) | DLGTRANS_CATEGORY_PLUGIN));
  }
}

// A constant field outside its range shows the nearest end.
void dlgtrans_clamp(WindowId dialog, int32_t id, double limit) {
  // Only a plain number is clamped: for the duration, 45 becomes 30 and -2 becomes 0. Text such as
  // "5+1" stops the parse at the plus sign and is left as an expression.
  const std::string text = dlgtrans_item_text(dialog, id);
  char* end = nullptr;
  const double value = std::strtod(text.c_str(), &end);
  if (text.empty() || end == text.c_str()) return;
  while (*end == ' ') ++end;
  if (*end) return;
  if (value > limit) dlg_set_item_text(dialog, id, std::to_string(static_cast<int32_t>(limit)).c_str());
  if (value < 0) dlg_set_item_text(dialog, id, "0");
}

void dlgtrans_clamp_fields(WindowId dialog) {
  dlgtrans_clamp(dialog, DLGTRANS_DURATION, kDlgtransMaxSeconds);
  dlgtrans_clamp(dialog, DLGTRANS_SMOOTHNESS, kDlgtransMaxSmoothness);
}

std::vector<uint8_t> dlgtrans_stored_options(const DlgtransState& s) {
  uint16_t length = 0;
  const uint8_t* value = ndgroup_find_prop(s.icon, static_cast<uint16_t>(s.place.name_property + 2), &length);
  return value ? std::vector<uint8_t>(value, value + length) : std::vector<uint8_t>{};
}

// Stores the chosen transition and the area.
void dlgtrans_store(WindowId dialog, DlgtransState& s) {
  // Picks up what is still only in the controls. Duration and smoothness are not written to the
  // icon here; their tags stand in the item table that goes to the base handler.
  if (DlgtransRecord* shown = dlgtrans_record(s, s.shown)) dlgtrans_save_record(dialog, shown);
  const int32_t code = s.shown;
  const auto base = s.place.name_property;
  if (code >= 0 && code < FX_PLUGIN_BASE) {
    // A built-in transition needs its code alone, so the name, symbol and options left by an
    // earlier plug-in are removed.
    for (int32_t k = 2; k >= 0; --k) ndgroup_delete_prop(s.icon, static_cast<uint16_t>(base + k));
    node_set_attr(s.icon, s.place.code, static_cast<int16_t>(code));
  } else if (DlgtransRecord* record = dlgtrans_record(s, code)) {
    const int32_t n = code - FX_PLUGIN_BASE;
    std::vector<uint8_t> options;
    bool have_options = record->options_valid;
    if (have_options) options = record->options;
    // The name and symbol are rewritten only when the plug-in changes. If it stays the same and
    // Options was not used, the stored options remain as they are.
    if (dlgtrans_stored_plugin(s) != code) {
      node_set_attr(s.icon, s.place.code, static_cast<int16_t>(FX_PLUGIN_BASE));
      dlgtrans_set_text_prop(s.icon, static_cast<uint16_t>(base + 1), dlgtrans_symbol(n));
      dlgtrans_set_text_prop(s.icon, base, dlgtrans_display_name(n));
      if (!have_options) {
        // A newly chosen plug-in without options from the user is asked for its defaults, by
        // loading an empty block and saving the result. If that fails, the old options are
        // deleted, since they belong to another plug-in.
        if (FxOptions* instance = fx_create_transition_options(n)) {
          have_options = fx_load_transition_options(instance, {}) == 0 &&
                         fx_save_transition_options(instance, &options) == 0;
          fx_release_transition_options(instance);
        }
        if (!have_options) ndgroup_delete_prop(s.icon, static_cast<uint16_t>(base + 2));
      }
    }
    // Empty options are kept as no property at all, which dlgtrans_stored_options reads back as an
    // empty block.
    if (have_options && options.empty()) ndgroup_delete_prop(s.icon, static_cast<uint16_t>(base + 2));
    if (have_options && !options.empty()) {
      ndgroup_set_prop(s.icon, static_cast<uint16_t>(base + 2), options.data(), static_cast<uint32_t>(options.size()));
    }
  }
  // Some places have no area attribute (0), and then there is nothing to store. Otherwise 1 means
  // the entire window and 0 the changing area.
  if (s.place.area) node_set_attr(s.icon, s.place.area, dlg_get_check(dialog, DLGTRANS_ENTIRE) ? 1 : 0);
}

// Whether the presentation window is asked for behind the dialog.
bool dlgtrans_previews(NodeId icon) {
  return node_get_type(icon) != NODE_FRAMEWORK && !wnd_find_kind(static_cast<int16_t>(kDlgtransFileSetupDialog)) &&
         !wnd_find_kind(static_cast<int16_t>(kDlgtransInteractionDialog)) && !key_is_key_down(kDlgtransAltKey);
}

void dlgtrans_show_again(NodeId shown) {
  // Callers set the transition beforehand, as it has to be in place when the screen is updated at
  // the end.
  if (node_get_type(shown) == NODE_MOVIE) {
    exmovie_show_movie(shown);
  } else {
    exdisp_show_display(shown, 0);
  }
  exwind_update_screen();
}

void dlgtrans_preview(const DlgtransState& s) {
  // The preview works from what is stored on the icon, so dlgtrans_store must have run. Without a
  // presentation window it does nothing.
  if (!sim_get_window()) return;
  if (node_get_type(s.icon) == NODE_ERASE && !s.return_transition) {
    dlgerase_preview(s.icon);
    return;
  }
  // These transitions do not belong to showing s.icon itself, so the icon now running is erased
  // and shown again with the stored transition. With no current icon there is nothing to show it
  // on.
  if (s.return_transition || s.place.code == NODE_ATTR_INTERACTION_ERASE_TRANSITION) {
    const NodeId current = exkernel_current_icon();
    if (!current) return;
    exobj_erase_object(current, EXOBJ_ROLE_DISPLAY);
    exwind_set_transition(dlgtrans_stored_code(s), s.icon, s.place.name_property);
    dlgtrans_show_again(current);
    return;
  }
  // The old transition is cleared and the erased state brought to the screen first, so that the
  // icon's own transition applies to the redraw and not to the erasing.
  exwind_reset_transition();
  exobj_erase_object(s.icon, EXOBJ_ROLE_DISPLAY);
  exwind_update_screen();
  exwind_set_icon_transition(s.icon);
  dlgtrans_show_again(s.icon);
}

void dlgtrans_options(WindowId dialog, DlgtransState& s) {
  DlgtransRecord* record = dlgtrans_record(s, s.shown);
  if (!record || s.shown < FX_PLUGIN_BASE) return;
  FxOptions* instance = fx_create_transition_options(s.shown - FX_PLUGIN_BASE);
  if (!instance) return;
  std::vector<uint8_t> given;
  // Options accepted earlier in this dialog win over those on the icon. The stored ones are used
  // only if they belong to the same plug-in; otherwise it starts from an empty block.
  if (record->options_valid) {
    given = record->options;
  } else if (dlgtrans_stored_plugin(s) == s.shown) {
    given = dlgtrans_stored_options(s);
  }
  std::vector<uint8_t> chosen;
  // The record changes only if loading, the plug-in's dialog and saving all succeed, so a
  // cancelled dialog keeps the earlier options. The instance is released either way.
  if (fx_load_transition_options(instance, given) == 0 && fx_set_transition_options(instance, dialog) &&
      fx_save_transition_options(instance, &chosen) == 0) {
    record->options = chosen;
    record->options_valid = true;
  }
  fx_release_transition_options(instance);
}

void dlgtrans_about(WindowId dialog, const DlgtransState& s) {
  if (s.shown < FX_PLUGIN_BASE) return;
  if (FxOptions* instance = fx_create_transition_options(s.shown - FX_PLUGIN_BASE)) {
    fx_show_transition_about(instance, dialog);
    fx_release_transition_options(instance);
  }
}

int32_t dlgtrans_loaded(DialogMessage* block, const DialogItem* items) {
  const WindowId dialog = block->dialog;
  auto* data = static_cast<DlgtransData*>(dlg_get_own_data(dialog));
  if (!data) return 0;
  FxPlace place{};
  bool return_transition = false;
  bool interaction_erase = false;
  // Returning 0 here fails the load before any state is made, for example when the File Setup
  // dialog is open and the icon is not the root.
  if (!dlgtrans_subject(static_cast<NodeId>(block->context), &place, &return_transition, &interaction_erase)) return 0;
  delete data->state;
  auto* s = new DlgtransState;
  data->state = s;
  s->icon = static_cast<NodeId>(block->context);
  s->place = place;
  s->return_transition = return_transition;
  // One record per plug-in is made up front, so that code FX_PLUGIN_BASE + n finds its record at n
  // - 1.
  for (int32_t n = 1; fx_transition_exists(n); ++n) s->plugins.emplace_back();
  if (DialogWindowData* window = dlg_get_window_data(dialog); window && window->items) {
    // The item table starts with general tags. They are replaced by those of this subject before
    // the base handler gets the loaded message further down.
    for (DialogItem* item = window->items; item->type != DLG_ITEM_END; ++item) {
      if (item->control == DLGTRANS_DURATION) item->setting = place.duration;
      if (item->control == DLGTRANS_SMOOTHNESS) item->setting = place.smoothness;
    }
  }
  pwin_set_text(dialog, dlgtrans_caption(s->icon, s->return_transition, interaction_erase));
  dlgtrans_fill_categories(dialog, *s);
  const int32_t code = dlgtrans_stored_code(*s);
  // Position 2 is [internal], the right category for a built-in code.
  int32_t category = 2;
  if (code == FX_PLUGIN_BASE) {
    const int32_t plugin = dlgtrans_stored_plugin(*s);
    category = -1;
    if (plugin) {
      const std::string wanted = dlgtrans_plugin_text(plugin - FX_PLUGIN_BASE, "displayCategoryString",
                                                      kDlgtransCategoryLimit);
      // Category i stands at list position i + 3, so a match at i = 0 selects position 3.
      for (int32_t i = static_cast<int32_t>(s->categories.size()) - 1; i >= 0 && category < 0; --i) {
        if (dlgtrans_same(s->categories[static_cast<size_t>(i)].name, wanted)) category = i + 3;
      }
    } else {
      // The stored plug-in is not available, so it is reported by its stored name, or by its
      // symbol if the name is empty. No entry is then preselected, and OK stays disabled until the
      // user picks one.
      std::string name = dlgtrans_text_prop(s->icon, s->place.name_property, FX_NAME_SIZE);
      if (name.empty()) {
        name = dlgtrans_text_prop(s->icon, static_cast<uint16_t>(s->place.name_property + 1), FX_SYMBOL_SIZE);
      }
      fx_report_missing_transition(name.c_str());
      s->preselect = false;
    }
    if (category < 0) category = 1;
  }
  dlg_list_select(dialog, DLGTRANS_CATEGORIES, category);
  dlgtrans_fill_transitions(dialog, *s);
  // Set after the list is filled, because showing a record checks the area radios from its
  // defaults; the area stored on the icon must win. A place without an area attribute counts as
  // entire.
  const bool entire = !s->place.area || node_get_attr(s->icon, s->place.area) != 0;
  dlg_set_check(dialog, DLGTRANS_ENTIRE, entire ? 1 : 0);
  dlg_set_check(dialog, DLGTRANS_CHANGING, entire ? 0 : 1);
  const int32_t loaded = dlgnode_base_handler(DLG_MSG_LOADED, block, items);
  // Runs after the base handler, so that field texts set during its loading are brought into range
  // as well.
  dlgtrans_clamp_fields(dialog);
  // Decided once, at loading: holding the key down while the dialog opens leaves Apply disabled
  // for as long as it is open.
  dlg_enable_item(dialog, DLGTRANS_APPLY, dlgtrans_previews(s->icon) ? 1 : 0);
  return loaded;
}

}  // namespace

int32_t dlgtrans_handler(int32_t message, DialogMessage* block) {
  const WindowId dialog = block->dialog;
  const DialogItem* items = dlg_get_item_table(dialog);
  switch (message) {
    case DLG_MSG_ITEM_TABLE: {
      // The subject is not known yet: loading puts its own tags in.
      const DialogItem table[] = {
          {DLG_ITEM_EXPRESSION, 0, DLGTRANS_DURATION, NODE_PROP_TRANSITION_DURATION, 0, 0},
          {DLG_ITEM_EXPRESSION, 0, DLGTRANS_SMOOTHNESS, NODE_PROP_TRANSITION_SMOOTHNESS, 0, 0},
          {DLG_ITEM_END, 0, 0, 0, 0, 0},
      };
      // The table is a local array, so the framework is given a copy that outlives this call.
      block->pointer = mem32_new_locked_copy(table, sizeof table);
      return 1;
    }
    case DLG_MSG_OWN_DATA_SIZE: return static_cast<int32_t>(sizeof(DlgtransData));
    case DLG_MSG_LOADED: return dlgtrans_loaded(block, items);
    case DLG_MSG_VALIDATE:
      // Reset replaces the field texts, so a bad entry must not keep it from running.
      if (block->control == DLGTRANS_RESET) return 1;
      return dlgnode_base_handler(message, block, items);
    case DLG_MSG_CLOSING:
      // Stored before the base handler goes on with the closing, while the controls can still be
      // read. Closing by any other control leaves the stored transition alone.
      if (DlgtransState* s = dlgtrans_state(dialog); s && block->control == DLG_ID_OK) dlgtrans_store(dialog, *s);
      return dlgnode_base_handler(message, block, items);
    case DLG_MSG_DISCARD: {
      // Sent after every close and after a failed load.
      auto* data = static_cast<DlgtransData*>(dlg_get_own_data(dialog));
      if (data) {
        delete data->state;
        // Cleared so that a later message finds no state and goes straight to the base handler.
        data->state = nullptr;
      }
      return dlgnode_base_handler(message, block, items);
    }
    case DLG_MSG_NOTIFY: {
      DlgtransState* s = dlgtrans_state(dialog);
      if (!s) return dlgnode_base_handler(message, block, items);
      switch (block->control) {
        case DLGTRANS_CATEGORIES:
          if (block->code == DLG_CODE_CHANGED) dlgtrans_fill_transitions(dialog, *s);
          return 0;
        case DLGTRANS_TRANSITIONS:
          if (block->code == DLG_CODE_CHANGED) {
            dlgtrans_switch(dialog, *s, false);
            dlgtrans_refresh(dialog, *s);
          } else if (block->code == DLG_CODE_DBLCLK && dlg_list_get_selection(dialog, DLGTRANS_TRANSITIONS) > 0) {
            // Switching first brings up the clicked transition's record and settles which fields
            // are enabled. Those fields are then emptied and the dialog closes as with OK, so the
            // transition is stored with blank numbers.
            dlgtrans_switch(dialog, *s, false);
            if (dlg_is_item_enabled(dialog, DLGTRANS_DURATION)) dlg_set_item_text(dialog, DLGTRANS_DURATION, "");
            if (dlg_is_item_enabled(dialog, DLGTRANS_SMOOTHNESS)) dlg_set_item_text(dialog, DLGTRANS_SMOOTHNESS, "");
            dlg_close_modeless(dialog, DLG_ID_OK);
          }
          return 0;
        case DLGTRANS_APPLY: {
          // Clamping comes before validation, so a constant that is merely out of range is
          // corrected first. Validation gets its own copy of the message, so the framework's block
          // is not altered, and a refusal stores nothing.
          dlgtrans_clamp_fields(dialog);
          DialogMessage check = *block;
          if (!dlgnode_base_handler(DLG_MSG_VALIDATE, &check, items)) return 0;
          dlgtrans_store(dialog, *s);
          dlgtrans_preview(*s);
          return 0;
        }
        case DLGTRANS_RESET:
          dlgtrans_switch(dialog, *s, true);
          return 0;
        case DLGTRANS_OPTIONS: dlgtrans_options(dialog, *s); return 0;
        case DLGTRANS_ABOUT: dlgtrans_about(dialog, *s); return 0;
        default: return dlgnode_base_handler(message, block, items);
      }
    }
    default: return dlgnode_base_handler(message, block, items);
  }
}
