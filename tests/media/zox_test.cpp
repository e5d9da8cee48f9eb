/*
 * Runs the plug-in host against real plug-in files, which each test copies into a shared folder or
 * a piece's MODLETS folder before the host scans them. The fixture points the settings file at the
 * shared folder, puts its own record behind the current-piece service and gathers notification
 * lines from the trace. Questions are answered by labels scripted before the call that raises
 * them, and the question count shows whether one came. A second fixture adds two small bitmaps, so
 * that transition plug-ins can be run and their result counted in pixels.
 */
#include "media/zox.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "core/curpiece.h"
#include "core/fspglue.h"
#include "core/ini.h"
#include "core/message.h"
#include "engine/extrace.h"
#include "engine/hooks.h"
#include "engine/fx.h"
#include "media/zoxfx.h"
#include "media/zoxhost.h"
#include "media/zoxsession.h"
#include "media/zoxutil.h"
#include "platform/pblt.h"
#include "platform/pbmp.h"
#include "platform/pdc.h"
#include "platform/pdll.h"
#include "platform/pfolders.h"
#include "platform/pgdi.h"
#include "platform/pmsg.h"
#include "platform/pwin.h"
#include "platform/pmodal.h"
#include "platform/ppath.h"
#include "platform/pprofile.h"
#include "tests/media/zoxplugin_fixture.h"

