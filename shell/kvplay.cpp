// kvplay: runs a piece file headless and writes what the presentation window
// showed (a PNG) and the engine's trace (text, one event a line).
//
//   kvplay PIECE [--steps N] [--click X,Y]... [--key NAME]... [--type TEXT]... [--ms MS] [--records FILE]
//          [--png OUT.png] [--trace OUT.txt]
//
// The clock starts frozen at 0; the run takes N idle steps; then the
// clicks, keys and typed texts are given in the order of the command line,
// each click, key and typed character followed by N idle steps again; then
// the clock advances MS milliseconds in 10 ms steps with an idle step after
// each. A click is a left press and release at that client point of the
// presentation window. A key is named as key lists name keys ("Enter",
// "Tab", "F1", "CtrlQ", "a"): it goes down, gives its character and comes
// up, with its modifier keys held, as the keyboard sends it. A typed text
// (the host's UTF-8, a character without a Windows-1252 form typed as "?")
// is typed character by character, each as the key that gives it, or as
// the character alone when no key of the keyboard gives it. Without
// --records the user records stay in memory. Exit status 0 on success, 1
// when the piece cannot be run, 2 for a wrong command line (a name that
// names no key among it).
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include "engine/key.h"
#include "platform/pcp1252.h"
#include "platform/pinput.h"
#include "platform/pmsg.h"
#include "shell/headless.h"

namespace {

// A key as the keyboard sends it: the modifier keys held around it (KEY_SHIFT,
// KEY_CTRL, KEY_ALT), its virtual key (0: none, the character comes
// alone) and the character it gives (0: none).
struct KvplayStroke {
  int32_t held = 0;
  int32_t vk = 0;
  int32_t character = 0;
};

// One input of the command line: a click at (x, y), or key strokes.
struct KvplayInput {
  bool click = false;
  int32_t x = 0;
  int32_t y = 0;
  std::vector<KvplayStroke> strokes;
};

struct KvplayOptions {
  std::string piece;
  std::string records;
  std::string png;
  std::string trace;
  int32_t steps = 1;
  uint32_t ms = 0;
  std::vector<KvplayInput> inputs;
};

constexpr int32_t kKvplayModifiers = KEY_SHIFT | KEY_CTRL | KEY_ALT;
// The modifier keys, in the order they go down (and up again backwards).
constexpr std::pair<int32_t, int> kKvplayModifierKeys[] = {{KEY_CTRL, VK_CONTROL}, {KEY_ALT, VK_MENU},
                                                          {KEY_SHIFT, VK_SHIFT}};
constexpr int32_t kKvplayCharacterMask = 0xFFFF;
constexpr int32_t kKvplayLastVirtualKey = 0xFF;
constexpr int32_t kKvplayClear = 12;  // the Clear key: no character
constexpr int32_t kKvplayEscape = 0x1B;
// Characters shown as they are in messages; the others as \xNN.
constexpr unsigned char kKvplayFirstShown = 0x20;
constexpr unsigned char kKvplayLastShown = 0x7E;

int usage() {
  std::fprintf(stderr,
               "usage: kvplay PIECE [--steps N] [--click X,Y]... [--key NAME]... [--type TEXT]... [--ms MS] "
               "[--records FILE] [--png OUT.png] [--trace OUT.txt]\n");
  return 2;
}

// The text of the command line as a message shows it safely.
std::string kvplay_shown(const std::string& text) {
  std::string out;
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte >= kKvplayFirstShown && byte <= kKvplayLastShown && byte != '\\') {
      out += c;
    } else {
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\x%02X", byte);
      out += escaped;
    }
  }
  return out;
}

// The US key that types the character, and whether it takes Shift; false
// when no key does.
bool kvplay_key_of_character(int32_t character, int32_t* vk, bool* shift) {
  for (int32_t key = 1; key <= kKvplayLastVirtualKey; ++key) {
    for (const bool with_shift : {false, true}) {
      if (pinput_key_character(key, with_shift) == character) {
        *vk = key;
        *shift = with_shift;
        return true;
      }
    }
  }
  return false;
}

