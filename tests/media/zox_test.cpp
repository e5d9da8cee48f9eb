#include "media/zox.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "core/fspglue.h"
#include "core/ini.h"
#include "core/message.h"
#include "engine/extrace.h"
#include "engine/hooks.h"
#include "media/zoxhost.h"
#include "media/zoxsession.h"
#include "media/zoxutil.h"
#include "platform/pfolders.h"
#include "platform/pmodal.h"
#include "platform/ppath.h"
#include "platform/pprofile.h"
#include "tests/media/zoxplugin_fixture.h"

namespace {

namespace fs = std::filesystem;

PieceRecord g_zox_test_piece{};
PieceRecord* zox_test_piece() { return &g_zox_test_piece; }
int zox_test_piece_open() { return g_zox_test_piece.spec ? 1 : 0; }

// Every text of the last question asked.
std::string zox_test_last_texts() {
  const PModalQuestion* q = pmodal_last_question();
  std::string all = q ? q->text : "";
  if (q) {
    for (const PModalControl& c : q->controls) all += c.text + "\n";
  }
  return all;
}

void zox_test_collect(const char* line, void* data) {
  std::string text = line;
  if (text.rfind("-- notify", 0) == 0) static_cast<std::vector<std::string>*>(data)->push_back(text.substr(3));
}

// The shared folder and a piece folder of the test's own; the settings file
// names the shared folder.
class ZoxHostStart : public testing::Test {
 protected:
  void SetUp() override {
    root_ = zoxtest::home() / testing::UnitTest::GetInstance()->current_test_info()->name();
    fs::remove_all(root_);
    fs::create_directories(root_ / "shared");
    fs::create_directories(root_ / "piece");
    ASSERT_EQ(zoxutil_symbols_create(), 0);
    std::string settings = ppath_from_host(pfolders_windows_dir() + "/KV35.INI");
    pprofile_write_string(settings.c_str(), kZoxlibSettingsSection, kZoxlibSharedFolderKey,
                          zoxtest::windows(root_ / "shared").c_str());
    ini_open();
    ini_put_string(kZoxConsentSection, nullptr, nullptr);
    fs::remove(pfolders_windows_dir() + "/Korva35.mch");
    extrace_set_observer(zox_test_collect, &lines_);
    engine_hooks.open_current_piece = zox_test_piece;
    engine_hooks.open_is_piece_open = zox_test_piece_open;
  }
  void TearDown() override {
    zox_stop();
    close_piece();
    extrace_set_observer(nullptr, nullptr);
    engine_hooks_reset();
    zoxutil_symbols_delete();
    pmodal_script_clear();
    ini_close();
    fs::remove_all(root_);
  }
  void add(const std::vector<std::string>& names, const fs::path& folder) {
    fs::create_directories(folder);
    for (const std::string& name : names) {
      fs::copy_file(zoxtest::built_plugin(name), folder / (name + ".x32"), fs::copy_options::overwrite_existing);
    }
  }
  void open_piece(const fs::path& folder) {
    ASSERT_EQ(fspglue_new_spec_from_path(zoxtest::windows(folder / "lesson.a5p").c_str(), &g_zox_test_piece.spec), 0);
  }
  void close_piece() {
    if (g_zox_test_piece.spec) fspglue_free_spec(g_zox_test_piece.spec);
    g_zox_test_piece = PieceRecord{};
  }
  // The registrations of the folders of the mask for the interface, as
  // "notify N" lines in enumeration order.
  std::vector<std::string> registered(uint32_t mask, bool startup) {
    struct Walk {
      std::vector<std::string> lines;
      bool startup;
    } walk{{}, startup};
    EXPECT_EQ(zox_enum_registrations(
                  [](ZoxDictionary*, const char*, uint32_t, uint32_t, uint32_t, ZoxDictionary*, ZoxDictionary*,
                     const ZoxGuid* class_id, const ZoxGuid* iid, void* user) -> ZoxResult {
                    auto* w = static_cast<Walk*>(user);
                    const ZoxGuid& wanted = w->startup ? kZoxIidStartupNotify : kZoxIidShutdownNotify;
                    if (!zoxlib_guid_equal(iid, &wanted)) return 0;
                    char line[32];
                    std::snprintf(line, sizeof line, "notify %x",
                                  (class_id->data1 & 0xFF) + (w->startup ? 0 : 0x100));
                    w->lines.push_back(line);
                    return 0;
                  },
                  &walk, mask),
              0);
    return walk.lines;
  }

