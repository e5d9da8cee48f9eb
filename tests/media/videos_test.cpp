// Video devices: the two slots, the built-in None and disabled drivers,
// loading drivers from the settings, finding and opening devices, the
// checks with alerts 18 and 208, the driver-file walk and the Video Setup
// dialog. The drivers are the tests' own (tests/data/vdotest.c), whose log
// shows every command and record they were given; serial ports are
// pseudo-terminals.
#include "media/videos.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "core/ini.h"
#include "media/videos_setup.h"
#include "platform/pdll.h"
#include "platform/pctl.h"
#include "platform/pmodal.h"
#include "platform/ppath.h"
#include "platform/pserial.h"
#include "platform/pwin.h"
#include "tests/media/videos_fixture.h"

namespace {

using videotest::VideosFixture;

// Works on the one shared video state that the fixture resets. The usual order is to write
// settings, load them with videos_load_settings, and then load, ensure or check the drivers.
// Loading the settings again makes a changed setting count and lets a switched-off driver be tried
// afresh.
class VideosTest : public VideosFixture {};

TEST_F(VideosTest, NoneDriverLoadsNothingAndAnswersEveryCommand) {
  set_setting(videotest::kPlayerKey, "none");
  set_setting(videotest::kOverlayKey, "None");
  VideoState* state = videos_state();
  videos_load_settings(state);
  // The fixture already holds the test driver's library, so module counts are compared with a
  // starting value and not with zero.
  const size_t live = pdll_live_modules();
  EXPECT_EQ(videos_load_drivers(state), 0);
  EXPECT_EQ(pdll_live_modules(), live);
  EXPECT_EQ(state->player_entry, &videos_none_driver);
  EXPECT_EQ(state->overlay_entry, &videos_none_driver);
  int32_t out = -1;
  for (uint16_t command = 0; command <= 20; ++command) {
    // Commands such as the frame count write their answer through the argument, so it has to point
    // to a real int32_t.
    EXPECT_EQ(videos_player_call(state, command, command == 1 ? 0 : reinterpret_cast<uintptr_t>(&out)), 0)
        << "command " << command;
  }
  EXPECT_EQ(videos_player_call(state, VDO_FRAME_COUNT, reinterpret_cast<uintptr_t>(&out)), 0);
  EXPECT_EQ(out, 65535);
  EXPECT_EQ(videos_player_call(state, VDO_GET_FRAME, reinterpret_cast<uintptr_t>(&out)), 0);
  EXPECT_EQ(out, 0);
  EXPECT_EQ(videos_find_player_device(state), 1);
  // The built-in driver loads and answers without an error, so ensuring succeeds, yet the check
  // still reports that there is no video to use.
  EXPECT_EQ(videos_ensure_drivers(state), 0);
  // "None" is no device: checking without asking finds video unusable.
  EXPECT_EQ(videos_check_devices(0), VIDEOS_UNUSABLE);
}

TEST_F(VideosTest, DisabledDriverRefusesToOpenAndSetsDeviceOne) {
  uint8_t area[VDO_AREA_SIZE] = {};
  char port[] = "Com1";
  EXPECT_EQ(videos_disabled_driver(area, VDO_OPEN, reinterpret_cast<uintptr_t>(port)), -3);
  // Even though opening fails with -3, the area now holds device 1.
  EXPECT_EQ(videos_area_device(area), 1);
  int32_t count = 0;
  EXPECT_EQ(videos_disabled_driver(area, VDO_FRAME_COUNT, reinterpret_cast<uintptr_t>(&count)), 0);
  EXPECT_EQ(count, 65535);
  EXPECT_EQ(videos_disabled_driver(area, VDO_STOP, 0), 0);
  // An unbound slot answers without a call.
  VideoState empty{};
  // The results tell the slots apart, 1 for the player and 2 for the overlay. Loading or ensuring
  // drivers reports a failing slot with the same numbers.
  EXPECT_EQ(videos_player_call(&empty, VDO_STOP, 0), 1);
  EXPECT_EQ(videos_overlay_call(&empty, VDO_OVERLAY_OPEN, 0), 2);
}

TEST_F(VideosTest, DefaultPortIsCutToTheField) {
  VideoState* state = videos_state();
  videos_load_settings(state);
  // With nothing in the settings the default port name is cut to four characters, the length of a
  // name such as Com1.
  EXPECT_STREQ(state->port, "Prin");
  EXPECT_STREQ(state->player_driver, "");
}

TEST_F(VideosTest, OfTwoDevicesWithOneNameTheHigherIsFound) {
  driver_.set_device_count(VDO_SLOT_PLAYER, 3);
  driver_.set_device(VDO_SLOT_PLAYER, 1, "Laser", 0);
  driver_.set_device(VDO_SLOT_PLAYER, 2, "Twin", 0);
  driver_.set_device(VDO_SLOT_PLAYER, 3, "twin", 0);
  configure("Twin", "Test Overlay");
  VideoState* state = videos_state();
  videos_load_settings(state);
  ASSERT_EQ(videos_load_drivers(state), 0);
  // Names are compared without regard to case, so "Twin" fits devices 2 and 3, and the higher
  // number wins. The search also stores the number in the player's area, where later commands find
  // it.
  EXPECT_EQ(videos_find_player_device(state), 3);
  EXPECT_EQ(videos_area_device(state->player_area), 3);
  EXPECT_EQ(videos_find_overlay_device(state), 1);
  // Another kind of driver lists nothing.
  driver_.set_kind(1);
  EXPECT_EQ(videos_find_player_device(state), 0);
  videos_free_drivers(state);
}

TEST_F(VideosTest, EnsureOpensBothDevicesOnThePort) {
  configure("Test Player", "Test Overlay");
  VideoState* state = videos_state();
  videos_load_settings(state);
  // One call loads the libraries, finds both devices by name and opens them. The player's open
  // command carries the port name, and the overlay is also asked for its properties, which tell
  // whether it can key a colour.
  ASSERT_EQ(videos_ensure_drivers(state), 0);
  EXPECT_TRUE(videos_drivers_bound(state));
  const std::vector<videotest::Call> log = driver_.log();
  const videotest::Call* open = videotest::find(log, VDO_OPEN);
  ASSERT_NE(open, nullptr);
  EXPECT_STREQ(open->text, "Com1");
  EXPECT_EQ(open->device, 1);
  EXPECT_NE(videotest::find(log, VDO_OVERLAY_OPEN), nullptr);
  EXPECT_NE(videotest::find(log, VDO_OVERLAY_PROPERTIES), nullptr);
  EXPECT_TRUE(videos_overlay_can_key());
  // Bound: a second ensure does nothing.
  driver_.clear_log();
  EXPECT_EQ(videos_ensure_drivers(state), 0);
  EXPECT_TRUE(driver_.log().empty());
  videos_close_all();
  EXPECT_FALSE(videos_drivers_bound(state));
  EXPECT_NE(videotest::find(driver_.log(), VDO_CLOSE), nullptr);
  EXPECT_NE(videotest::find(driver_.log(), VDO_OVERLAY_CLOSE), nullptr);
}

TEST_F(VideosTest, EmptyOverlayFailsEveryEnsureWithoutLeakingTheLibrary) {
  configure("Test Player", "");
  VideoState* state = videos_state();
  videos_load_settings(state);
  const size_t live = pdll_live_modules();
  // The player's library loads before the empty overlay name fails with 2, and it stays loaded for
  // the next try. That accounts for the one extra module, and further tries must use it again
  // instead of adding to the count.
  EXPECT_EQ(videos_ensure_drivers(state), 2);
  EXPECT_EQ(state->overlay_entry, nullptr);
  const size_t after_first = pdll_live_modules();
  EXPECT_EQ(after_first, live + 1);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(videos_ensure_drivers(state), 2);
  EXPECT_EQ(pdll_live_modules(), after_first);
  videos_free_drivers(state);
  EXPECT_EQ(pdll_live_modules(), live);
}

TEST_F(VideosTest, DriverFilesAreRefusedOutsideTheDriverFolder) {
  set_setting(videotest::kPlayerKey, "Test Player");
  set_setting(videotest::kPortKey, "Com1");
  // Covers a backslash, a drive, a forward slash and a bare "..": a driver setting has to be a
  // plain file name. Loading the settings already empties such a name, and loading the drivers
  // then returns 1 and puts the disabled driver in the slot.
  for (const char* name : {"..\\vdotest.vdr", "C:\\tmp\\vdotest.vdr", "sub/vdotest.vdr", ".."}) {
    set_setting(videotest::kPlayerDriverKey, name);
    VideoState* state = videos_state();
    videos_load_settings(state);
    EXPECT_STREQ(state->player_driver, "") << name;
    EXPECT_EQ(videos_load_drivers(state), 1) << name;
    EXPECT_EQ(state->player_entry, &videos_disabled_driver) << name;
  }
}

TEST_F(VideosTest, NothingConfiguredAsksWithAlert208AndSwitchesVideoOff) {
  videos_load_settings(videos_state());
  const size_t before = pmodal_question_count();
  EXPECT_EQ(videos_check_devices(0), VIDEOS_UNUSABLE);
  EXPECT_EQ(pmodal_question_count(), before);
  // The answer has to be prepared before the call, because the alert is answered while
  // videos_check_devices is still running. With 0 as its argument the check shows no alert, so the
  // one above needs no answer.
  pmodal_script_label(229, "Continue Without Video");
  EXPECT_EQ(videos_check_devices(1), VIDEOS_SWITCHED_OFF);
  ASSERT_NE(pmodal_last_question(), nullptr);
  EXPECT_NE(videotest::alert_text().find("There are no Player or Overlay Video Device Drivers selected."),
            std::string::npos);
  VideoState* state = videos_state();
  EXPECT_EQ(state->player_entry, &videos_disabled_driver);
  EXPECT_EQ(state->overlay_entry, &videos_disabled_driver);
  // Switched off: no further question.
  const size_t asked = pmodal_question_count();
  // The disabled drivers now in both slots are what keeps the question from coming back. The
  // result changes from switched off to unusable, since nothing was asked this time.
  EXPECT_EQ(videos_check_devices(1), VIDEOS_UNUSABLE);
  EXPECT_EQ(pmodal_question_count(), asked);
}

TEST_F(VideosTest, FailingPlayerShowsAlert18NamingThePlayer) {
  driver_.set_result(VDO_OPEN, 7);
  configure("Test Player", "Test Overlay");
  videos_load_settings(videos_state());
  EXPECT_EQ(videos_check_devices(0), VIDEOS_UNUSABLE);
  // Both slots now hold the disabled driver: nothing more is tried.
  EXPECT_EQ(videos_check_devices(1), VIDEOS_UNUSABLE);
  // Reloaded, the failing open is asked about.
  videos_load_settings(videos_state());
  // Prepared only now, because neither of the two checks above may ask anything. Loading the
  // settings has cleared the disabled drivers, so this check opens the player again and gets the
  // 7.
  pmodal_script_label(229, "Continue Without Video");
  EXPECT_EQ(videos_check_devices(1), VIDEOS_SWITCHED_OFF);
  ASSERT_NE(pmodal_last_question(), nullptr);
  EXPECT_NE(videotest::alert_text().find("Unable to communicate with the current player device."),
            std::string::npos)
      << videotest::alert_text();
}

TEST_F(VideosTest, FailingOverlayShowsAlert18NamingTheOverlay) {
  driver_.set_result(VDO_OVERLAY_OPEN, 4);
  configure("Test Player", "Test Overlay");
  videos_load_settings(videos_state());
  // No silent check comes first here. It would leave the disabled drivers in the slots, and the
  // asking check would then show no alert.
  pmodal_script_label(229, "Continue Without Video");
  EXPECT_EQ(videos_check_devices(1), VIDEOS_SWITCHED_OFF);
  ASSERT_NE(pmodal_last_question(), nullptr);
  EXPECT_NE(videotest::alert_text().find("current overlay device"), std::string::npos);
}

TEST_F(VideosTest, AnUnlistedDeviceDisablesVideoSilently) {
  configure("Nobody", "Test Overlay");
  videos_load_settings(videos_state());
  const size_t before = pmodal_question_count();
  // Usable does not mean that a real player is there: the name is in no driver's list, so the slot
  // gets the disabled driver, and the check passes without an alert.
  EXPECT_EQ(videos_check_devices(1), VIDEOS_USABLE);
  EXPECT_EQ(pmodal_question_count(), before);
  EXPECT_EQ(videos_state()->player_entry, &videos_disabled_driver);
}

// Called for a driver file that has the wanted entry. Returning 0 lets the walk go on, and any
// other value ends it and becomes the walk's result. The name is copied into the list, so it need
// not last beyond the call.
int32_t videos_test_count_file(const char* file_name, DllProc* entry, void* user) {
  auto* names = static_cast<std::vector<std::string>*>(user);
  names->push_back(file_name);
  EXPECT_NE(dll_proc_address(entry), nullptr);
  return 0;
}

int32_t videos_test_stop(const char*, DllProc*, void*) { return 42; }

TEST_F(VideosTest, DriverFileWalkSkipsFilesWithoutTheEntry) {
  std::vector<std::string> names;
  const size_t live = pdll_live_modules();
  EXPECT_EQ(videos_enum_driver_files("*.vdr", videos_test_count_file, VDO_EXPORT_ENTRY, &names), 0);
  ASSERT_EQ(names.size(), 1u);
  EXPECT_EQ(names[0], "vdotest.vdr");
  EXPECT_EQ(pdll_live_modules(), live);
  // The callback stops at the first file and does not touch its user pointer, so null will do. The
  // module count must be back to its old value after this early end as well.
  EXPECT_EQ(videos_enum_driver_files("*.vdr", videos_test_stop, VDO_EXPORT_ENTRY, nullptr), 42);
  EXPECT_EQ(pdll_live_modules(), live);
}

TEST_F(VideosTest, KeyColourIsSentOnlyWhenTheOverlayCanKey) {
  configure("Test Player", "Test Overlay");
  driver_.set_can_key(0);
  videos_load_settings(videos_state());
  ASSERT_EQ(videos_ensure_drivers(videos_state()), 0);
  driver_.clear_log();
  EXPECT_EQ(videos_set_key_color(5, 0x00FF00FF), 0);
  EXPECT_EQ(videotest::find(driver_.log(), VDO_KEY_COLOR), nullptr);
  videos_close_all();
  // The program asks what the overlay can do when it opens it, so the devices are closed and
  // opened again for the new answer to count.
  driver_.set_can_key(1);
  driver_.set_result(VDO_KEY_COLOR, 3);
  ASSERT_EQ(videos_ensure_drivers(videos_state()), 0);
  pmodal_script_label(229, "OK");
  // The driver's own code, 3, comes back after the alert. In the case above, where the overlay
  // cannot key, the call returns 0 without sending anything.
  EXPECT_EQ(videos_set_key_color(5, 0x00FF00FF), 3);
  ASSERT_NE(pmodal_last_question(), nullptr);
  EXPECT_NE(videotest::alert_text().find("Unable to set the selected Chromakey color with Test Overlay."),
            std::string::npos);
  const videotest::Call* key = videotest::find(driver_.log(), VDO_KEY_COLOR);
  ASSERT_NE(key, nullptr);
  EXPECT_EQ(key->a, 5);
  EXPECT_EQ(static_cast<uint32_t>(key->b), 0x00FF00FFu);
  videos_close_all();
}

TEST_F(VideosTest, CommandWrappersBoundTheirArguments) {
  configure("Test Player", "Test Overlay");
  videos_load_settings(videos_state());
  ASSERT_EQ(videos_ensure_drivers(videos_state()), 0);
  driver_.clear_log();
  videos_seek(-5);
  videos_play_to(70000, 1, 0);
  videos_play_to(-2, 0, 1);
  videos_set_audio(1, 1);
  videos_set_audio(2, 1);
  videos_set_audio(1, 0);
  videos_set_audio(7, 1);
  const std::vector<videotest::Call> log = driver_.log();
  // Seven calls give six entries, because channel 7 does not exist and sends nothing. Frames are
  // kept within 1 to 65535, so -5 becomes 1 and 70000 becomes 65535. The audio calls send the
  // whole mask each time: 1, then 3 with channel 2 added, then 2 with channel 1 removed.
  ASSERT_EQ(log.size(), 6u);
  EXPECT_EQ(log[0].value, 1);
  EXPECT_EQ(log[1].a, 65535);
  EXPECT_EQ(log[2].a, 1);
  EXPECT_EQ(log[2].c, 1);
  EXPECT_EQ(log[3].value, 1);
  EXPECT_EQ(log[4].value, 3);
  EXPECT_EQ(log[5].value, 2);
  videos_close_all();
}

// The Video Setup dialog.
class VideosSetupTest : public VideosFixture {};

TEST_F(VideosSetupTest, AllPortsBusyGivesAlert17AndTheNoneDrivers) {
  // Com1 is included, which replaces the fixture's pseudo-terminal with a path that does not
  // exist, so no port can be opened.
  for (int32_t port = PSERIAL_FIRST; port <= PSERIAL_LAST; ++port) {
    pserial_set_device(port, (dir_ + "/missing" + std::to_string(port)).c_str());
  }
  pmodal_script_label(229, "OK");
  EXPECT_EQ(videos_setup_dialog(videos_state()), 0);
  ASSERT_NE(pmodal_last_question(), nullptr);
  EXPECT_NE(videotest::alert_text().find("No communication ports exist or all are busy."), std::string::npos);
  EXPECT_EQ(videos_state()->player_entry, &videos_none_driver);
  EXPECT_EQ(videos_state()->overlay_entry, &videos_none_driver);
  EXPECT_EQ(videos_setup_record_count(), 0);
}

TEST_F(VideosSetupTest, ABusyPortIsNotListed) {
  // Com3 is a second terminal; Com1 is held.
  const int other = posix_openpt(O_RDWR | O_NOCTTY);
  ASSERT_GE(other, 0);
  ASSERT_EQ(grantpt(other), 0);
  ASSERT_EQ(unlockpt(other), 0);
  pserial_set_device(3, ptsname(other));
  PserialPort held = 0;
  ASSERT_EQ(pserial_open(1, &held), 0);
  const WindowId dialog = pwin_create_dialog(VIDEOS_SETUP_DIALOG, 0, videos_setup_proc, 0);
  ASSERT_NE(dialog, 0u);
  const WindowId ports = pwin_get_item(dialog, VIDEOS_PORT_LIST);
  // Com1 is held open by this test, Com2 and Com4 lead to missing paths, and Com3 is the one port
  // left to list.
  ASSERT_EQ(pwin_send(ports, PCTL_CB_GETCOUNT, 0, 0), 1);
  std::string text;
  pwin_send(ports, PCTL_CB_GETLBTEXT, 0, pctl_text_out_param(&text));
  EXPECT_EQ(text, "Com3");
  pwin_send(dialog, MSG_COMMAND, 2, 0);
  pwin_destroy(dialog);
  pserial_close(held);
  close(other);
}

TEST_F(VideosSetupTest, NotOfferedDeviceIsInTheListButNotTheComboBox) {
  driver_.set_device_count(VDO_SLOT_PLAYER, 2);
  driver_.set_device(VDO_SLOT_PLAYER, 1, "Shown", 0);
  driver_.set_device(VDO_SLOT_PLAYER, 2, "Hidden", 1);
  const WindowId dialog = pwin_create_dialog(VIDEOS_SETUP_DIALOG, 0, videos_setup_proc, 0);
  ASSERT_NE(dialog, 0u);
  // None, None, then the driver's players from the highest number down and
  // its overlay.
  ASSERT_EQ(videos_setup_record_count(), 5);
  VideosDeviceRecord record{};
  ASSERT_TRUE(videos_setup_record(2, &record));
  EXPECT_STREQ(record.player_name, "Hidden");
  EXPECT_STREQ(record.player_file, "vdotest.vdr");
  // The plus makes a plain copy of the field, as EXPECT_EQ takes its arguments by reference.
  EXPECT_EQ(+record.player_number, 2);
  EXPECT_NE(+record.not_offered, 0u);
  EXPECT_EQ(videos_setup_player_count(), 2);
  EXPECT_EQ(videos_setup_overlay_count(), 1);
  const WindowId players = pwin_get_item(dialog, VIDEOS_PLAYER_LIST);
  // The two entries are None and Shown. The player count of 2 above is made up differently: it
  // leaves out None and includes Hidden.
  EXPECT_EQ(pwin_send(players, PCTL_CB_GETCOUNT, 0, 0), 2);
  const int32_t hidden = pctl_text_param("Hidden");
  EXPECT_EQ(pwin_send(players, PCTL_CB_FINDSTRINGEXACT, static_cast<uint32_t>(-1), hidden), PCTL_CB_ERR);
  // Command 2 leaves the dialog without a choice and empties the record list. The test created the
  // window itself, so it also has to destroy it.
  pwin_send(dialog, MSG_COMMAND, 2, 0);
  EXPECT_EQ(videos_setup_record_count(), 0);
  pwin_destroy(dialog);
}

TEST_F(VideosSetupTest, OfTwoRecordsWithOneNameTheLastIsTakenAndStored) {
  driver_.set_device_count(VDO_SLOT_PLAYER, 2);
  driver_.set_device(VDO_SLOT_PLAYER, 1, "Twin", 0);
  driver_.set_device(VDO_SLOT_PLAYER, 2, "Twin", 0);
  // The dialog is modal, so its values and the closing answer are queued before it opens. Answer 1
  // accepts the choice, which opens the devices and writes the settings.
  pmodal_script_value(VIDEOS_SETUP_DIALOG, VIDEOS_PLAYER_LIST, "Twin");
  pmodal_script_value(VIDEOS_SETUP_DIALOG, VIDEOS_OVERLAY_LIST, "Test Overlay");
  pmodal_script_answer(VIDEOS_SETUP_DIALOG, 1);
  EXPECT_EQ(videos_setup_dialog(videos_state()), 0);
  VideoState* state = videos_state();
  EXPECT_STREQ(state->player_device, "Twin");
  // Records run from the highest number down: the last "Twin" is device 1.
  EXPECT_EQ(videos_area_device(state->player_area), 1);
  EXPECT_STREQ(state->port, "Com1");
  EXPECT_TRUE(videos_drivers_bound(state));
  char text[64] = "";
  ini_get_string(text, sizeof text, "Video", "Player", "");
  EXPECT_STREQ(text, "Twin");
  ini_get_string(text, sizeof text, "Video", "PlayerDriver32", "");
  EXPECT_STREQ(text, "vdotest.vdr");
  ini_get_string(text, sizeof text, "Video", "Port", "");
  EXPECT_STREQ(text, "Com1");
  videos_close_all();
}

TEST_F(VideosSetupTest, AFailingChoiceKeepsTheDialogOpen) {
  driver_.set_result(VDO_OPEN, 9);
  pmodal_script_value(VIDEOS_SETUP_DIALOG, VIDEOS_PLAYER_LIST, "Test Player");
  // The first answer accepts a player whose open fails with 9, and the OK closes the alert about
  // it. The dialog must still be open to take the second answer, 2, which becomes its result. Were
  // it to close on the failure, the result would not be 2.
  pmodal_script_answer(VIDEOS_SETUP_DIALOG, 1);
  pmodal_script_label(229, "OK");
  pmodal_script_answer(VIDEOS_SETUP_DIALOG, 2);
  EXPECT_EQ(videos_setup_dialog(videos_state()), 2);
  EXPECT_EQ(videos_state()->player_entry, &videos_disabled_driver);
  char text[64] = "";
  ini_get_string(text, sizeof text, "Video", "Player", "");
  // The failed choice must not reach the settings, so the player's name is still empty.
  EXPECT_STREQ(text, "");
}

}  // namespace