// How the keyboard sends the key code (as key_parse_name reads a name):
// false when no key of the keyboard gives it.
bool kvplay_stroke_of(int32_t code, KvplayStroke* stroke) {
  *stroke = KvplayStroke{};
  const int32_t held = code & kKvplayModifiers;
  const int32_t part = code & ~kKvplayModifiers;
  const bool command = (held & (KEY_CTRL | KEY_ALT)) != 0;
  stroke->held = held;
  if (part & KEY_SPECIAL) {
    // Keys without a character of their own; Escape gives one.
    stroke->vk = part & kKvplayCharacterMask;
    if ((part & ~(KEY_SPECIAL | kKvplayCharacterMask)) || stroke->vk == 0 || stroke->vk > kKvplayLastVirtualKey) {
      return false;
    }
    stroke->character = stroke->vk == kKvplayEscape && !(held & KEY_CTRL) ? kKvplayEscape : 0;
    return true;
  }
  if (part <= 0 || part > kKvplayLastVirtualKey) return false;
  if ((part >= VK_BACK && part <= VK_RETURN) || part == VK_SPACE) {
    // These keys are their own codes; Ctrl with them gives no character.
    stroke->vk = part;
    stroke->character = part == kKvplayClear || (held & KEY_CTRL) ? 0 : part;
    return true;
  }
  bool shift = false;
  if (command && part >= 'A' && part <= 'Z') {
    // Ctrl or Alt with a letter: its key, Shift only as named; Ctrl gives
    // the control character.
    stroke->vk = part;
    stroke->character = (held & KEY_CTRL) ? part - 'A' + 1 : pinput_key_character(part, (held & KEY_SHIFT) != 0);
    if ((held & KEY_CTRL) && (held & KEY_ALT)) stroke->character = 0;
    return true;
  }
  if (!kvplay_key_of_character(part, &stroke->vk, &shift)) {
    // No key types it: the host's text input gives the character alone.
    stroke->vk = 0;
    stroke->character = part;
    return !command;
  }
  if (shift) stroke->held |= KEY_SHIFT;
  stroke->character = (held & KEY_CTRL) ? 0 : pinput_key_character(stroke->vk, (stroke->held & KEY_SHIFT) != 0);
  return true;
}

// A key going down or up as the keyboard reports it: its state first, then
// its message (a system key message while Alt is down, for Alt itself and
// for F10).
void kvplay_key(HeadlessRun* run, int vk, bool down) {
  pinput_set_key_down(vk, down);
  const bool system = pinput_key_down(VK_MENU) || vk == VK_MENU || vk == VK_F10;
  const uint32_t message = down ? (system ? MSG_SYSKEYDOWN : MSG_KEYDOWN) : (system ? MSG_SYSKEYUP : MSG_KEYUP);
  headless_key(run, message, static_cast<uint32_t>(vk));
}

void kvplay_press(HeadlessRun* run, const KvplayStroke& stroke) {
  for (const auto& [bit, vk] : kKvplayModifierKeys) {
    if (stroke.held & bit) kvplay_key(run, vk, true);
  }
  if (stroke.vk) kvplay_key(run, stroke.vk, true);
  if (stroke.character) {
    const uint32_t message = pinput_key_down(VK_MENU) ? MSG_SYSCHAR : MSG_CHAR;
    headless_key(run, message, static_cast<uint32_t>(stroke.character));
  }
  if (stroke.vk) kvplay_key(run, stroke.vk, false);
  for (auto at = std::rbegin(kKvplayModifierKeys); at != std::rend(kKvplayModifierKeys); ++at) {
    if (stroke.held & at->first) kvplay_key(run, at->second, false);
  }
}

bool parse_number(const char* text, long max, long* out) {
  char* end = nullptr;
  const long value = std::strtol(text, &end, 10);
  if (!end || end == text || *end != '\0' || value < 0 || value > max) return false;
  *out = value;
  return true;
}

