// Tests on a desktop of their own: an X server (Xvfb) on a free display
// number, processes started with a chosen environment and stopped by their
// process id (never by name) when the test ends, passed or failed, xdotool
// run to the end, and a window's pixels read through xwd.
//
// Pixels are 0x00RRGGBB, rows top to bottom, as the 32-bit screen surface
// keeps them, so a window's picture compares directly with a screenshot.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace xdesk {

struct Image {
  int32_t width = 0;
  int32_t height = 0;
  std::vector<uint32_t> pixels;  // 0x00RRGGBB, width * height

  uint32_t at(int32_t x, int32_t y) const { return pixels[static_cast<size_t>(y) * width + x]; }
  // The part at (left, top) of the size given; empty when it does not fit.
  Image part(int32_t left, int32_t top, int32_t w, int32_t h) const;
  bool operator==(const Image& other) const = default;
};

// Environment changes for a child: a value sets the name, an empty one
// removes it.
using EnvChanges = std::map<std::string, std::string>;

// A process the test started. Destroying it (or stop) ends it: SIGTERM, a
// wait, then SIGKILL, by its process id; it is always reaped.
class Child {
 public:
  Child() = default;
  ~Child() { stop(); }
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;

  // Starts argv[0] (looked up in PATH when it has no '/') with the test's
  // environment changed as env says; stdout and stderr go to log_path
  // (appended; /dev/null when empty). False with the reason.
  bool start(const std::vector<std::string>& argv, const EnvChanges& env, const std::string& log_path,
             std::string* error);
  // Takes charge of a process started otherwise (ending the one held).
  void adopt(pid_t pid);
  pid_t pid() const { return pid_; }
  // Whether it is still running (an ended one is reaped and its status kept).
  bool running();
  // Waits up to timeout_ms for it to end; its exit code (128 + signal when a
  // signal ended it), -1 when it is still running then.
  int wait_exit(int timeout_ms);
  // Ends it if it still runs; waits term_wait_ms for SIGTERM to do so.
  void stop(int term_wait_ms = 3000);

 private:
  pid_t pid_ = -1;
  int status_ = -1;
  bool reaped_ = false;
};

// An Xvfb of the test's own, 1024 x 768 at 24 bits, no TCP; stopped by its
// process id when destroyed.
class XServer {
 public:
  // False with the reason when Xvfb cannot start (tests skip then).
  bool start(std::string* why);
  // ":N", empty before start.
  const std::string& display() const { return display_; }
  pid_t pid() const { return server_.pid(); }
  void stop() { server_.stop(); }

 private:
  Child server_;
  std::string display_;
};

// Runs a program to its end (at most timeout_ms, then it is killed) with
// the environment changed as env says; its exit code (-1 when it could not
// start or timed out). Its stdout goes to *out when asked for, else away.
int run(const std::vector<std::string>& argv, const EnvChanges& env, int timeout_ms = 10000,
        std::vector<uint8_t>* out = nullptr);

// xdotool with the arguments, on the display; its exit code. *text gets its
// output.
int xdotool(const std::string& display, const std::vector<std::string>& args, std::string* text = nullptr);
// The first visible window of the process (xdotool search); 0 when none.
uint64_t window_of_pid(const std::string& display, pid_t pid);

// An XWD image file (ZPixmap, 24 or 32 bits a pixel, either byte order) as
// pixels; false with the reason when the bytes are not one.
bool parse_xwd(const std::vector<uint8_t>& bytes, Image* image, std::string* error);
// The window's pixels now (xwd -id WIN -silent).
bool read_window(const std::string& display, uint64_t window, Image* image, std::string* error);
// A PNG file's pixels (pbmp_decode_png).
bool read_png(const std::string& host_path, Image* image);
// Writes the pixels as a PNG (for looking at after a failure).
bool write_png(const Image& image, const std::string& host_path);

// Where needle lies in the picture (its top-left corner, the first in
// reading order); false when nowhere.
bool find(const Image& picture, const Image& needle, int32_t* found_x, int32_t* found_y);

// A rectangle of a picture: left, top, width, height.
struct Area {
  int32_t left = 0;
  int32_t top = 0;
  int32_t width = 0;
  int32_t height = 0;
};
// The count of pixels that differ between two pictures of one size outside
// the areas masked; -1 when the sizes differ.
int64_t differing(const Image& a, const Image& b, const std::vector<Area>& masks = {});

// Asks the program for a screenshot (SIGUSR1 to a program started with
// --screenshot=png) and reads it once the file appears whole.
bool signal_screenshot(pid_t program, const std::string& png, Image* image);
// What the program shows with the piece open (none: an empty piece path),
// run without a desktop window (--headless --stay) with the environment
// changed as env says: its screenshot once it stays the same over three
// looks and differs from unlike (say the screen before a piece opens).
// png is the file the screenshot goes through. False when the program
// could not start or never drew.
bool headless_screen(const std::string& program, const std::string& piece, const EnvChanges& env,
                     const std::string& png, Image* image, const Image& unlike = {});

// kvplay's picture (through the PNG file png) of the demo piece after 20
// steps, and after a click on its button when asked; empty when kvplay
// fails.
Image kvplay_demo_picture(const std::string& kvplay, const std::string& demo, const std::string& png, bool click);

// Polls the condition every step_ms until it holds or timeout_ms pass;
// whether it held.
bool wait_until(const std::function<bool()>& condition, int timeout_ms, int step_ms = 20);

}  // namespace xdesk
