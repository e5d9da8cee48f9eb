// The desktop back end over SDL2: the one file that speaks to SDL.
//
// State: the window, its software renderer and a streaming texture the size
// of the screen surface; for the 8- and 4-bit screens a table from pixel
// value to 0x00RRGGBB, made again whenever the system palette changes (and
// then the whole screen is uploaded again, since every pixel may show
// another colour); the SDL cursors made so far, by cursor handle.
#include "platform/pwinback_sdl.h"

#include <SDL.h>

#include <algorithm>
#include <array>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "platform/pcp1252.h"
#include "platform/pcursor.h"
#include "platform/pgdi.h"
#include "platform/pinput.h"
#include "platform/pkeytr.h"
#include "platform/ploop.h"
#include "platform/ppaint.h"
#include "platform/ppal.h"
#include "platform/pwin.h"
#include "platform/pwinback.h"
#include "platform/pwinback_x11.h"

namespace {

// The smallest window, so that the main window's menus and a 640 x 480
// presentation always fit.
constexpr int kSdlMinWidth = 640;
constexpr int kSdlMinHeight = 480;
// Polls between waits put what changed on the window at most this often;
// a wait always puts it there first.
constexpr uint32_t kSdlFlushIntervalMs = 10;

struct SdlState {
  SDL_Window* window = nullptr;
  SDL_Renderer* renderer = nullptr;
  SDL_Texture* texture = nullptr;
  int texture_width = 0;
  int texture_height = 0;
  // What was uploaded since the window last showed it: a flush copies only
  // this part of the texture (the software renderer draws on the window's
  // own surface, which keeps the rest).
  bool dirty = false;
  SDL_Rect dirty_area{};
  uint32_t last_flush = 0;
  // Pixel value to 0x00RRGGBB for screens of 8 bits and fewer.
  std::array<uint32_t, 256> colors{};
  uint32_t colors_generation = 0;
  int32_t colors_depth = 0;
  std::vector<uint32_t> staging;
  std::unordered_map<int32_t, SDL_Cursor*> cursors;
  PKeyLayout layout_before = PKeyLayout::kUs;
};

SdlState g_sdl;

uint32_t sdl_rgb(ColorRef color) {
  return ((color & 0xFFu) << 16) | (color & 0xFF00u) | ((color >> 16) & 0xFFu);
}

// Fills the colour table when the screen's depth or the system palette has
// changed; whether it did.
bool sdl_refresh_colors(const PgdiBitmap& screen) {
  if (screen.bits == 32) return false;
  const uint32_t generation = ppal_system_generation();
  if (g_sdl.colors_depth == screen.bits && g_sdl.colors_generation == generation) return false;
  const uint32_t count = 1u << screen.bits;
  for (uint32_t pixel = 0; pixel < count; ++pixel) g_sdl.colors[pixel] = sdl_rgb(ppal_pixel_to_color(screen, pixel));
  g_sdl.colors_depth = screen.bits;
  g_sdl.colors_generation = generation;
  return true;
}

bool sdl_make_texture(int width, int height) {
  if (g_sdl.texture) SDL_DestroyTexture(g_sdl.texture);
  g_sdl.texture = SDL_CreateTexture(g_sdl.renderer, SDL_PIXELFORMAT_RGB888, SDL_TEXTUREACCESS_STREAMING, width, height);
  g_sdl.texture_width = g_sdl.texture ? width : 0;
  g_sdl.texture_height = g_sdl.texture ? height : 0;
  return g_sdl.texture != nullptr;
}

// Uploads the rectangle (already inside the screen) of the screen surface.
void sdl_upload(const PgdiBitmap& screen, const SDL_Rect& r) {
  const uint32_t* first = screen.pixels.data() + static_cast<size_t>(r.y) * static_cast<size_t>(screen.width) +
                          static_cast<size_t>(r.x);
  if (screen.bits == 32) {
    SDL_UpdateTexture(g_sdl.texture, &r, first, screen.width * 4);
  } else {
    const uint32_t mask = (1u << screen.bits) - 1;
    g_sdl.staging.resize(static_cast<size_t>(r.w) * static_cast<size_t>(r.h));
    uint32_t* out = g_sdl.staging.data();
    for (int y = 0; y < r.h; ++y) {
      const uint32_t* row = first + static_cast<size_t>(y) * static_cast<size_t>(screen.width);
      for (int x = 0; x < r.w; ++x) *out++ = g_sdl.colors[row[x] & mask];
    }
    SDL_UpdateTexture(g_sdl.texture, &r, g_sdl.staging.data(), r.w * 4);
  }
  if (g_sdl.dirty) {
    SDL_UnionRect(&g_sdl.dirty_area, &r, &g_sdl.dirty_area);
  } else {
    g_sdl.dirty_area = r;
  }
  g_sdl.dirty = true;
}

void sdl_upload_all(const PgdiBitmap& screen) { sdl_upload(screen, {0, 0, screen.width, screen.height}); }

void sdl_present(const PRect& area) {
  if (!g_sdl.window) return;
  const PgdiBitmap* screen = pgdi_bitmap(pgdi_screen_bitmap());
  if (!screen || screen->width <= 0 || screen->height <= 0) return;
  if (g_sdl.texture_width != screen->width || g_sdl.texture_height != screen->height) {
    if (!sdl_make_texture(screen->width, screen->height)) return;
    sdl_refresh_colors(*screen);
    sdl_upload_all(*screen);
    return;
  }
  if (sdl_refresh_colors(*screen)) {
    sdl_upload_all(*screen);
    return;
  }
  // Widened so that a rectangle at the ends of the 32-bit range clips
  // without overflow.
  const int64_t left = std::max<int64_t>(area.left, 0);
  const int64_t top = std::max<int64_t>(area.top, 0);
  const int64_t right = std::min<int64_t>(area.right, screen->width);
  const int64_t bottom = std::min<int64_t>(area.bottom, screen->height);
  if (left >= right || top >= bottom) return;
  sdl_upload(*screen, {static_cast<int>(left), static_cast<int>(top), static_cast<int>(right - left),
                       static_cast<int>(bottom - top)});
}

void sdl_flush() {
  if (!g_sdl.window) return;
  // A palette change shows on every pixel, damaged or not.
  if (const PgdiBitmap* screen = pgdi_bitmap(pgdi_screen_bitmap()); screen && sdl_refresh_colors(*screen)) {
    sdl_upload_all(*screen);
  }
  g_sdl.last_flush = SDL_GetTicks();
  if (!g_sdl.dirty || !g_sdl.texture) return;
  g_sdl.dirty = false;
  SDL_RenderCopy(g_sdl.renderer, g_sdl.texture, &g_sdl.dirty_area, &g_sdl.dirty_area);
  SDL_RenderPresent(g_sdl.renderer);
}

// Windows virtual-key values of SDL's keys; 0 for keys without one.
int sdl_virtual_key(SDL_Keycode key) {
  if (key >= SDLK_a && key <= SDLK_z) return 'A' + (key - SDLK_a);
  if (key >= SDLK_0 && key <= SDLK_9) return '0' + (key - SDLK_0);
  if (key >= SDLK_F1 && key <= SDLK_F12) return VK_F1 + (key - SDLK_F1);
  if (key >= SDLK_F13 && key <= SDLK_F24) return VK_F1 + 12 + (key - SDLK_F13);
  if (key >= SDLK_KP_1 && key <= SDLK_KP_9) return VK_NUMPAD0 + 1 + (key - SDLK_KP_1);
  switch (key) {
    case SDLK_BACKSPACE: return VK_BACK;
    case SDLK_TAB: return VK_TAB;
    case SDLK_RETURN: return VK_RETURN;
    case SDLK_KP_ENTER: return VK_RETURN;
    case SDLK_ESCAPE: return VK_ESCAPE;
    case SDLK_SPACE: return VK_SPACE;
    case SDLK_PAUSE: return VK_PAUSE;
    case SDLK_CAPSLOCK: return VK_CAPITAL;
    case SDLK_PAGEUP: return VK_PRIOR;
    case SDLK_PAGEDOWN: return VK_NEXT;
    case SDLK_END: return VK_END;
    case SDLK_HOME: return VK_HOME;
    case SDLK_LEFT: return VK_LEFT;
    case SDLK_UP: return VK_UP;
    case SDLK_RIGHT: return VK_RIGHT;
    case SDLK_DOWN: return VK_DOWN;
    case SDLK_PRINTSCREEN: return 0x2C;
    case SDLK_INSERT: return VK_INSERT;
    case SDLK_DELETE: return VK_DELETE;
    case SDLK_LGUI: return 0x5B;
    case SDLK_RGUI: return 0x5C;
    case SDLK_APPLICATION: return 0x5D;
    case SDLK_KP_0: return VK_NUMPAD0;
    case SDLK_KP_MULTIPLY: return VK_MULTIPLY;
    case SDLK_KP_PLUS: return VK_ADD;
    case SDLK_KP_MINUS: return VK_SUBTRACT;
    case SDLK_KP_PERIOD: return VK_DECIMAL;
    case SDLK_KP_DIVIDE: return VK_DIVIDE;
    case SDLK_NUMLOCKCLEAR: return VK_NUMLOCK;
    case SDLK_SCROLLLOCK: return VK_SCROLL;
    case SDLK_LSHIFT:
    case SDLK_RSHIFT: return VK_SHIFT;
    case SDLK_LCTRL:
    case SDLK_RCTRL: return VK_CONTROL;
    case SDLK_LALT:
    case SDLK_RALT: return VK_MENU;
    case SDLK_SEMICOLON: return VK_OEM_1;
    case SDLK_EQUALS: return VK_OEM_PLUS;
    case SDLK_COMMA: return VK_OEM_COMMA;
    case SDLK_MINUS: return VK_OEM_MINUS;
    case SDLK_PERIOD: return VK_OEM_PERIOD;
    case SDLK_SLASH: return VK_OEM_2;
    case SDLK_BACKQUOTE: return VK_OEM_3;
    case SDLK_LEFTBRACKET: return VK_OEM_4;
    case SDLK_BACKSLASH: return VK_OEM_5;
    case SDLK_RIGHTBRACKET: return VK_OEM_6;
    case SDLK_QUOTE: return VK_OEM_7;
    default: return 0;
  }
}

// The host's typed text as characters: each code point that has a
// Windows-1252 form, the others dropped.
void sdl_text_input(const char* utf8) {
  const auto* bytes = reinterpret_cast<const unsigned char*>(utf8);
  size_t i = 0;
  while (bytes[i] != 0) {
    size_t length = 1;
    if (bytes[i] >= 0xF0) {
      length = 4;
    } else if (bytes[i] >= 0xE0) {
      length = 3;
    } else if (bytes[i] >= 0xC0) {
      length = 2;
    }
    size_t have = 0;
    while (have < length && bytes[i + have] != 0) ++have;
    const std::string_view one(utf8 + i, have);
    i += have;
    const std::string ansi = pcp1252_from_utf8(one);
    // A character without a form comes back as '?'.
    if (ansi.size() != 1 || (ansi[0] == '?' && one != "?")) continue;
    pinput_char(static_cast<uint8_t>(ansi[0]));
  }
}

void sdl_post_to_top_level(uint32_t message, uint32_t wparam, int32_t lparam) {
  for (WindowId window : pwin_top_level_windows()) pwinback_post_host_message({window, message, wparam, lparam});
}

// The window took a new size: so does the virtual screen, maximised
// windows fill it again, everything is painted again and every top-level
// window hears of it.
void sdl_resize_screen(int width, int height) {
  const PPoint size{width, height};
  if (pwin_screen_size().x == size.x && pwin_screen_size().y == size.y) return;
  pwin_set_screen_size(&size);
  pgdi_resize_screen();
  for (WindowId window : pwin_top_level_windows()) {
    if (pwin_is_maximized(window)) pwin_maximize(window);
    ppaint_invalidate_tree(window);
  }
  if (const PgdiBitmap* screen = pgdi_bitmap(pgdi_screen_bitmap()); screen && sdl_make_texture(width, height)) {
    g_sdl.colors_depth = 0;
    sdl_refresh_colors(*screen);
    sdl_upload_all(*screen);
  }
  sdl_post_to_top_level(MSG_DISPLAYCHANGE, static_cast<uint32_t>(pgdi_screen_depth()),
                        pmsg_pack_point(width, height));
}

void sdl_window_event(const SDL_WindowEvent& event) {
  switch (event.event) {
    case SDL_WINDOWEVENT_FOCUS_GAINED:
      sdl_post_to_top_level(MSG_ACTIVATEAPP, 1, 0);
      break;
    case SDL_WINDOWEVENT_FOCUS_LOST:
      // Keys let go while another program has the keyboard are never
      // reported: the modifiers are let go now, so none sticks.
      for (int vk : {VK_SHIFT, VK_CONTROL, VK_MENU}) {
        if (pinput_key_down(vk)) pinput_key(vk, false);
      }
      sdl_post_to_top_level(MSG_ACTIVATEAPP, 0, 0);
      break;
    case SDL_WINDOWEVENT_SIZE_CHANGED:
      sdl_resize_screen(event.data1, event.data2);
      break;
    case SDL_WINDOWEVENT_EXPOSED:
      if (const PgdiBitmap* screen = pgdi_bitmap(pgdi_screen_bitmap()); screen && g_sdl.texture) {
        sdl_upload_all(*screen);
      }
      break;
    case SDL_WINDOWEVENT_CLOSE:
      if (const WindowId main = pwinback_main_window()) {
        pwinback_post_host_message({main, MSG_CLOSE, 0, 0});
      } else {
        ploop_request_session_end();
      }
      break;
    default:
      break;
  }
}

int sdl_button(uint8_t button) {
  switch (button) {
    case SDL_BUTTON_LEFT: return VK_LBUTTON;
    case SDL_BUTTON_RIGHT: return VK_RBUTTON;
    case SDL_BUTTON_MIDDLE: return VK_MBUTTON;
    default: return 0;
  }
}

// Turns one SDL event into input; whether it was input.
bool sdl_handle(const SDL_Event& event) {
  switch (event.type) {
    case SDL_MOUSEMOTION:
      pinput_mouse_move({event.motion.x, event.motion.y});
      return true;
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP: {
      const int button = sdl_button(event.button.button);
      if (button == 0) return false;
      pinput_mouse_button(button, event.type == SDL_MOUSEBUTTONDOWN, {event.button.x, event.button.y});
      return true;
    }
    case SDL_KEYDOWN:
    case SDL_KEYUP: {
      const int vk = sdl_virtual_key(event.key.keysym.sym);
      if (vk == 0) return false;
      pinput_key(vk, event.type == SDL_KEYDOWN);
      return true;
    }
    case SDL_TEXTINPUT:
      // Ctrl and Alt with a key are commands, whose characters come from the
      // key translation; AltGr (Ctrl and Alt together) types.
      if (pinput_key_down(VK_CONTROL) != pinput_key_down(VK_MENU)) return false;
      sdl_text_input(event.text.text);
      return true;
    case SDL_WINDOWEVENT:
      sdl_window_event(event.window);
      return true;
    default:
      return false;
  }
}

bool sdl_poll() {
  if (!g_sdl.window) return false;
  bool any = false;
  SDL_Event event;
  while (SDL_PollEvent(&event)) any = sdl_handle(event) || any;
  if (g_sdl.dirty && SDL_GetTicks() - g_sdl.last_flush >= kSdlFlushIntervalMs) sdl_flush();
  return any;
}

bool sdl_wait(uint32_t ms) {
  if (!g_sdl.window) return false;
  sdl_flush();
  SDL_Event event;
  if (SDL_WaitEventTimeout(&event, static_cast<int>(std::min<uint32_t>(ms, 0x7FFFFFFF)))) {
    sdl_handle(event);
    sdl_poll();
  }
  return true;
}

SDL_Cursor* sdl_cursor_of(int32_t cursor) {
  auto found = g_sdl.cursors.find(cursor);
  if (found != g_sdl.cursors.end()) return found->second;
  SDL_Cursor* made = nullptr;
  if (const PCursorImage* image = pcursor_image(cursor)) {
    // SDL's planes: data 1 with mask 1 black, data 0 with mask 1 white,
    // both 0 transparent, data 1 with mask 0 inverted; ours are AND and XOR.
    std::vector<uint8_t> data(image->and_plane.size());
    std::vector<uint8_t> mask(image->and_plane.size());
    for (size_t i = 0; i < data.size() && i < image->xor_plane.size(); ++i) {
      data[i] = static_cast<uint8_t>(~(image->and_plane[i] ^ image->xor_plane[i]));
      mask[i] = static_cast<uint8_t>(~image->and_plane[i]);
    }
    made = SDL_CreateCursor(data.data(), mask.data(), image->width, image->height, image->hot_x, image->hot_y);
  } else {
    SDL_SystemCursor system = SDL_SYSTEM_CURSOR_ARROW;
    if (cursor == PWIN_CURSOR_IBEAM) system = SDL_SYSTEM_CURSOR_IBEAM;
    if (cursor == PWIN_CURSOR_WAIT) system = SDL_SYSTEM_CURSOR_WAIT;
    if (cursor == PWIN_CURSOR_CROSS) system = SDL_SYSTEM_CURSOR_CROSSHAIR;
    made = SDL_CreateSystemCursor(system);
  }
  g_sdl.cursors[cursor] = made;
  return made;
}

void sdl_set_cursor(int32_t cursor, bool shown) {
  if (!g_sdl.window) return;
  SDL_ShowCursor(shown ? SDL_ENABLE : SDL_DISABLE);
  if (!shown) return;
  if (SDL_Cursor* c = sdl_cursor_of(cursor)) SDL_SetCursor(c);
}

void sdl_set_title(const char* text) {
  if (g_sdl.window) SDL_SetWindowTitle(g_sdl.window, pcp1252_to_utf8(text ? text : "").c_str());
}

bool sdl_put_clipboard_text(const std::string& text) {
  return g_sdl.window && SDL_SetClipboardText(pcp1252_to_utf8(text).c_str()) == 0;
}

bool sdl_get_clipboard_text(std::string* text) {
  if (!g_sdl.window || !SDL_HasClipboardText()) return false;
  char* utf8 = SDL_GetClipboardText();
  if (!utf8) return false;
  *text = pcp1252_from_utf8(utf8);
  SDL_free(utf8);
  return !text->empty();
}

// Starts SDL's video on the driver asked for; without one, on the desktop
// displays that are named (X11, then Wayland), never on the drivers that
// SDL would otherwise fall back on and that show nothing to anyone or take
// over the console (offscreen, the frame buffer, KMS).
bool sdl_init_video(const char* video_driver, std::string* error) {
  std::vector<const char*> drivers;
  if (video_driver) {
    drivers.push_back(video_driver);
  } else {
    for (const auto& [variable, driver] : {std::pair{"DISPLAY", "x11"}, std::pair{"WAYLAND_DISPLAY", "wayland"}}) {
      const char* value = SDL_getenv(variable);
      if (value && *value) drivers.push_back(driver);
    }
  }
  std::string reasons;
  for (const char* driver : drivers) {
    SDL_SetHint(SDL_HINT_VIDEODRIVER, driver);
    // Before SDL's start: SDL keeps the handler it finds and puts it back
    // at its end, when it closes its wake-up connection.
    if (std::string_view(driver) == "x11") pwinback_x11_pass_over_stale_wakeups();
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) == 0) return true;
    reasons += std::string(reasons.empty() ? "" : "; ") + driver + ": " + SDL_GetError();
  }
  if (error) *error = drivers.empty() ? "no X11 or Wayland display is named" : reasons;
  return false;
}

