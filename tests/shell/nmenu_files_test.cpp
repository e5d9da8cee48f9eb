// The recent files in the running program: the list in the settings and the
// File menu's entries in front of "E&xit" (read back from the window
// system's menu), the keys closed up, and opening an entry.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "core/fspglue.h"
#include "core/ini.h"
#include "core/message.h"
#include "core/ndworld.h"
#include "model/node.h"
#include "media/zox.h"
#include "media/zoxhost.h"
#include "media/zoxsession.h"
#include "piece/hooks.h"
#include "piece/piecebld.h"
#include "platform/pclock.h"
#include "platform/pfiledlg.h"
#include "platform/pfolders.h"
#include "platform/pmenu.h"
#include "platform/pmodal.h"
#include "platform/ppath.h"
#include "platform/pprofile.h"
#include "shell/close.h"
#include "shell/hookfill.h"
#include "shell/menucls.h"
#include "shell/nmenu.h"
#include "shell/open.h"
#include "tests/shell/opentest_util.h"
#include "tests/shell/shelltest_util.h"

namespace {

namespace stdfs = std::filesystem;

constexpr int32_t kNmenuFilesOpenDialog = 1000;
// The child template that the open dialog's questions name (its request's
// template 1000 shown through the platform's file dialog).
constexpr int32_t kNmenuFilesOpenDialogChild = kNmenuFilesOpenDialog + 1000;

// The open-file dialog's stand-in: the dialogs asked for, each cancelled.

// Every key of the settings file, by section and key.
using NmenuFilesSettings = std::map<std::string, std::map<std::string, std::string>>;
NmenuFilesSettings nmenu_files_settings() {
  const std::string path = ppath_from_host(pfolders_windows_dir() + "/KV35.INI");
  const auto names = [&](const char* section) {
    std::vector<char> list(1 << 16);
    const int32_t n = pprofile_get_string(path.c_str(), section, nullptr, "", list.data(), static_cast<int32_t>(list.size()));
    std::vector<std::string> out;
    for (int32_t at = 0; at < n; at += static_cast<int32_t>(out.back().size()) + 1) out.emplace_back(&list[at]);
    return out;
  };
  NmenuFilesSettings all;
  for (const std::string& section : names(nullptr)) {
    for (const std::string& key : names(section.c_str())) {
      char value[1024] = {};
      pprofile_get_string(path.c_str(), section.c_str(), key.c_str(), "", value, sizeof value);
      all[section].emplace(key, value);
    }
  }
  return all;
}

// Whether the session serves the class of the test plug-in "znotify1".
bool nmenu_files_plugin_registered() {
  const ZoxGuid plugin = ZOX_GUID(0x7E5B0001, 0x5E57, 0x0003, 1, 2, 3, 4, 5, 6, 7, 8);
  return zox_get_session() && zoxlib_registry_lookup(zox_get_session(), &plugin, &kZoxIidStartupNotify);
}

// One entry of the File menu as the window system holds it.
struct NmenuFilesEntry {
  uint32_t id;  // the separator's id stays in the menu classes
  std::string text;
  bool separator;
};

class NmenuFilesTest : public testing::Test {
 protected:
  void SetUp() override {
    dir_ = shelltest::fresh_folder("nmenu_files");
    stdfs::remove(stdfs::path(pfolders_windows_dir()) / "KV35.INI");
    pclock_freeze(1000);
    ASSERT_NO_FATAL_FAILURE(start());
  }
  void TearDown() override {
    hookfill_piece();
    if (running_) shelltest::stop_program();
    pclock_unfreeze();
    stdfs::remove(stdfs::path(pfolders_windows_dir()) / "KV35.INI");
    stdfs::remove_all(dir_);
  }

  void start() {
    ASSERT_NO_FATAL_FAILURE(shelltest::start_to_main_window());
    running_ = true;
    ASSERT_NE(nmenu_find_popup(NMENU_FILE), nullptr);
  }
  void stop() {
    shelltest::stop_program();
    running_ = false;
  }

