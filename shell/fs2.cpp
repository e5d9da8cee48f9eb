// The other-instance question and the Change Disk dialog procedure.
// Invariant: the dialog reads the open-file entry only through the block it
// is given, within the block's size.
#include "shell/fs2.h"

#include <cstring>
#include <string>

#include "core/aprintf.h"
#include "core/fs.h"
#include "dialogs/dlg.h"
#include "platform/pinstance.h"
#include "platform/pmem.h"
#include "platform/pwin.h"
#include "shell/wnd.h"

namespace {

constexpr int32_t kItemText = 100;
constexpr uint32_t kCommandCancel = 2;

// The path of the entry in the block; empty when the block holds none.
std::string entry_path(MemHandle block) {
  PmemLock lock(block);
  if (!lock || pmem_size(block) < sizeof(OpenFileEntry)) return {};
  OpenFileEntry entry;
  std::memcpy(&entry, lock.data(), sizeof entry);
  entry.path[sizeof entry.path - 1] = 0;
  return entry.path;
}

void centre_on_screen(WindowId window) {
  PRect rect;
  if (!pwin_get_rect(window, &rect)) return;
  PPoint screen = pwin_screen_size();
  wnd_move(window, (screen.x - (rect.right - rect.left)) / 2, (screen.y - (rect.bottom - rect.top)) / 2);
}

// The format's "%Fs" (a far string in the format's own dialect) is a plain
// string here.
std::string plain_format(std::string format) {
  for (size_t at = format.find("%F"); at != std::string::npos; at = format.find("%F", at + 1)) format.erase(at + 1, 1);
  return format;
}

void fill_text(WindowId window, MemHandle block) {
  std::string path = entry_path(block);
  size_t cut = path.find_last_of(":\\");
  std::string name = cut == std::string::npos ? path : path.substr(cut + 1);
  uint32_t drive = path.empty() ? '?' : static_cast<unsigned char>(path[0]);
  WindowId item = pwin_get_item(window, kItemText);
  std::string format = plain_format(pwin_get_text(item));
  char text[512];
  aprintf_format(text, sizeof text, format.c_str(), name.c_str(), drive);
  pwin_set_text(item, text);
}

}  // namespace

bool fs2_ask_instance_cb(int32_t answer, void* question) {
  auto* q = static_cast<Fs2Question*>(question);
  if (answer == PINSTANCE_OPEN_WRITABLE || (answer == PINSTANCE_OPEN_READ_ONLY && q->mode != 0)) {
    q->in_use = 1;
    return false;
  }
  return true;
}

int32_t fs2_change_disk_proc(WindowId window, uint32_t message, uint32_t wparam, int32_t lparam) {
  dlg_plain_dialog_hook(window, message, wparam, lparam);
  switch (message) {
    case MSG_INITDIALOG:
      centre_on_screen(window);
      fill_text(window, static_cast<MemHandle>(lparam));
      return 1;
    case MSG_COMMAND:
      pwin_end_dialog(window, (wparam & 0xFFFF) == kCommandCancel ? FS2_CHANGE_DISK_GIVE_UP : FS2_CHANGE_DISK_RETRY);
      return 1;
    default:
      return 0;
  }
}
