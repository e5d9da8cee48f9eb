// The X server, the children and the xwd reader of the desktop tests.
#include "tests/shell/xdesk_util.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <thread>

#include "piece/piecedemo.h"
#include "platform/pbmp.h"
#include "platform/pgdi.h"

// Starts the outside programs of the desktop tests, gathers their output within a time limit and
// turns their pictures into images that can be compared. Commands run through one spawn helper:
// run reads a child's pipe to its end and then collects the exit code, while Child keeps a
// longer-lived process and stops it. Window dumps and PNG files both end as rows of 0x00RRGGBB
// pixels, so a picture from either source can be searched for or counted against the other.
// Waiting for a process, a file or a steady picture goes through wait_until.
extern char** environ;

namespace xdesk {

namespace {

using XdeskClock = std::chrono::steady_clock;

// The steady clock doesn't jump when the system time is set, so time-outs keep their length.
int xdesk_ms_since(XdeskClock::time_point start) {
  return static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(XdeskClock::now() - start).count());
}

// The test's environment with the changes made.
std::vector<std::string> xdesk_environment(const EnvChanges& changes) {
  std::vector<std::string> out;
  for (char** entry = environ; *entry; ++entry) {
    const std::string text = *entry;
    const std::string name = text.substr(0, text.find('='));
    // Variables named in changes are left out here and added below with their new value. An empty
    // value is not added, which removes the variable from the child's environment.
    if (changes.count(name) == 0) out.push_back(text);
  }
  for (const auto& [name, value] : changes) {
    if (!value.empty()) out.push_back(name + "=" + value);
  }
  return out;
}

// The pointers lead into the strings' own buffers, so the strings must outlive the result and stay
// unchanged while it is used. The null at the end is how exec finds the end of the list.
std::vector<char*> xdesk_pointers(std::vector<std::string>& strings) {
  std::vector<char*> out;
  for (std::string& s : strings) out.push_back(s.data());
  out.push_back(nullptr);
  return out;
}

// Starts a child; stdout to out_fd (or log_path, or /dev/null), stderr to
// log_path (or /dev/null); keep_fd stays open in it; close_fd is closed in
// it. Its process id, -1 with the reason.
pid_t xdesk_spawn(const std::vector<std::string>& argv, const EnvChanges& env, const std::string& log_path, int out_fd,
                  int keep_fd, int close_fd, std::string* error) {
  std::vector<std::string> args = argv;
  std::vector<std::string> vars = xdesk_environment(env);
  std::vector<char*> arg_pointers = xdesk_pointers(args);
  std::vector<char*> var_pointers = xdesk_pointers(vars);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  const std::string log = log_path.empty() ? "/dev/null" : log_path;
  if (out_fd >= 0) {
    // dup2 gives the child a descriptor 1 without close-on-exec, so the output stays open there
    // even though the pipe end itself closes at exec.
    posix_spawn_file_actions_adddup2(&actions, out_fd, 1);
  } else {
    posix_spawn_file_actions_addopen(&actions, 1, log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
  }
  // When both streams go to the log they are opened separately, each with its own offset; O_APPEND
  // keeps them from writing over each other.
  posix_spawn_file_actions_addopen(&actions, 2, log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
  if (close_fd >= 0) posix_spawn_file_actions_addclose(&actions, close_fd);
  (void)keep_fd;  // inherited: it is not close-on-exec
  pid_t pid = -1;
  // posix_spawnp returns the error number itself and need not set errno, so the message is made
  // from the return value.
  const int failed = posix_spawnp(&pid, args[0].c_str(), &actions, nullptr, arg_pointers.data(), var_pointers.data());
  posix_spawn_file_actions_destroy(&actions);
  if (failed != 0) {
    if (error) *error = "cannot start " + args[0] + ": " + std::strerror(failed);
    return -1;
  }
  return pid;
}

// Reads what the pipe has (waiting for it until timeout_ms after started)
// onto the end of into; false at its end or at the time-out.
bool xdesk_read_some(int fd, XdeskClock::time_point started, int timeout_ms, std::vector<uint8_t>* into) {
  // The limit covers the whole series of reads, not each one: with 15000 ms allowed and 4000 gone,
  // this call waits 11000 at most.
  const int left = timeout_ms - xdesk_ms_since(started);
  if (left <= 0) return false;
  pollfd p{fd, POLLIN, 0};
  if (poll(&p, 1, left) <= 0) return false;
  uint8_t buffer[65536];
  const ssize_t got = read(fd, buffer, sizeof buffer);
  if (got <= 0) return false;
  into->insert(into->end(), buffer, buffer + got);
  return true;
}

// Whether the process catches SIGUSR1 yet (/proc/PID/status, SigCgt: a
// hexadecimal mask, bit N-1 for signal N); signalled before, it would end.
bool xdesk_catches_sigusr1(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(in, line)) {
    if (line.rfind("SigCgt:", 0) != 0) continue;
    // Skips the 7 characters of the label; strtoull passes over the blank after them.
    const unsigned long long mask = std::strtoull(line.c_str() + 7, nullptr, 16);
    // Where SIGUSR1 is signal 10, as on most Linux machines, this tests bit 9, mask 0x200.
    return (mask >> (SIGUSR1 - 1)) & 1;
  }
  return false;
}

}  // namespace

// Copies a rectangle row by row. One that is empty or reaches outside the image gives an empty
// image, not a clipped one, so callers can tell by the size.
Image Image::part(int32_t left, int32_t top, int32_t w, int32_t h) const {
  Image out;
  if (left < 0 || top < 0 || w <= 0 || h <= 0 || left + w > width || top + h > height) return out;
  out.width = w;
  out.height = h;
  out.pixels.reserve(static_cast<size_t>(w) * h);
  for (int32_t y = top; y < top + h; ++y) {
    const uint32_t* row = pixels.data() + static_cast<size_t>(y) * width;
    out.pixels.insert(out.pixels.end(), row + left, row + left + w);
  }
  return out;
}

// The new process is spawned before adopt stops the one held so far, so the two overlap for a
// moment. A failed spawn leaves this object with no process.
bool Child::start(const std::vector<std::string>& argv, const EnvChanges& env, const std::string& log_path,
                  std::string* error) {
  adopt(xdesk_spawn(argv, env, log_path, -1, -1, -1, error));
  return pid_ > 0;
}

// Also collects the exit status. That can be done once per process, and afterwards the system may
// give the id to another one, so reaped_ prevents a second waitpid.
bool Child::running() {
  if (pid_ <= 0 || reaped_) return false;
  int status = 0;
  const pid_t done = waitpid(pid_, &status, WNOHANG);
  if (done == 0) return true;
  reaped_ = true;
  status_ = done == pid_ ? status : -1;
  return false;
}

// Answers the exit code, or 128 plus the signal number: a child ended by SIGTERM (15) gives 143.
// At the time-out it answers -1 and leaves the child running, so stopping it is up to the caller.
int Child::wait_exit(int timeout_ms) {
  if (pid_ <= 0) return -1;
  if (!wait_until([this] { return !running(); }, timeout_ms, 10)) return -1;
  if (status_ < 0) return -1;
  if (WIFEXITED(status_)) return WEXITSTATUS(status_);
  if (WIFSIGNALED(status_)) return 128 + WTERMSIG(status_);
  return -1;
}

void Child::adopt(pid_t pid) {
  stop();
  pid_ = pid;
  status_ = -1;
  reaped_ = false;
}

// Asks with SIGTERM first and uses SIGKILL after the wait. The blocking waitpid then collects the
// process, so that no zombie stays behind. With the id forgotten, a second stop does nothing.
void Child::stop(int term_wait_ms) {
  if (pid_ <= 0) return;
  if (running()) {
    kill(pid_, SIGTERM);
    if (!wait_until([this] { return !running(); }, term_wait_ms, 10)) {
      kill(pid_, SIGKILL);
      int status = 0;
      if (waitpid(pid_, &status, 0) == pid_) status_ = status;
      reaped_ = true;
    }
  }
  pid_ = -1;
}

bool XServer::start(std::string* why) {
  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0) {
    *why = std::string("no pipe: ") + std::strerror(errno);
    return false;
  }
  // The write end goes to Xvfb without close-on-exec; the read end stays
  // ours alone. -noreset: a server resets when its last client leaves, and a
  // client that connects meanwhile (the program after a probe of the
  // windows) is refused.
  const int write_end = fcntl(fds[1], F_DUPFD, 3);
  close(fds[1]);
  std::string error;
  server_.adopt(xdesk_spawn({"Xvfb", "-displayfd", std::to_string(write_end), "-screen", "0", "1024x768x24",
                              "-nolisten", "tcp", "-noreset"},
                             {}, "", -1, write_end, -1, &error));
  // With our copies of the write end closed, the read below ends at once if Xvfb dies, instead of
  // waiting out the 15 seconds.
  close(write_end);
  if (server_.pid() <= 0) {
    close(fds[0]);
    *why = error;
    return false;
  }
  // Xvfb writes the display number and a newline once it accepts clients.
  std::vector<uint8_t> said;
  const auto started = XdeskClock::now();
  while (std::find(said.begin(), said.end(), '\n') == said.end() && xdesk_read_some(fds[0], started, 15000, &said)) {
  }
  close(fds[0]);
  const std::string number(said.begin(), said.end());
  // Without a newline the number may be incomplete, and a newline alone holds none. "99" and a
  // newline make the display ":99".
  if (number.find('\n') == std::string::npos || number.size() < 2) {
    server_.stop();
    *why = "Xvfb did not report a display number";
    return false;
  }
  display_ = ":" + number.substr(0, number.find('\n'));
  return true;
}

