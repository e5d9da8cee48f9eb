// The video tests' fixture: the tests' video driver (tests/data/vdotest.c)
// loaded beside the program so that a test configures its devices and reads
// its log, the driver folder set to where CMake builds it, Com1 a
// pseudo-terminal and Com2 to Com4 missing, and section "Video" of a fresh
// settings file.
#pragma once

#include <gtest/gtest.h>
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

#include "core/ini.h"
#include "media/videos.h"
#include "platform/pdll.h"
#include "platform/pmodal.h"
#include "platform/ppath.h"
#include "platform/pserial.h"

namespace videotest {

// Keys of section "Video" (string-table base 1520).
constexpr int32_t kStrings = 1520;
constexpr int32_t kSection = 3;
constexpr int32_t kPortKey = 4;
constexpr int32_t kPlayerKey = 5;
constexpr int32_t kOverlayKey = 6;
constexpr int32_t kPlayerDriverKey = 7;
constexpr int32_t kOverlayDriverKey = 8;

// The driver's log entry (VdotestCall of vdotest.c).
struct Call {
  int32_t device;
  int32_t command;
  int64_t value;
  int32_t a, b, c, d;
  char text[64];
};

inline const Call* find(const std::vector<Call>& log, int32_t command) {
  for (const Call& call : log) {
    if (call.command == command) return &call;
  }
  return nullptr;
}

// The text of the last alert shown (its text control).
inline std::string alert_text() {
  const PModalQuestion* asked = pmodal_last_question();
  if (!asked) return {};
  for (const PModalControl& control : asked->controls) {
    if (control.id == 100) return control.text;
  }
  return asked->text;
}

inline std::string driver_folder() { return KORVANA_TEST_VIDEO_DRIVERS; }

// The control functions of the loaded test driver.
class Driver {
 public:
  void load() {
    ASSERT_EQ(pdll_load(ppath_from_host(driver_folder() + "/vdotest.vdr").c_str(), &module_), 0);
    reset_ = symbol<void (*)()>("vdotest_reset");
    set_device_count_ = symbol<void (*)(int, int)>("vdotest_set_device_count");
    set_device_ = symbol<void (*)(int, int, const char*, int)>("vdotest_set_device");
    set_kind_ = symbol<void (*)(int)>("vdotest_set_kind");
    set_can_key_ = symbol<void (*)(int)>("vdotest_set_can_key");
    set_playing_ = symbol<void (*)(int)>("vdotest_set_playing");
    set_frame_ = symbol<void (*)(int)>("vdotest_set_frame");
    set_result_ = symbol<void (*)(int, int)>("vdotest_set_result");
    log_count_ = symbol<int (*)()>("vdotest_log_count");
    log_entry_ = symbol<const Call* (*)(int)>("vdotest_log_entry");
    clear_log_ = symbol<void (*)()>("vdotest_clear_log");
    reset_();
  }
  void unload() {
    if (module_) pdll_free(module_);
    module_ = 0;
  }
  void set_device_count(int slot, int count) { set_device_count_(slot, count); }
  void set_device(int slot, int n, const char* name, int not_offered) { set_device_(slot, n, name, not_offered); }
  void set_kind(int kind) { set_kind_(kind); }
  void set_can_key(int can_key) { set_can_key_(can_key); }
  void set_playing(int playing) { set_playing_(playing); }
  void set_frame(int frame) { set_frame_(frame); }
  void set_result(int command, int result) { set_result_(command, result); }
  void clear_log() { clear_log_(); }
  // The driver's log as it stands, kept until the next call, so that a
  // call found in it can be read until then.
  const std::vector<Call>& log() const {
    last_log_.clear();
    for (int i = 0; i < log_count_(); ++i) last_log_.push_back(*log_entry_(i));
    return last_log_;
  }
  // The calls of one command, in order.
  std::vector<Call> calls(int32_t command) const {
    std::vector<Call> out;
    for (const Call& call : log()) {
      if (call.command == command) out.push_back(call);
    }
    return out;
  }

 private:
  template <typename F>
  F symbol(const char* name) {
    void* address = pdll_symbol(module_, name);
    EXPECT_NE(address, nullptr) << name;
    return reinterpret_cast<F>(address);
  }
  PdllModule module_ = 0;
  void (*reset_)() = nullptr;
  void (*set_device_count_)(int, int) = nullptr;
  void (*set_device_)(int, int, const char*, int) = nullptr;
  void (*set_kind_)(int) = nullptr;
  void (*set_can_key_)(int) = nullptr;
  void (*set_playing_)(int) = nullptr;
  void (*set_frame_)(int) = nullptr;
  void (*set_result_)(int, int) = nullptr;
  int (*log_count_)() = nullptr;
  const Call* (*log_entry_)(int) = nullptr;
  mutable std::vector<Call> last_log_;
  void (*clear_log_)() = nullptr;
};

// Sets up the driver, the ports and the settings around any test.
class VideoWorld {
 public:
  void open_video() {
    ini_open();
    ini_put_string("Video", nullptr, nullptr);
    videos_init();
    videos_set_driver_folder(ppath_from_host(driver_folder()).c_str());
    driver_.load();
    char pattern[] = "/tmp/kvvideoXXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir_ = pattern;
    master_ = posix_openpt(O_RDWR | O_NOCTTY);
    ASSERT_GE(master_, 0);
    ASSERT_EQ(grantpt(master_), 0);
    ASSERT_EQ(unlockpt(master_), 0);
    pserial_set_device(1, ptsname(master_));
    for (int32_t port = 2; port <= PSERIAL_LAST; ++port) {
      pserial_set_device(port, (dir_ + "/tty" + std::to_string(port)).c_str());
    }
  }
  void close_video() {
    videos_close_all();
    videos_init();
    videos_set_driver_folder(nullptr);
    pserial_reset_devices();
    if (master_ >= 0) ::close(master_);
    master_ = -1;
    driver_.unload();
    ini_put_string("Video", nullptr, nullptr);
    ini_close();
    if (!dir_.empty()) ::rmdir(dir_.c_str());
  }
  void set_setting(int32_t key, const char* value) { ini_put_string_ids(kStrings, kSection, key, value); }
  // Player and overlay on the test driver, the player on Com1.
  void configure(const char* player, const char* overlay) {
    set_setting(kPortKey, "Com1");
    set_setting(kPlayerKey, player);
    set_setting(kOverlayKey, overlay);
    set_setting(kPlayerDriverKey, "vdotest.vdr");
    set_setting(kOverlayDriverKey, "vdotest.vdr");
  }

  Driver driver_;
  std::string dir_;
  int master_ = -1;
};

class VideosFixture : public testing::Test, public VideoWorld {
 protected:
  void SetUp() override { open_video(); }
  void TearDown() override { close_video(); }
};

}  // namespace videotest
