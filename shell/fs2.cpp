// The other-instance question and the Change Disk dialog procedure.
// Invariant: the dialog reads the open-file entry only through the block it
// is given, within the block's size.
#include "shell/fs2.h"

#include <cstring>
#include <string>

#include "core/aprintf.h"
#include "core/fs.h"
#include "core/hooks.h"
#include "core/message.h"
#include "core/waitcurs.h"
#include "dialogs/dlg.h"
#include "platform/pinstance.h"
#include "platform/pmem.h"
#include "platform/pwin.h"
#include "desk/wnd.h"
#include "resources/alertids.h"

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

// The file name of a Windows-form path: what follows its last ':' or backslash.
std::string fs2_name_of(const std::string& path) {
  const size_t cut = path.find_last_of(":\\");
  return cut == std::string::npos ? path : path.substr(cut + 1);
}

void fill_text(WindowId window, MemHandle block) {
  std::string path = entry_path(block);
  std::string name = fs2_name_of(path);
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

int32_t fs2_instance_silent_cb(int32_t pid, void* question) {
  auto* q = static_cast<Fs2Question*>(question);
  if (!q->busy) {
    waitcurs_start();
    q->busy = 1;
  }
  waitcurs_spin();
  // The walk calls this once a stall slice of real time.
  if (q->silent_pid != pid) {
    q->silent_pid = pid;
    q->silent_ms = 0;
  }
  q->silent_ms += PINSTANCE_STALL_SLICE_MS;
  if (q->silent_ms < FS2_ASK_AUTHOR_MS) return PINSTANCE_ASK_AGAIN;
  const int32_t choice =
      message_alert(q->may_read_only ? ALERT_OTHER_COPY_NOT_ANSWERING_READ_ONLY : ALERT_OTHER_COPY_NOT_ANSWERING,
                    q->name ? q->name : "");
  if (choice == FS2_ALERT_BUTTON_WAIT) {
    q->silent_ms = 0;
    return PINSTANCE_ASK_AGAIN;
  }
  if (!q->may_read_only) return PINSTANCE_OPEN_WRITABLE;
  // Whatever that instance does with the file, it is only read here; the
  // instances after it are asked as for a read-only opening.
  q->chose_read_only = 1;
  q->mode = 0;
  return PINSTANCE_OPEN_READ_ONLY;
}

int32_t fs2_file_in_use(const char* path, int32_t mode, int32_t may_read_only) {
  const std::string text = path ? path : "";
  const std::string name = fs2_name_of(text);
  Fs2Question question{};
  question.mode = mode;
  question.may_read_only = may_read_only;
  question.name = name.c_str();
  pinstance_ask_all(text.c_str(), fs2_ask_instance_cb, fs2_instance_silent_cb, &question);
  if (question.busy) waitcurs_stop();
  if (question.in_use) return 1;
  return question.chose_read_only ? CORE_IN_USE_READ_ONLY_CHOSEN : 0;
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