int run(const std::vector<std::string>& argv, const EnvChanges& env, int timeout_ms, std::vector<uint8_t>* out) {
  int fds[2] = {-1, -1};
  if (out && pipe2(fds, O_CLOEXEC) != 0) return -1;
  Child child;
  std::string error;
  child.adopt(xdesk_spawn(argv, env, "", out ? fds[1] : -1, -1, -1, &error));
  // While this process held the write end open, the pipe would have no end and the reading loop
  // would run to its time-out.
  if (out) close(fds[1]);
  if (child.pid() <= 0) {
    if (out) close(fds[0]);
    return -1;
  }
  const auto started = XdeskClock::now();
  if (out) {
    // Read while it runs, so that a large image never fills the pipe.
    out->clear();
    while (xdesk_read_some(fds[0], started, timeout_ms, out)) {
    }
    close(fds[0]);
  }
  // Reading and waiting share one limit. With nothing left of it, wait_exit still looks once, so a
  // child that has already ended gives its code. One still running gives -1 and is stopped below.
  const int code = child.wait_exit(std::max(0, timeout_ms - xdesk_ms_since(started)));
  child.stop(500);
  return code;
}

int xdotool(const std::string& display, const std::vector<std::string>& args, std::string* text) {
  std::vector<std::string> argv{"xdotool"};
  argv.insert(argv.end(), args.begin(), args.end());
  std::vector<uint8_t> bytes;
  const int code = run(argv, {{"DISPLAY", display}, {"LC_ALL", "C.UTF-8"}}, 10000, &bytes);
  if (text) text->assign(bytes.begin(), bytes.end());
  return code;
}