constexpr PWinBackend kSdlBackend = {"sdl",         sdl_poll,      sdl_present,           sdl_set_cursor,
                                     sdl_wait,      sdl_set_title, sdl_put_clipboard_text, sdl_get_clipboard_text};

}  // namespace

bool pwinback_sdl_open(const char* video_driver, std::string* error) {
  if (g_sdl.window) return true;
  // The program catches SIGTERM itself (ploop).
  SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
  // The window's surface goes straight to the display; put behind a
  // texture of SDL's own (software OpenGL on most machines without a
  // graphics card) every present would cost several whole-frame passes.
  SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
  if (!sdl_init_video(video_driver, error)) return false;
  PPoint size = pwin_screen_size();
  SDL_Rect usable{};
  if (SDL_GetDisplayUsableBounds(0, &usable) == 0 && usable.w > 0 && usable.h > 0) {
    size.x = std::max(std::min(size.x, usable.w), kSdlMinWidth);
    size.y = std::max(std::min(size.y, usable.h), kSdlMinHeight);
  }
  g_sdl.window = SDL_CreateWindow("Korvana", SDL_WINDOWPOS_UNDEFINED, SDL_WINDOWPOS_UNDEFINED, size.x, size.y,
                                  SDL_WINDOW_RESIZABLE);
  if (g_sdl.window) g_sdl.renderer = SDL_CreateRenderer(g_sdl.window, -1, SDL_RENDERER_SOFTWARE);
  if (!g_sdl.renderer) {
    if (error) *error = SDL_GetError();
    if (g_sdl.window) SDL_DestroyWindow(g_sdl.window);
    g_sdl.window = nullptr;
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
    return false;
  }
  SDL_SetWindowMinimumSize(g_sdl.window, kSdlMinWidth, kSdlMinHeight);
  int width = size.x;
  int height = size.y;
  SDL_GetWindowSize(g_sdl.window, &width, &height);
  const PPoint actual{width, height};
  pwin_set_screen_size(&actual);
  pgdi_resize_screen();
  g_sdl.colors_depth = 0;
  g_sdl.layout_before = pkeytr_layout();
  pkeytr_set_layout(PKeyLayout::kHost);
  SDL_StartTextInput();
  pwinback_set(&kSdlBackend);
  if (const WindowId main = pwinback_main_window()) sdl_set_title(pwin_get_text(main).c_str());
  sdl_present({0, 0, width, height});
  sdl_flush();
  return true;
}

void pwinback_sdl_close() {
  if (!g_sdl.window) return;
  pwinback_set(nullptr);
  pkeytr_set_layout(g_sdl.layout_before);
  for (auto& [cursor, made] : g_sdl.cursors) {
    if (made) SDL_FreeCursor(made);
  }
  g_sdl.cursors.clear();
  if (g_sdl.texture) SDL_DestroyTexture(g_sdl.texture);
  SDL_DestroyRenderer(g_sdl.renderer);
  SDL_DestroyWindow(g_sdl.window);
  SDL_QuitSubSystem(SDL_INIT_VIDEO);
  g_sdl = SdlState{};
}

// Under the leak checker (the sanitizer builds of the program and the
// tests): what SDL's D-Bus connection (input methods, the screen saver)
// keeps for the life of the process is the library's, not a leak of ours.
extern "C" const char* __lsan_default_suppressions() { return "leak:libdbus-1.so\n"; }

bool pwinback_sdl_is_open() { return g_sdl.window != nullptr; }

void pwinback_sdl_flush() { sdl_flush(); }