  // The host path of a file in the test's folder (made as a saved piece
  // when asked).
  std::string file(const std::string& name, bool make = false) {
    const std::string host = (dir_ / name).string();
    if (make) {
      EXPECT_TRUE(piecebld_create(2, host.c_str())) << piecebld_last_error();
      EXPECT_NE(piecebld_add(piecebld_root(2), NODE_DISPLAY, "One"), 0u);
      EXPECT_TRUE(piecebld_save(2));
      EXPECT_TRUE(piecebld_close(2));
    }
    return host;
  }
  // The path the settings keep for a host file.
  static std::string stored(const std::string& host) {
    SpecRoot* spec = opentest::spec_of(host);
    char path[261] = {};
    fspglue_get_full_path(spec, path, sizeof path);
    fspglue_free_spec(spec);
    return path;
  }
  static void put_key(int k, const std::string& value) {
    ASSERT_NE(ini_put_string("RecentFileList", ("File" + std::to_string(k)).c_str(), value.c_str()), 0);
  }
  static std::string key(int k) {
    char text[261] = {};
    ini_get_string(text, sizeof text, "RecentFileList", ("File" + std::to_string(k)).c_str(), "?");
    return text;
  }
  static bool is_current(const std::string& host) {
    SpecRoot* spec = opentest::spec_of(host);
    const bool same = open_current_piece()->spec && fspglue_same_file(open_current_piece()->spec, spec);
    fspglue_free_spec(spec);
    return same;
  }
  static void note(const std::string& host) {
    SpecRoot* spec = opentest::spec_of(host);
    nmenu_update_recent_files(spec);
    fspglue_free_spec(spec);
  }

  // The File menu's entries after "Sen&d..." and its separator, up to
  // "E&xit" (which must follow them).
  static std::vector<NmenuFilesEntry> recent_entries() {
    AuthoringPopupMenu* popup = nmenu_find_popup(NMENU_FILE);
    const MenuId menu = popup->menu_handle();
    int32_t send = -1;
    int32_t exit = -1;
    for (int32_t p = 0; p < pmenu_count(menu); ++p) {
      if (pmenu_get_item_id(menu, p) == 130) send = p;
      if (pmenu_get_item_id(menu, p) == 116) exit = p;
    }
    EXPECT_GE(send, 0);
    EXPECT_EQ(exit, pmenu_count(menu) - 1) << "E&xit stays last";
    std::vector<NmenuFilesEntry> entries;
    for (int32_t p = send + 2; p < exit; ++p) {
      const bool separator = (pmenu_get_state(menu, static_cast<uint32_t>(p), PMENU_BYPOSITION) & PMENU_SEPARATOR) != 0;
      const MenuItem* item = popup->item_at(p + 1);
      entries.push_back({separator ? static_cast<uint32_t>(item->command_id()) : pmenu_get_item_id(menu, p),
                         pmenu_text(menu, static_cast<uint32_t>(p), PMENU_BYPOSITION), separator});
      if (separator) {
        EXPECT_FALSE(item->is_enabled());
      }
    }
    return entries;
  }
  // The entries are the files (host names), in order, then the separator.
  static void expect_entries(const std::vector<std::string>& names) {
    const std::vector<NmenuFilesEntry> entries = recent_entries();
    ASSERT_EQ(entries.size(), names.empty() ? 0u : names.size() + 1);
    for (size_t k = 1; k <= names.size(); ++k) {
      SCOPED_TRACE(k);
      const NmenuFilesEntry& e = entries[k - 1];
      EXPECT_EQ(e.id, 116 + k);
      EXPECT_FALSE(e.separator);
      const std::string number = "&" + std::to_string(k) + " ";
      EXPECT_EQ(e.text.substr(0, number.size()), number);
      EXPECT_LE(e.text.size(), number.size() + 40);
      ASSERT_GE(e.text.size(), names[k - 1].size());
      EXPECT_EQ(e.text.substr(e.text.size() - names[k - 1].size()), names[k - 1]) << e.text;
    }
    if (!names.empty()) {
      EXPECT_TRUE(entries.back().separator);
      EXPECT_EQ(entries.back().id, 117 + names.size());
    }
  }