  fs::path root_;
  std::vector<std::string> lines_;
};

TEST_F(ZoxHostStart, StartupNotifiesExactlyTheRegisteredClassesInTheCacheOrder) {
  add({"znotify1", "znotify2", "znotifyfail", "zpform"}, root_ / "shared");
  ASSERT_EQ(zox_start(), 0);
  ASSERT_NE(zox_get_session(), nullptr);
  // The built-in library came first: its classes are served.
  EXPECT_NE(zoxlib_registry_lookup(zox_get_session(), &kZoxClsidHostApp, &kZoxIidUtilities), nullptr);
  std::vector<std::string> expected = registered(kZoxMaskShared, true);
  EXPECT_EQ(expected.size(), 3u);
  expected.erase(std::remove(expected.begin(), expected.end(), "notify 3"), expected.end());
  EXPECT_EQ(lines_, expected);  // the failing class stopped nobody
  lines_.clear();
  std::vector<std::string> stopping = registered(kZoxMaskShared, false);
  stopping.erase(std::remove(stopping.begin(), stopping.end(), "notify 103"), stopping.end());
  EXPECT_EQ(zox_stop(), 0);
  EXPECT_EQ(lines_, stopping);
  EXPECT_EQ(stopping.size(), 2u);
  EXPECT_EQ(zox_get_session(), nullptr);
  EXPECT_EQ(zox_enum_registrations(zox_notify_one, nullptr, 7), ZOX_E_NOT_READY);
  EXPECT_EQ(zox_notify_plugins(7, 1), ZOX_E_NOT_READY);
  EXPECT_TRUE(fs::exists(pfolders_windows_dir() + "/Korva35.mch")) << "closing wrote the cache";
}

TEST_F(ZoxHostStart, ADuplicateShowsAlert23AndStartupGoesOn) {
  add({"zpv1a", "zpv1b", "znotify1"}, root_ / "shared");
  size_t asked = pmodal_question_count();
  pmodal_script_label(MESSAGE_ALERT_DIALOG, "Continue");
  ASSERT_EQ(zox_start(), 0);
  ASSERT_EQ(pmodal_question_count(), asked + 1);
  EXPECT_NE(zox_test_last_texts().find("A duplicate Modlet has been encountered"), std::string::npos);
  EXPECT_EQ(lines_, (std::vector<std::string>{"notify 1"}));
}

TEST_F(ZoxHostStart, FoldersAreFormedWithOneSeparator) {
  char buffer[kZoxPathSize];
  ASSERT_EQ(zox_get_folder(buffer, kZoxFolderCache), 0);
  EXPECT_EQ(std::string(buffer), ppath_from_host(pfolders_windows_dir()) + "\\Korva35.mch");
  ASSERT_EQ(zox_get_folder(buffer, kZoxFolderProgram), 0);
  EXPECT_EQ(std::string(buffer), ppath_from_host(pfolders_program_dir()) + "\\MODLETS\\");
  EXPECT_NE(zox_get_folder(buffer, kZoxFolderPiece), 0) << "no piece open";
  EXPECT_NE(zox_get_folder(buffer, 5), 0);
  EXPECT_NE(zox_get_folder(buffer, 0), 0);
  // A root Windows folder.
  std::string home = std::getenv("KORVANA_HOME");
  setenv("KORVANA_HOME", "/", 1);
  ASSERT_EQ(zox_get_folder(buffer, kZoxFolderCache), 0);
  setenv("KORVANA_HOME", home.c_str(), 1);
  std::string cache = buffer;
  EXPECT_EQ(cache.substr(cache.size() - 12), "\\Korva35.mch");
  EXPECT_NE(cache[cache.size() - 13], '\\');
}

TEST_F(ZoxHostStart, APieceInTheProgramsFolderAddsNothing) {
  ASSERT_EQ(zox_start(), 0);
  open_piece(pfolders_program_dir());
  EXPECT_FALSE(zox_piece_folder_is_distinct());
  int32_t added = 9;
  EXPECT_EQ(zox_add_piece_folder(&added), 0);
  EXPECT_EQ(added, 0);
  EXPECT_EQ(zox_remove_piece_folder(), 0);
}

TEST_F(ZoxHostStart, APieceFolderWithoutPluginsGivesNoError) {
  ASSERT_EQ(zox_start(), 0);
  open_piece(root_ / "piece");
  size_t asked = pmodal_question_count();
  int32_t added = 0;
  EXPECT_EQ(zox_add_piece_folder(&added), 0);
  EXPECT_EQ(added, 1);
  EXPECT_EQ(pmodal_question_count(), asked) << "nothing to agree to";
  EXPECT_TRUE(lines_.empty());
  EXPECT_EQ(zox_remove_piece_folder(), 0);
}

TEST_F(ZoxHostStart, PieceFolderPluginsLoadOnlyWithConsent) {
  add({"znotify1"}, root_ / "piece" / "MODLETS");
  ASSERT_EQ(zox_start(), 0);
  open_piece(root_ / "piece");
  ASSERT_TRUE(zox_piece_folder_is_distinct());
  // Refused: nothing of the folder is loaded or notified, and the answer is
  // kept.
  pmodal_script_label(MESSAGE_ALERT_DIALOG, "Don't Load");
  int32_t added = 9;
  EXPECT_EQ(zox_add_piece_folder(&added), 0);
  EXPECT_EQ(added, 0);
  EXPECT_TRUE(lines_.empty());
  EXPECT_TRUE(registered(kZoxMaskPiece, true).empty());
  size_t asked = pmodal_question_count();
  EXPECT_EQ(zox_add_piece_folder(&added), 0);
  EXPECT_EQ(pmodal_question_count(), asked);
  EXPECT_EQ(zox_remove_piece_folder(), 0);
  EXPECT_TRUE(lines_.empty());
}

TEST_F(ZoxHostStart, AgreedPieceFolderIsNotifiedAndRemovedAfterItsShutdownNotice) {
  add({"znotify2"}, root_ / "piece" / "MODLETS");
  ASSERT_EQ(zox_start(), 0);
  open_piece(root_ / "piece");
  pmodal_script_label(MESSAGE_ALERT_DIALOG, "Load");
  int32_t added = 0;
  EXPECT_EQ(zox_add_piece_folder(&added), 0);
  EXPECT_EQ(added, 1);
  EXPECT_NE(zox_test_last_texts().find("MODLETS"), std::string::npos) << "the alert names the folder";
  EXPECT_EQ(lines_, (std::vector<std::string>{"notify 2"}));
  lines_.clear();
  EXPECT_EQ(zox_remove_piece_folder(), 0);
  EXPECT_EQ(lines_, (std::vector<std::string>{"notify 102"}));
  EXPECT_TRUE(registered(kZoxMaskPiece, false).empty()) << "its files left the cache";
}

}  // namespace