namespace {

namespace fs = std::filesystem;

// Lives at namespace scope because the piece service takes plain functions, which cannot reach a
// fixture member. A non-null spec is what makes the piece count as open.
PieceRecord g_zox_test_piece{};
PieceRecord* zox_test_piece() { return &g_zox_test_piece; }
int zox_test_piece_open() { return g_zox_test_piece.spec ? 1 : 0; }

// Every text of the last question asked.
std::string zox_test_last_texts() {
  const PModalQuestion* q = pmodal_last_question();
  // With no question recorded the result is empty, so a search for expected wording fails instead
  // of reading through a null pointer.
  std::string all = q ? q->text : "";
  if (q) {
    for (const PModalControl& c : q->controls) all += c.text + "\n";
  }
  return all;
}

// Drops the leading "-- " so that "-- notify 1" is kept as "notify 1", the same form registered()
// produces; the two lists can then be compared directly. Other trace lines are ignored.
void zox_test_collect(const char* line, void* data) {
  std::string text = line;
  if (text.rfind("-- notify", 0) == 0) static_cast<std::vector<std::string>*>(data)->push_back(text.substr(3));
}

// The shared folder and a piece folder of the test's own; the settings file
// names the shared folder.
class ZoxHostStart : public testing::Test {
 protected:
  // The order matters: the shared folder must be in the settings file before ini_open, and the old
  // piece service must be saved before the test's own replaces it. The host is not started here,
  // so each test can lay out its plug-ins first.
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
    // The settings and cache files lie in the Windows folder and outlive root_, so stored answers
    // and the old cache are cleared here. Otherwise an earlier test's consent could suppress a
    // question this one counts.
    ini_put_string(kZoxConsentSection, nullptr, nullptr);
    fs::remove(pfolders_windows_dir() + "/Korva35.mch");
    extrace_set_observer(zox_test_collect, &lines_);
    saved_piece_ = curpiece_service();
    curpiece_install(OpenPieceService{zox_test_piece, zox_test_piece_open});
  }
  // Stops the host while the observer, the piece service and the plug-in files are still in place,
  // since stopping sends shutdown notices. Some tests have already stopped the host or closed the
  // piece, so both steps must bear being repeated. The folder goes last, after the host has
  // finished with the files in it.
  void TearDown() override {
    zox_stop();
    close_piece();
    extrace_set_observer(nullptr, nullptr);
    engine_hooks_reset();
    curpiece_install(saved_piece_);
    zoxutil_symbols_delete();
    pmodal_script_clear();
    ini_close();
    fs::remove_all(root_);
  }
  // Copies built plug-ins under the extension .x32, so "znotify1" becomes znotify1.x32 in the
  // folder. Call it before zox_start, or before the piece folder is added, or the scan will not
  // find the files.
  void add(const std::vector<std::string>& names, const fs::path& folder) {
    fs::create_directories(folder);
    for (const std::string& name : names) {
      fs::copy_file(zoxtest::built_plugin(name), folder / (name + ".x32"), fs::copy_options::overwrite_existing);
    }
  }
  // The host's end and a new start: nothing of the session is kept but
  // the settings file and the cache file.
  void restart() {
    close_piece();
    zox_stop();
    // Closing and reopening the settings makes the next start work from what was stored, not from
    // what the earlier session held in memory.
    ini_close();
    ini_open();
    ASSERT_EQ(zox_start(), 0);
  }
  // No lesson.a5p is ever written: the spec is made from the path alone, and only its folder
  // matters to the host. Close the previous piece first, because the record holds a single spec
  // that has to be freed.
  void open_piece(const fs::path& folder) {
    ASSERT_EQ(fspglue_new_spec_from_path(zoxtest::windows(folder / "lesson.a5p").c_str(), &g_zox_test_piece.spec), 0);
  }
  void close_piece() {
    // The record is reset after the free, so a second call finds a null spec and does nothing.
    // TearDown relies on this after tests that closed the piece themselves.
    if (g_zox_test_piece.spec) fspglue_free_spec(g_zox_test_piece.spec);
    g_zox_test_piece = PieceRecord{};
  }
  // The registrations of the folders of the mask for the interface, as
  // "notify N" lines in enumeration order.
  std::vector<std::string> registered(uint32_t mask, bool startup) {
    // Carries the result list and the wanted interface through the callback's user pointer, as a
    // lambda passed as a plain function cannot capture them.
    struct Walk {
      std::vector<std::string> lines;
      bool startup;
    } walk{{}, startup};
    EXPECT_EQ(zox_enum_registrations(
                  [](ZoxDictionary*, const char*, uint32_t, uint32_t, uint32_t, ZoxDictionary*, ZoxDictionary*,
                     const ZoxGuid* class_id, const ZoxGuid* iid, void* user) -> ZoxResult {
                    auto* w = static_cast<Walk*>(user);
                    const ZoxGuid& wanted = w->startup ? kZoxIidStartupNotify : kZoxIidShutdownNotify;
                    // Returning 0 passes over a registration for another interface and lets the
                    // enumeration go on to the next.
                    if (!zoxlib_guid_equal(iid, &wanted)) return 0;
                    char line[32];
                    // The number is the low byte of the class id, with 0x100 added for shutdown,
                    // printed in hex. A class ending in 0x02 gives "notify 2" at startup and
                    // "notify 102" at shutdown, matching what the plug-in itself traces.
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
  // Filled through the pointer given to the trace observer, so the observer must be removed before
  // the fixture goes away. Tests clear it between phases to tell startup notices from shutdown
  // ones.
  std::vector<std::string> lines_;
  OpenPieceService saved_piece_{};
};

TEST_F(ZoxHostStart, StartupNotifiesExactlyTheRegisteredClassesInTheCacheOrder) {
  add({"znotify1", "znotify2", "znotifyfail", "zpform"}, root_ / "shared");
  ASSERT_EQ(zox_start(), 0);
  ASSERT_NE(zox_get_session(), nullptr);
  // The built-in library came first: its classes are served.
  EXPECT_NE(zoxlib_registry_lookup(zox_get_session(), &kZoxClsidHostApp, &kZoxIidUtilities), nullptr);
  // The expected order is read from the host's own registrations, not written out, because it
  // follows the cache and not the order in which the files were added.
  std::vector<std::string> expected = registered(kZoxMaskShared, true);
  EXPECT_EQ(expected.size(), 3u);
  // Class 3 is registered, which is why the count above is three, but it fails and leaves no trace
  // line. Taking it out leaves the two notices that must still arrive.
  expected.erase(std::remove(expected.begin(), expected.end(), "notify 3"), expected.end());
  EXPECT_EQ(lines_, expected);  // the failing class stopped nobody
  lines_.clear();
  // Must be gathered before zox_stop, since enumeration afterwards answers ZOX_E_NOT_READY, as
  // checked below.
  std::vector<std::string> stopping = registered(kZoxMaskShared, false);
  stopping.erase(std::remove(stopping.begin(), stopping.end(), "notify 103"), stopping.end());
  EXPECT_EQ(zox_stop(), 0);
  EXPECT_EQ(lines_, stopping);
  EXPECT_EQ(stopping.size(), 2u);
  EXPECT_EQ(zox_get_session(), nullptr);
  EXPECT_EQ(zox_enum_registrations(zox_notify_one, nullptr, 7), ZOX_E_NOT_READY);
  EXPECT_EQ(zox_notify_plugins(7, 1), ZOX_E_NOT_READY);
  // SetUp deleted this file, so its presence here cannot be left over from an earlier test.
  EXPECT_TRUE(fs::exists(pfolders_windows_dir() + "/Korva35.mch")) << "closing wrote the cache";
}

TEST_F(ZoxHostStart, ADuplicateShowsAlert23AndStartupGoesOn) {
  add({"zpv1a", "zpv1b", "znotify1"}, root_ / "shared");
  size_t asked = pmodal_question_count();
  // The question comes up inside zox_start, so its answer has to be scripted beforehand.
  pmodal_script_label(MESSAGE_ALERT_DIALOG, "Continue");
  ASSERT_EQ(zox_start(), 0);
  ASSERT_EQ(pmodal_question_count(), asked + 1);
  EXPECT_NE(zox_test_last_texts().find("A duplicate Modlet has been encountered"), std::string::npos);
  // The notice from znotify1 shows that the scan and the startup notices carried on past the clash
  // between the other two files.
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
  // With the home at "/", the Windows folder may already end in a separator, the case where simply
  // appending one would give two. The old value was copied into a string first, as setenv may
  // invalidate the pointer getenv returned.
  setenv("KORVANA_HOME", "/", 1);
  ASSERT_EQ(zox_get_folder(buffer, kZoxFolderCache), 0);
  setenv("KORVANA_HOME", home.c_str(), 1);
  std::string cache = buffer;
  // "\Korva35.mch" is 12 characters long, so the last 12 must be exactly that, and the character
  // before them, at size - 13, must not be another backslash.
  EXPECT_EQ(cache.substr(cache.size() - 12), "\\Korva35.mch");
  EXPECT_NE(cache[cache.size() - 13], '\\');
}

TEST_F(ZoxHostStart, APieceInTheProgramsFolderAddsNothing) {
  ASSERT_EQ(zox_start(), 0);
  open_piece(pfolders_program_dir());
  EXPECT_FALSE(zox_piece_folder_is_distinct());
  // Starts at 9, a value the call does not give, so the 0 checked below proves that the call wrote
  // its answer.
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
  // The folder counts as added even though it holds no plug-ins; 0 is reported for a refused
  // folder or one that is not distinct.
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
  EXPECT_NE(zox_test_last_texts().find("The folder \"" + (root_ / "piece" / "MODLETS").string() + "/\" beside"),
            std::string::npos)
      << "the folder by its host path: " << zox_test_last_texts();
  EXPECT_TRUE(lines_.empty());
  EXPECT_TRUE(registered(kZoxMaskPiece, true).empty());
  // The second call runs for the same piece with no label scripted: the stored refusal must settle
  // it, leaving the count unchanged.
  size_t asked = pmodal_question_count();
  EXPECT_EQ(zox_add_piece_folder(&added), 0);
  EXPECT_EQ(pmodal_question_count(), asked);
  EXPECT_EQ(zox_remove_piece_folder(), 0);
  EXPECT_TRUE(lines_.empty());
}

TEST_F(ZoxHostStart, RefusingOneFolderNeverAnswersForAnother) {
  // The refused folder's path holds "=1x": kept as a key, it would read as
  // evil's own folder agreed to.
  const fs::path evil = root_ / "evil";
  // Written as a line "...\evil\MODLETS\=1x\p\MODLETS\=0" and split at the first "=", this path
  // would give the key "...\evil\MODLETS\" with a value starting in 1. That is why the inner
  // folder sits below evil's own plug-in folder.
  const fs::path inner = evil / "MODLETS" / "=1x" / "p";
  add({"znotify1"}, evil / "MODLETS");
  add({"znotify2"}, inner / "MODLETS");
  ASSERT_EQ(zox_start(), 0);
  open_piece(inner);
  pmodal_script_label(MESSAGE_ALERT_DIALOG, "Don't Load");
  int32_t added = 9;
  EXPECT_EQ(zox_add_piece_folder(&added), 0);
  EXPECT_EQ(added, 0);
  close_piece();
  EXPECT_EQ(zox_remove_piece_folder(), 0);
  restart();

  open_piece(evil);
  size_t asked = pmodal_question_count();
  pmodal_script_label(MESSAGE_ALERT_DIALOG, "Load");
  EXPECT_EQ(zox_add_piece_folder(&added), 0);
  ASSERT_EQ(pmodal_question_count(), asked + 1) << "evil's folder was never answered";
  // The text must name evil's folder and not the inner one, whose path contains "=1x".
  EXPECT_EQ(zox_test_last_texts().find("=1x"), std::string::npos);
  EXPECT_EQ(added, 1);
  EXPECT_FALSE(lines_.empty());
  close_piece();
  EXPECT_EQ(zox_remove_piece_folder(), 0);

  // Each answer reads back as given, without a question.
  restart();
  // Taken once before the loop, so the check after it covers both folders: neither the stored
  // refusal nor the stored consent may lead to a question.
  asked = pmodal_question_count();
  for (const auto& [folder, agreed] : {std::pair{inner, 0}, std::pair{evil, 1}}) {
    SCOPED_TRACE(folder.string());
    open_piece(folder);
    EXPECT_EQ(zox_add_piece_folder(&added), 0);
    EXPECT_EQ(added, agreed);
    close_piece();
    EXPECT_EQ(zox_remove_piece_folder(), 0);
  }
  EXPECT_EQ(pmodal_question_count(), asked);
}

TEST_F(ZoxHostStart, AStoredAnswerCountsOnlyWhenItIsExactlyZeroOrOne) {
  add({"znotify1"}, root_ / "piece" / "MODLETS");
  ASSERT_EQ(zox_start(), 0);
  open_piece(root_ / "piece");
  pmodal_script_label(MESSAGE_ALERT_DIALOG, "Don't Load");
  int32_t added = 9;
  ASSERT_EQ(zox_add_piece_folder(&added), 0);
  // The folder's one key holds nothing of its path; the value names it.
  char names[512] = {};
  // A null key asks for the key names, each ended by a NUL. One key of 8 characters therefore
  // returns 9, while a second key would raise the count beyond key.size() + 1, although the string
  // built from the buffer stops at the first NUL.
  const int32_t n = ini_get_string(names, sizeof names, kZoxConsentSection, nullptr, "");
  const std::string key = names;
  ASSERT_EQ(static_cast<size_t>(n), key.size() + 1) << "one key";
  EXPECT_EQ(key.find_first_of("\\/=:"), std::string::npos) << key;
  char value[512] = {};
  ini_get_string(value, sizeof value, kZoxConsentSection, key.c_str(), "");
  EXPECT_NE(std::string(value).find((root_ / "piece" / "MODLETS").string()), std::string::npos) << value;

  struct Case {
    const char* stored;
    int32_t asked;  // 1 when the question comes (answered "Don't Load")
    int32_t added;
  };
  // An answer is valid when it is a single 0 or 1 followed by the end or by "|". So "1|0" agrees
  // and "0|" refuses, while "10|", "1 |" and "01" are asked again. Text after the bar is not
  // compared with the folder, as "1|elsewhere" shows. Rows that ask end with added at 0 because
  // the scripted answer refuses.
  const Case cases[] = {
      {"1", 0, 1},   {"0", 0, 0},   {"1|elsewhere", 0, 1}, {"0|", 0, 0},     {"1x", 1, 0},
      {"01", 1, 0},  {"2", 1, 0},   {"-1", 1, 0},          {"", 1, 0},       {"|1", 1, 0},
      {"10|", 1, 0}, {"1 |", 1, 0}, {"yes", 1, 0},         {"1|0", 0, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string("stored \"") + c.stored + "\"");
    // Stored before the restart so that the new session reads it. It also replaces whatever the
    // previous row's answer left under the key.
    ASSERT_NE(ini_put_string(kZoxConsentSection, key.c_str(), c.stored), 0);
    restart();
    open_piece(root_ / "piece");
    const size_t asked = pmodal_question_count();
    if (c.asked) pmodal_script_label(MESSAGE_ALERT_DIALOG, "Don't Load");
    EXPECT_EQ(zox_add_piece_folder(&added), 0);
    EXPECT_EQ(pmodal_question_count(), asked + static_cast<size_t>(c.asked));
    EXPECT_EQ(added, c.added);
    close_piece();
    EXPECT_EQ(zox_remove_piece_folder(), 0);
  }

  // A consent kept under the folder's own path, as before, is not read.
  ini_put_string(kZoxConsentSection, nullptr, nullptr);
  char folder[kZoxPathSize] = {};
  open_piece(root_ / "piece");
  ASSERT_EQ(zox_get_folder(folder, kZoxFolderPiece), 0);
  ASSERT_NE(ini_put_string(kZoxConsentSection, folder, "1"), 0);
  const size_t asked = pmodal_question_count();
  pmodal_script_label(MESSAGE_ALERT_DIALOG, "Don't Load");
  EXPECT_EQ(zox_add_piece_folder(&added), 0);
  EXPECT_EQ(pmodal_question_count(), asked + 1);
  EXPECT_EQ(added, 0);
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
  // Separates the startup notice from the shutdown one, so the next comparison sees only what the
  // removal causes.
  lines_.clear();
  EXPECT_EQ(zox_remove_piece_folder(), 0);
  EXPECT_EQ(lines_, (std::vector<std::string>{"notify 102"}));
  EXPECT_TRUE(registered(kZoxMaskPiece, false).empty()) << "its files left the cache";
}

// Transition plug-ins through the catalogue.

struct ZoxFxWaits {
  int count = 0;
  // The count is raised before it is compared, so it starts at 1 and the default of -1 never
  // matches: no Escape is sent.
  int escape_at = -1;
};

class ZoxHostTransition : public ZoxHostStart {
 protected:
  void SetUp() override {
    ZoxHostStart::SetUp();
    for (int i = 0; i < 2; ++i) {
      dc_[i] = pdc_create_memory(0);
      bitmap_[i] = pbmp_create(8, 8, 32);
      pdc_select_bitmap(dc_[i], bitmap_[i]);
      for (int y = 0; y < 8; ++y) {
        // The source, dc_[0], is filled with 0x0000FF and the target, dc_[1], with 0xFFFFFF, so
        // copied() starts at 0 and each pixel brought across can be counted.
        for (int x = 0; x < 8; ++x) pblt_set_pixel(dc_[i], x, y, i == 0 ? 0x0000FF : 0xFFFFFF);
      }
    }
    FxObserver observer{[](int32_t, int32_t, void* data) {
                          auto* w = static_cast<ZoxFxWaits*>(data);
                          // Posts the key during the chosen wait, so the transition meets it in
                          // its message queue while running, as it would a real key press.
                          if (++w->count == w->escape_at) pwin_post(0, MSG_KEYDOWN, FX_ESCAPE_KEY, 0);
                        },
                        nullptr, &waits_};
    fx_set_observer(&observer);
  }
  void TearDown() override {
    // The observer goes first because it holds a pointer to waits_. The catalogue is freed before
    // the base class stops the host that its plug-ins came from, and each DC is deleted before the
    // bitmap selected into it.
    fx_set_observer(nullptr);
    fx_set_pending(nullptr);
    fx_free_plugins();
    for (int i = 0; i < 2; ++i) {
      pdc_delete(dc_[i]);
      pgdi_delete_object(bitmap_[i]);
    }
    ZoxHostStart::TearDown();
  }
  // Plays the plug-in named by the pending symbol from dc_[0] onto dc_[1]. The tests below expect
  // 1 when it runs to its end, and 0 when Escape cuts it short or no plug-in has that symbol.
  int32_t run(const char* symbol) {
    FxPending pending{};
    pending.set = 1;
    pending.smoothness = 64;
    std::snprintf(pending.symbol, sizeof pending.symbol, "%s", symbol);
    fx_set_pending(&pending);
    Rect rect{0, 0, 8, 8};
    return fx_run_transition(dc_[1], dc_[0], rect, rect, FX_PLUGIN_BASE, 0, FX_SELECTOR_SHOW);
  }
  // A full copy of the 8 by 8 image gives 64; anything less means that part of the target still
  // shows its old colour.
  int32_t copied() {
    int32_t n = 0;
    for (int y = 0; y < 8; ++y) {
      for (int x = 0; x < 8; ++x) n += pblt_get_pixel(dc_[1], x, y) == 0x0000FFu;
    }
    return n;
  }
  GdiId dc_[2] = {};
  GdiId bitmap_[2] = {};
  ZoxFxWaits waits_;
};

TEST_F(ZoxHostTransition, ATransitionPluginIsListedBySymbolAndDrawsItsFramesUntilDone) {
  add({"zfwipe", "znotify1"}, root_ / "shared");
  ASSERT_EQ(zox_start(), 0);
  fx_init_plugins();
  ASSERT_EQ(fx_plugin_count(), 1);
  // Catalogue entries count from 1, and the symbol is matched without regard to case: "testwipe"
  // here and "TESTWIPE" below both reach "TestWipe". znotify1 adds no entry, as it is not a
  // transition.
  EXPECT_EQ(fx_find_transition("testwipe"), 1);
  char name[FX_SYMBOL_SIZE + 1];
  fx_get_transition_name(1, name, sizeof name);
  EXPECT_STREQ(name, "TestWipe");
  char file[kZoxPathSize];
  EXPECT_EQ(fx_get_transition_file(1, file, sizeof file), 0);
  EXPECT_NE(std::string(file).find("zfwipe.x32"), std::string::npos);
  EXPECT_EQ(run("TESTWIPE"), 1);
  EXPECT_EQ(waits_.count, 4) << "one wait before each of the four frames";
  EXPECT_EQ(copied(), 64);
}

TEST_F(ZoxHostTransition, EscapeEndsAPluginTransitionWithTheFinalImage) {
  add({"zfwipe"}, root_ / "shared");
  ASSERT_EQ(zox_start(), 0);
  fx_init_plugins();
  waits_.escape_at = 3;
  EXPECT_EQ(run("TestWipe"), 0);
  // The key posted at the third wait prevents the fourth, yet the target must still be complete:
  // 64 pixels with a result of 0.
  EXPECT_EQ(waits_.count, 3);
  EXPECT_EQ(copied(), 64);
}

TEST_F(ZoxHostTransition, AMissingPluginShowsAlert24AndThePlainCopy) {
  add({"zfwipe"}, root_ / "shared");
  ASSERT_EQ(zox_start(), 0);
  fx_init_plugins();
  size_t asked = pmodal_question_count();
  pmodal_script_label(MESSAGE_ALERT_DIALOG, "OK");
  EXPECT_EQ(run("Nowhere"), 0);
  EXPECT_EQ(pmodal_question_count(), asked + 1);
  EXPECT_NE(zox_test_last_texts().find("Nowhere"), std::string::npos);
  EXPECT_EQ(copied(), 64);
}

TEST_F(ZoxHostTransition, TheCatalogueFollowsThePiecesFolder) {
  add({"zfwipe"}, root_ / "piece" / "MODLETS");
  ASSERT_EQ(zox_start(), 0);
  fx_init_plugins();
  EXPECT_EQ(fx_plugin_count(), 0);
  open_piece(root_ / "piece");
  // Refreshing the catalogue also adds the piece's folder, so the consent question comes from
  // fx_refresh_plugins and needs its answer ready here.
  pmodal_script_label(MESSAGE_ALERT_DIALOG, "Load");
  fx_refresh_plugins();
  EXPECT_EQ(fx_find_transition("TestWipe"), 1);
  close_piece();
  fx_refresh_plugins();
  EXPECT_EQ(fx_plugin_count(), 0) << "closing took the folder away";
  EXPECT_TRUE(registered(kZoxMaskPiece, true).empty());
}

TEST_F(ZoxHostTransition, DialogTemplatesAreTakenOnlyFromAPluginFilesExport) {
  add({"zfwipe"}, root_ / "shared");
  ASSERT_EQ(zox_start(), 0);
  const ZoxGuid wipe = ZOX_GUID(0x7E5C0001, 0x5E57, 0x0004, 1, 2, 3, 4, 5, 6, 7, 8);
  void* transition = nullptr;
  // Creating an instance makes the host load the plug-in's module, without which the search below
  // would find no export. It is held until the end, because templates points into that module.
  ASSERT_EQ(zoxlib_create_instance(zox_get_session(), &wipe, &kZoxIidTransition, &transition), 0);
  const void* templates = nullptr;
  for (ZoxLibraryImpl* l = zox_get_session()->libraries; l; l = l->next) {
    if (l->dll && l->dll->module) templates = pdll_symbol(l->dll->module, ZOX_EXPORT_DIALOG_TEMPLATES);
    if (templates) break;
  }
  ASSERT_NE(templates, nullptr);
  void* out = nullptr;
  ZoxCallback* callback = &zox_get_session()->callback->base;
  ASSERT_EQ(callback->ops->QueryInterface(callback, &kZoxIidUtilities, &out), 0);
  auto* u = static_cast<ZoxUtilities*>(out);
  EXPECT_EQ(u->ops->RunDialog(u, templates, "Missing", nullptr), -1);
  const auto* forged = static_cast<const ZoxDialogTemplate*>(templates);
  // One entry past the export is still an address inside or just past the plug-in's table, but
  // RunDialog must compare against the exported start and refuse it.
  EXPECT_EQ(u->ops->RunDialog(u, forged + 1, "Ask", nullptr), -1) << "not the export itself";
  // The plug-in's own dialog shows, with its caption and button, and its
  // procedure hears the parameter and ends it with the button's id.
  static int32_t g_param_heard;
  // The procedure is a plain function without captures, so it reports through a static. The reset
  // keeps a repeated run of the test from passing on an old value.
  g_param_heard = 0;
  const ZoxDialogProc proc = [](uint32_t dialog, uint32_t message, uint32_t wparam, int32_t lparam) -> int32_t {
    if (message == MSG_INITDIALOG) {
      g_param_heard = lparam;
      return 1;
    }
    // The low word of wparam is the control's id and the high word the notification code:
    // 0x00000001 is accepted and 0x00010001 is not. Ending with 7 while the button's id is 1 shows
    // that the result comes from pwin_end_dialog.
    if (message == MSG_COMMAND && (wparam >> 16) == 0 && (wparam & 0xFFFF) == 1) {
      pwin_end_dialog(dialog, 7);
      return 1;
    }
    return 0;
  };
  // Without this, the checks on the caption and button could be met by a question recorded
  // earlier.
  pmodal_forget_last_question();
  pmodal_script_label(0, "OK");
  EXPECT_EQ(u->ops->RunDialogWithParam(u, templates, "Ask", proc, 42), 7);
  EXPECT_EQ(g_param_heard, 42);
  ASSERT_NE(pmodal_last_question(), nullptr);
  EXPECT_EQ(pmodal_last_question()->caption, "Question");
  ASSERT_EQ(pmodal_last_question()->controls.size(), 1u);
  EXPECT_EQ(pmodal_last_question()->controls[0].text, "OK");
  u->ops->Release(u);
  static_cast<ZoxObject*>(transition)->ops->Release(static_cast<ZoxObject*>(transition));
}

}  // namespace