  stdfs::path dir_;
  bool running_ = false;
};

TEST_F(NmenuFilesTest, AtMostSixNewestFirstInFrontOfExit) {
  expect_entries({});
  std::vector<std::string> newest_first;
  for (int i = 1; i <= 7; ++i) {
    SCOPED_TRACE(i);
    const std::string name = "f" + std::to_string(i) + ".kv3";
    note(file(name));
    newest_first.insert(newest_first.begin(), name);
    if (newest_first.size() > 6) newest_first.pop_back();  // the oldest goes
    ASSERT_NO_FATAL_FAILURE(expect_entries(newest_first));
    for (int k = 1; k <= 6; ++k) {
      EXPECT_EQ(key(k), k <= static_cast<int>(newest_first.size()) ? stored(file(newest_first[static_cast<size_t>(k - 1)]))
                                                                 : "");
    }
  }
  // A file already listed moves to the top; the list stays six.
  note(file("f4.kv3"));
  expect_entries({"f4.kv3", "f7.kv3", "f6.kv3", "f5.kv3", "f3.kv3", "f2.kv3"});
}

TEST_F(NmenuFilesTest, TheMenuShowsHostPathsWhileTheSettingsKeepWindowsForms) {
  const std::string host = file("shown.kv3");
  note(host);
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);  // the second round after a restart, read from the settings
    EXPECT_EQ(key(1).substr(0, 3), "C:\\");
    const std::vector<NmenuFilesEntry> entries = recent_entries();
    ASSERT_EQ(entries.size(), 2u);
    const std::string shown = entries[0].text.substr(3);
    EXPECT_EQ(shown.substr(0, 1), "/") << shown;
    EXPECT_EQ(shown.find('\\'), std::string::npos) << shown;
    ASSERT_GE(shown.size(), 10u);
    EXPECT_EQ(shown.substr(shown.size() - 10), "/shown.kv3");
    if (host.size() <= 40) {
      EXPECT_EQ(shown, host);
    }
    stop();
    ASSERT_NO_FATAL_FAILURE(start());
  }
}

TEST_F(NmenuFilesTest, KeysWithGapsOrNoFileNameAreClosedUpAtStartUp) {
  struct Case {
    std::vector<std::string> keys;  // File1 ...; "" empty
    std::vector<std::string> shown;
  };
  const Case cases[] = {
      {{"a.kv3", "", "b.kv3"}, {"a.kv3", "b.kv3"}},
      {{"", "", "", "", "", "a.kv3"}, {"a.kv3"}},
      {{"a.kv3", "/", "a.kv3", "b.kv3"}, {"a.kv3", "b.kv3"}},  // no file name; a repeat
      {{"", ""}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.keys));
    for (int k = 1; k <= 6; ++k) {
      const size_t i = static_cast<size_t>(k - 1);
      const std::string value = i < c.keys.size() ? c.keys[i] : "";
      put_key(k, value.empty() || value == "/" ? value : stored(file(value)));
    }
    ASSERT_NO_FATAL_FAILURE(stop());
    ASSERT_NO_FATAL_FAILURE(start());
    ASSERT_NO_FATAL_FAILURE(expect_entries(c.shown));
    for (int k = 1; k <= 6; ++k) {
      const size_t i = static_cast<size_t>(k - 1);
      EXPECT_EQ(key(k), i < c.shown.size() ? stored(file(c.shown[i])) : "") << k;
    }
  }
}