uint64_t window_of_pid(const std::string& display, pid_t pid) {
  std::string text;
  if (xdotool(display, {"search", "--onlyvisible", "--pid", std::to_string(pid)}, &text) != 0) return 0;
  // strtoull stops at the end of the first line, so of several windows the first one listed is
  // taken.
  return std::strtoull(text.c_str(), nullptr, 10);
}

bool parse_xwd(const std::vector<uint8_t>& bytes, Image* image, std::string* error) {
  constexpr size_t kFields = 25;
  constexpr size_t kColorSize = 12;
  if (bytes.size() < kFields * 4) {
    *error = "shorter than an XWD header";
    return false;
  }
  // The header's fields are 32-bit numbers, most significant byte first. Putting them together
  // byte by byte gives the same result on any host.
  auto field = [&](size_t n) {
    const uint8_t* p = bytes.data() + n * 4;
    return (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | p[3];
  };
  const uint32_t header_size = field(0);
  const uint32_t version = field(1);
  const uint32_t format = field(2);
  const uint32_t width = field(4);
  const uint32_t height = field(5);
  const uint32_t byte_order = field(7);  // 0: least significant byte first
  const uint32_t bits_per_pixel = field(11);
  const uint32_t bytes_per_line = field(12);
  const uint32_t masks[3] = {field(14), field(15), field(16)};
  const uint32_t ncolors = field(19);
  if (version != 7 || format != 2) {
    *error = "not a version 7 ZPixmap image";
    return false;
  }
  if (bits_per_pixel != 24 && bits_per_pixel != 32) {
    *error = "pixels of " + std::to_string(bits_per_pixel) + " bits";
    return false;
  }
  // The size limits are tested before the product, which keeps it small: 16384 * 32 is far within
  // 32 bits.
  if (width == 0 || height == 0 || width > 16384 || height > 16384 || bytes_per_line < width * bits_per_pixel / 8) {
    *error = "bad size";
    return false;
  }
  // The pixels follow the header and the colour table. The sums are done in 64 bits, so large
  // values in the header can't wrap round and pass the length test.
  const uint64_t data = uint64_t{header_size} + uint64_t{ncolors} * kColorSize;
  if (header_size < kFields * 4 || data + uint64_t{bytes_per_line} * height > bytes.size()) {
    *error = "image cut short";
    return false;
  }
  // Each channel's mask gives its place; its top 8 bits are the value.
  auto channel = [](uint32_t pixel, uint32_t mask) -> uint32_t {
    if (mask == 0) return 0;
    const int shift = __builtin_ctz(mask);
    const uint32_t value = (pixel & mask) >> shift;
    const int bits = __builtin_popcount(mask);
    // Brings a channel to 8 bits: with mask 0xF800 (5 bits) a full value of 31 becomes 31 << 3 =
    // 248; with 10 bits, 1023 becomes 1023 >> 2 = 255.
    return bits >= 8 ? value >> (bits - 8) : value << (8 - bits);
  };
  const size_t step = bits_per_pixel / 8;
  image->width = static_cast<int32_t>(width);
  image->height = static_cast<int32_t>(height);
  image->pixels.assign(static_cast<size_t>(width) * height, 0);
  for (uint32_t y = 0; y < height; ++y) {
    const uint8_t* row = bytes.data() + data + static_cast<uint64_t>(y) * bytes_per_line;
    for (uint32_t x = 0; x < width; ++x) {
      const uint8_t* p = row + x * step;
      uint32_t pixel = 0;
      for (size_t b = 0; b < step; ++b) {
        // Takes the most significant byte first in both orders: with 4 bytes, least significant
        // first, b = 0 reads p[3].
        const size_t index = byte_order == 0 ? step - 1 - b : b;
        pixel = (pixel << 8) | p[index];
      }
      image->pixels[static_cast<size_t>(y) * width + x] =
          (channel(pixel, masks[0]) << 16) | (channel(pixel, masks[1]) << 8) | channel(pixel, masks[2]);
    }
  }
  return true;
}

bool read_window(const std::string& display, uint64_t window, Image* image, std::string* error) {
  std::vector<uint8_t> bytes;
  const int code = run({"xwd", "-id", std::to_string(window), "-silent"}, {{"DISPLAY", display}}, 10000, &bytes);
  if (code != 0) {
    *error = "xwd ended with " + std::to_string(code);
    return false;
  }
  return parse_xwd(bytes, image, error);
}

bool read_png(const std::string& host_path, Image* image) {
  std::ifstream in(host_path, std::ios::binary);
  if (!in) return false;
  const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const GdiId bitmap = pbmp_decode_png(bytes);
  if (!bitmap) return false;
  const PgdiBitmap* surface = pgdi_bitmap(bitmap);
  const bool ok = surface && surface->bits == 32;
  if (ok) {
    image->width = surface->width;
    image->height = surface->height;
    image->pixels = surface->pixels;
    // Clears the top byte, which parse_xwd leaves 0 as well; otherwise equal colours from the two
    // sources would compare as different.
    for (uint32_t& pixel : image->pixels) pixel &= 0x00FFFFFF;
  }
  pgdi_delete_object(bitmap);
  return ok;
}

bool write_png(const Image& image, const std::string& host_path) {
  const GdiId bitmap = pbmp_create(image.width, image.height, 32);
  PgdiBitmap* surface = pgdi_bitmap(bitmap);
  if (!surface) return false;
  surface->pixels = image.pixels;
  const bool ok = pbmp_save_png(bitmap, host_path);
  pgdi_delete_object(bitmap);
  return ok;
}

bool find(const Image& picture, const Image& needle, int32_t* found_x, int32_t* found_y) {
  if (needle.width <= 0 || needle.height <= 0) return false;
  // Probes (the needle's pixels where its colour changes) rule most places
  // out before a whole comparison.
  std::vector<std::pair<int32_t, int32_t>> probes;
  // At most 64 probes are kept. A needle whose rows are each of one colour has none, and then each
  // place gets the whole comparison.
  for (int32_t y = 0; y < needle.height && probes.size() < 64; ++y) {
    for (int32_t x = 1; x < needle.width && probes.size() < 64; ++x) {
      if (needle.at(x, y) != needle.at(x - 1, y)) probes.emplace_back(x, y);
    }
  }
  // Goes through the rows from the top and each row from the left, so the first match in that
  // order wins. A needle larger than the picture gets no turn.
  for (int32_t top = 0; top + needle.height <= picture.height; ++top) {
    for (int32_t left = 0; left + needle.width <= picture.width; ++left) {
      bool maybe = true;
      for (const auto& [x, y] : probes) {
        if (picture.at(left + x, top + y) != needle.at(x, y)) {
          maybe = false;
          break;
        }
      }
      if (maybe && picture.part(left, top, needle.width, needle.height) == needle) {
        *found_x = left;
        *found_y = top;
        return true;
      }
    }
  }
  return false;
}

// Counts unequal pixels outside the masks; -1 means the sizes differ, which is not the same as 0
// differences. An area with left 10 and width 5 covers columns 10 to 14.
int64_t differing(const Image& a, const Image& b, const std::vector<Area>& masks) {
  if (a.width != b.width || a.height != b.height) return -1;
  int64_t count = 0;
  for (int32_t y = 0; y < a.height; ++y) {
    for (int32_t x = 0; x < a.width; ++x) {
      if (a.at(x, y) == b.at(x, y)) continue;
      const bool masked = std::any_of(masks.begin(), masks.end(), [&](const Area& area) {
        return x >= area.left && x < area.left + area.width && y >= area.top && y < area.top + area.height;
      });
      if (!masked) ++count;
    }
  }
  return count;
}

bool signal_screenshot(pid_t program, const std::string& png, Image* image) {
  // A file from an earlier shot would end the wait below at once and be read as the new picture.
  unlink(png.c_str());
  if (kill(program, SIGUSR1) != 0) return false;
  // The program writes the file under another name and renames it, so the
  // file is whole once it is there.
  if (!wait_until([&] { return access(png.c_str(), F_OK) == 0; }, 5000)) return false;
  return read_png(png, image);
}

bool headless_screen(const std::string& program, const std::string& piece, const EnvChanges& env,
                     const std::string& png, Image* image, const Image& unlike) {
  std::vector<std::string> argv{program, "--headless", "--stay", "--screenshot=" + png};
  if (!piece.empty()) argv.push_back(piece);
  Child child;
  std::string error;
  if (!child.start(argv, env, "", &error)) return false;
  if (!wait_until([&] { return xdesk_catches_sigusr1(child.pid()) || !child.running(); }, 15000)) return false;
  std::vector<Image> looks;
  const bool drew = wait_until(
      [&] {
        Image now;
        if (!child.running() || !signal_screenshot(child.pid(), png, &now)) return false;
        looks.push_back(now);
        const size_t n = looks.size();
        // Three equal pictures in a row count as finished drawing: A, B, B, B is accepted at the
        // fourth. A steady picture equal to unlike is passed over, so waiting goes on until the
        // program shows something else.
        return n >= 3 && looks[n - 1] == looks[n - 2] && looks[n - 2] == looks[n - 3] && !(now == unlike);
      },
      15000, 100);
  child.stop();
  if (drew) *image = looks.back();
  return drew;
}

// The condition is tried before the time is looked at, so even a time-out of 0 gives it one try.
// The wait can run over by a step and the condition's own time.
bool wait_until(const std::function<bool()>& condition, int timeout_ms, int step_ms) {
  const auto started = XdeskClock::now();
  for (;;) {
    if (condition()) return true;
    if (xdesk_ms_since(started) >= timeout_ms) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(step_ms));
  }
}

Image kvplay_demo_picture(const std::string& kvplay, const std::string& demo, const std::string& png, bool click) {
  std::vector<std::string> argv{kvplay, demo, "--steps", "20", "--png", png};
  if (click) {
    argv.push_back("--click");
    // The click goes to the middle of the demo's button, worked out from its edges so that it
    // follows if they change.
    argv.push_back(std::to_string((PIECEDEMO_BUTTON_LEFT + PIECEDEMO_BUTTON_RIGHT) / 2) + "," +
                   std::to_string((PIECEDEMO_BUTTON_TOP + PIECEDEMO_BUTTON_BOTTOM) / 2));
  }
  Image image;
  // An empty image stands for a failed or late run as well as for an unreadable PNG.
  if (run(argv, {}, 20000) != 0 || !read_png(png, &image)) return {};
  return image;
}

}  // namespace xdesk