bool parse(int argc, char** argv, KvplayOptions* options) {
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    const bool has_value = i + 1 < argc;
    long number = 0;
    if (arg == "--steps" && has_value && parse_number(argv[i + 1], 1000000, &number)) {
      options->steps = static_cast<int32_t>(number);
      ++i;
    } else if (arg == "--ms" && has_value && parse_number(argv[i + 1], 86400000, &number)) {
      options->ms = static_cast<uint32_t>(number);
      ++i;
    } else if (arg == "--click" && has_value) {
      KvplayInput click;
      click.click = true;
      if (!headless_parse_point(argv[++i], &click.x, &click.y)) return false;
      options->inputs.push_back(click);
    } else if (arg == "--key" && has_value) {
      const std::string name = argv[++i];
      KvplayInput key;
      KvplayStroke stroke;
      const int32_t code = key_parse_name(pcp1252_from_utf8(name).c_str());
      if (code == 0) {
        std::fprintf(stderr, "kvplay: --key %s: no key has this name\n", kvplay_shown(name).c_str());
        return false;
      }
      if (!kvplay_stroke_of(code, &stroke)) {
        std::fprintf(stderr, "kvplay: --key %s: no key of the keyboard gives it\n", kvplay_shown(name).c_str());
        return false;
      }
      key.strokes.push_back(stroke);
      options->inputs.push_back(key);
    } else if (arg == "--type" && has_value) {
      KvplayInput typed;
      for (const char c : pcp1252_from_utf8(argv[++i])) {
        KvplayStroke stroke;
        // Every character of 1 ... 255 has a stroke (a NUL never comes).
        if (kvplay_stroke_of(static_cast<unsigned char>(c), &stroke)) typed.strokes.push_back(stroke);
      }
      options->inputs.push_back(typed);
    } else if (arg == "--records" && has_value) {
      options->records = argv[++i];
    } else if (arg == "--png" && has_value) {
      options->png = argv[++i];
    } else if (arg == "--trace" && has_value) {
      options->trace = argv[++i];
    } else if (!arg.empty() && arg[0] != '-' && options->piece.empty()) {
      options->piece = arg;
    } else {
      return false;
    }
  }
  return !options->piece.empty();
}

}  // namespace

int main(int argc, char** argv) {
  KvplayOptions options;
  if (!parse(argc, argv, &options)) return usage();

  headless_init_program();

  HeadlessRun run;
  ErrorCode error = headless_open(&run, options.piece);
  if (error) {
    std::fprintf(stderr, "kvplay: cannot open %s (error %d)\n", options.piece.c_str(), error);
    return 1;
  }
  error = headless_start(&run, options.records);
  if (error) {
    std::fprintf(stderr, "kvplay: cannot start the run (error %d)\n", error);
    headless_close(&run);
    return 1;
  }
  headless_steps(&run, options.steps);
  for (const KvplayInput& input : options.inputs) {
    if (input.click) {
      headless_click(&run, input.x, input.y);
      headless_steps(&run, options.steps);
    }
    for (const KvplayStroke& stroke : input.strokes) {
      kvplay_press(&run, stroke);
      headless_steps(&run, options.steps);
    }
  }
  headless_advance(&run, options.ms);
  int status = 0;
  if (!options.png.empty() && !headless_save_png(&run, options.png)) {
    std::fprintf(stderr, "kvplay: cannot write %s\n", options.png.c_str());
    status = 1;
  }
  const std::string trace = headless_trace_text(run);
  headless_close(&run);
  if (!options.trace.empty()) {
    std::ofstream out(options.trace, std::ios::binary);
    out << trace;
    if (!out) {
      std::fprintf(stderr, "kvplay: cannot write %s\n", options.trace.c_str());
      status = 1;
    }
  } else {
    std::fputs(trace.c_str(), stdout);
  }
  headless_end_program();
  return status;
}