TEST_F(NmenuFilesTest, AFolderNameCannotAddSettingsOfItsOwn) {
  // A folder whose name ends a line and starts a section naming a shared
  // plug-in folder of its choice; the piece's path, stored as it is, would
  // make "SharedModletsDir" the rest of the path, "C:" and the folders
  // under the one with the line breaks: plug/p.kv3 here, holding a plug-in.
  const stdfs::path chosen = dir_ / "plug";
  stdfs::create_directories(chosen / "p.kv3");
  stdfs::copy_file(stdfs::path(KORVANA_TEST_PLUGINS) / "znotify1.x32", chosen / "p.kv3" / "znotify1.x32");
  const stdfs::path folder = dir_ / "evil\n[Modlets]\nSharedModletsDir=C:" / chosen.relative_path();
  stdfs::create_directories(folder);
  const std::string evil = (folder / "p.kv3").string();
  ASSERT_TRUE(piecebld_create(2, evil.c_str())) << piecebld_last_error();
  ASSERT_TRUE(piecebld_save(2));
  ASSERT_TRUE(piecebld_close(2));
  const std::string a = file("a.kv3", true);
  ASSERT_EQ(opentest::open_piece(a), 0);
  ASSERT_NO_FATAL_FAILURE(stop());
  ASSERT_NO_FATAL_FAILURE(start());
  const NmenuFilesSettings earlier = nmenu_files_settings();
  ASSERT_EQ(earlier.at("RecentFileList").at("File1"), stored(a));

  ASSERT_EQ(opentest::open_piece(evil), 0);
  EXPECT_TRUE(is_current(evil));
  expect_entries({"a.kv3"});  // what cannot be kept is not shown
  for (int round = 1; round <= 2; ++round) {
    SCOPED_TRACE(round);
    ASSERT_NO_FATAL_FAILURE(stop());
    ASSERT_NO_FATAL_FAILURE(start());
    EXPECT_FALSE(nmenu_files_plugin_registered()) << "nothing of the named folder loads";
    char shared[kZoxPathSize] = {};
    ASSERT_EQ(zox_get_folder(shared, kZoxFolderShared), 0);
    EXPECT_EQ(std::string(shared).find("plug"), std::string::npos) << shared;
    const NmenuFilesSettings now = nmenu_files_settings();
    for (const auto& [section, keys] : earlier) {
      for (const auto& [name, value] : keys) {
        ASSERT_TRUE(now.count(section) && now.at(section).count(name)) << section << "/" << name;
        EXPECT_EQ(now.at(section).at(name), value) << section << "/" << name;
      }
    }
    EXPECT_EQ(now.size(), earlier.size()) << "no section of its own";
    expect_entries({"a.kv3"});
  }
}

TEST_F(NmenuFilesTest, AnEntryOpensAsThePieceAndMovesToTheTop) {
  const std::string a = file("a.kv3", true);
  const std::string b = file("b.kv3", true);
  const std::string c = file("c.kv3", true);
  note(c);
  note(b);
  note(a);
  expect_entries({"a.kv3", "b.kv3", "c.kv3"});
  EXPECT_EQ(nmenu_open_recent_file(119), 1);
  ASSERT_EQ(open_is_piece_open(), 1);
  EXPECT_TRUE(is_current(c));
  expect_entries({"c.kv3", "a.kv3", "b.kv3"});
  EXPECT_EQ(key(1), stored(c));

  // Opened any other way, a piece heads the list too.
  close_piece_now();
  ASSERT_EQ(opentest::open_piece(b), 0);
  expect_entries({"b.kv3", "c.kv3", "a.kv3"});
}

TEST_F(NmenuFilesTest, AnEntryThatNoLongerOpensShowsTheOpenDialogAndLeavesTheList) {
  const std::string gone = file("gone.kv3");
  const std::string a = file("a.kv3", true);
  note(a);
  note(gone);
  // The open dialog (its questions name its child template) is cancelled.
  pmodal_script_answer(kNmenuFilesOpenDialogChild, PFILEDLG_CANCEL);
  EXPECT_EQ(nmenu_open_recent_file(117), 0);
  EXPECT_EQ(pmodal_script_pending(), 0u) << "the open dialog was shown once";
  EXPECT_EQ(open_is_piece_open(), 0);
  expect_entries({"gone.kv3", "a.kv3"});
  EXPECT_EQ(key(1), stored(gone));
  EXPECT_EQ(key(2), stored(a));
}

TEST_F(NmenuFilesTest, NothingOpensWhenTheCloseIsRefusedOrTheKeyIsEmpty) {
  const std::string a = file("a.kv3", true);
  const std::string b = file("b.kv3", true);
  note(b);
  note(a);
  ASSERT_EQ(opentest::open_piece(a), 0);
  const NodeId root = ndworld_node(1, NODE_ROOT);
  ASSERT_EQ(node_link_at(node_create(1, NODE_DISPLAY, "Added", 0), root, 2, node_count_children(root) + 1), 1);
  ndworld_set_dirty(1, 1);
  pmodal_script_label(MESSAGE_ALERT_DIALOG, "Cancel");
  EXPECT_EQ(nmenu_open_recent_file(118), 0);
  EXPECT_TRUE(is_current(a)) << "still open";

  close_piece_now();
  // No dialog: an unscripted question would fail the test.
  for (const uint32_t id : {119u, 116u, 123u}) EXPECT_EQ(nmenu_open_recent_file(id), 0) << id;
  EXPECT_EQ(pmodal_script_pending(), 0u);
  expect_entries({"a.kv3", "b.kv3"});
}

}  // namespace
