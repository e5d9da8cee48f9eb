// The styled-text editor's clipboard commands.
#include "text/edclip.h"

#include <cstring>
#include <string>
#include <vector>

#include "core/message.h"
#include "platform/pclip.h"
#include "resources/alertids.h"
#include "text/ed.h"
#include "text/edfield.h"
#include "text/edlayout.h"
#include "text/edpack.h"
#include "text/edrec.h"
#include "text/edstyle.h"
#include "text/edutil.h"
#include "text/rtf.h"
#include "text/rtfexp.h"
#include "text/rtfimp.h"

namespace {

// Moves styled text between the editor and the clipboard. Copying builds one movable block per
// format and hands it over; a block the clipboard refuses is freed here. Pasting first copies the
// formats into vectors and closes the clipboard, then tries them from richest to plainest and
// edits the text only once a format has passed its checks. ed_paste wraps that path and compares
// the selection before and after it to find the pasted stretch.
constexpr uint8_t kEdclipReturn = 13;
constexpr uint8_t kEdclipLineFeed = 10;

MemHandle edclip_block_of(const void* bytes, size_t size) {
  const MemHandle block = pmem_alloc(size, PMEM_MOVABLE);
  if (!block) return 0;
  std::memcpy(pmem_lock(block), bytes, size);
  pmem_unlock(block);
  return block;
}

// The clipboard data of a format as bytes (empty when absent); the
// clipboard must be open.
std::vector<uint8_t> edclip_take(uint32_t format) {
  // The bytes are copied because the block stays the clipboard's and must not be used after
  // pclip_close. The copy is as long as the block, so a reader has to find the end of its data
  // itself.
  std::vector<uint8_t> out;
  const uint32_t data = pclip_get_data(format);
  if (!data) return out;
  const auto* bytes = static_cast<const uint8_t*>(pmem_lock(data));
  if (bytes) out.assign(bytes, bytes + pmem_size(data));
  pmem_unlock(data);
  return out;
}

int32_t edclip_length(MemHandle editor) { return edutil_get_text_length(editor); }

int32_t edclip_selected(MemHandle editor) {
  int32_t start = 0, end = 0;
  edutil_get_selection(editor, &start, &end);
  return end - start;
}

// The characters of a CF_TEXT block made fit for the editor: up to its
// NUL, line feeds after carriage returns dropped, cut to the room the
// editor has once its selection is gone; *cut tells whether anything was.
// Whatever passes the editor's limit is cut here, with the alert, even one
// character: the editor would drop it without a word.
std::string edclip_plain_text(const std::vector<uint8_t>& data, int32_t kept_length, bool* cut) {
  *cut = false;
  size_t n = 0;
  while (n < data.size() && data[n] != 0) ++n;
  if (n > static_cast<size_t>(ED_MAX_LENGTH)) {
    n = ED_MAX_LENGTH;
    *cut = true;
  }
  std::string text;
  text.reserve(n);
  for (size_t i = 0; i < n; ++i) {
    // The test looks at the source byte, not at the output, so only the first line feed after a
    // carriage return goes: 13 10 10 becomes 13 10.
    if (data[i] == kEdclipLineFeed && i > 0 && data[i - 1] == kEdclipReturn) continue;
    text += static_cast<char>(data[i]);
  }
  // With room for 3 more characters, a text of 5 is cut to its first 3; without room it becomes
  // empty. The sum is taken in 64 bits so that it cannot overflow.
  if (static_cast<int64_t>(text.size()) + kept_length > ED_MAX_LENGTH) {
    text.resize(static_cast<size_t>(std::max(0, ED_MAX_LENGTH - kept_length)));
    *cut = true;
  }
  return text;
}

}  // namespace

uint32_t ed_styled_text_format() { return pclip_register_format("KVP 3.0 Text"); }
uint32_t ed_rtf_format() { return pclip_register_format("Rich Text Format"); }

int32_t ed_copy_to_clipboard(MemHandle editor) {
  int32_t start = 0, end = 0;
  edutil_get_selection(editor, &start, &end);
  // Both early answers come before pclip_empty, so they leave the old clipboard contents alone.
  if (start >= end) return 0;
  if (!pclip_open(0)) return 0;
  std::vector<char> chars(static_cast<size_t>(end - start) + 1, 0);
  const int32_t count = edutil_get_text_range(editor, start, end, chars.data(), static_cast<int32_t>(chars.size()));
  std::string text;
  text.reserve(static_cast<size_t>(count) * 2 + 1);
  for (int32_t i = 0; i < count; ++i) {
    // The three characters A, 13, B become A, 13, 10, B, and with the NUL the block takes 5 bytes.
    text += chars[static_cast<size_t>(i)];
    if (static_cast<uint8_t>(chars[static_cast<size_t>(i)]) == kEdclipReturn) text += static_cast<char>(kEdclipLineFeed);
  }
  pclip_empty();
  if (const MemHandle plain = edclip_block_of(text.c_str(), text.size() + 1)) {
    if (!pclip_set_data(PCLIP_TEXT, plain)) pmem_free(plain);
  }
  int32_t size = 0;
  if (const MemHandle packed = edpack_pack(editor, start, end, 1, &size)) {
    if (!pclip_set_data(ed_styled_text_format(), packed)) pmem_free(packed);
  }
  if (const MemHandle rtf = rtfexp_write_selection(editor, &size)) {
    if (!pclip_set_data(ed_rtf_format(), rtf)) pmem_free(rtf);
  }
  pclip_close();
  return 1;
}

int32_t ed_paste_from_clipboard(MemHandle editor) {
  if (!editor || !pclip_open(0)) return 0;
  const std::vector<uint8_t> styled = edclip_take(ed_styled_text_format());
  const std::vector<uint8_t> rtf = edclip_take(ed_rtf_format());
  const std::vector<uint8_t> plain = edclip_take(PCLIP_TEXT);
  pclip_close();

  const auto styled_size = static_cast<int32_t>(std::min<size_t>(styled.size(), INT32_MAX));
  EdpackLayout layout{};
  // A block without characters only gives the typing styles: it is for an
  // insertion point, and over a selection it would leave nothing.
  if (!styled.empty() && edpack_read_layout(styled.data(), styled_size, false, &layout) == 0 &&
      (layout.text_length > 0 || edclip_selected(editor) == 0) &&
      int64_t{layout.text_length} + edclip_length(editor) - edclip_selected(editor) <= ED_MAX_LENGTH) {
    // The room check counted the selection as already gone: 100 characters with 10 selected and 25
    // to come make 115.
    ed_delete_selection(editor);
    MemHandle target = editor;
    // Success counts only when the text went into this very editor; a different handle left in
    // target is destroyed below, and the Rich Text is tried next.
    if (edpack_unpack(styled.data(), styled_size, &target, ed_get_style_file(editor)) && target == editor) {
      ed_relayout(editor, 0, nullptr, ED_LAYOUT_KEEP_SCROLL, 0, 0);
      return 1;
    }
    if (target != editor) ed_destroy(target);
  }
  const auto rtf_size = static_cast<int32_t>(std::min<size_t>(rtf.size(), INT32_MAX));
  if (!rtf.empty() && rtf_is_rtf(rtf.data(), rtf_size)) {
    ed_delete_selection(editor);
    return rtfimp_paste(editor, rtf.data(), rtf_size);
  }
  if (plain.empty() || plain[0] == 0) return 0;
  bool cut = false;
  // The kept length is worked out while the selection still exists, so this must stay ahead of the
  // deletion.
  const std::string text = edclip_plain_text(plain, edclip_length(editor) - edclip_selected(editor), &cut);
  if (cut) message_alert(ALERT_CLIPBOARD_TOO_LARGE);
  ed_delete_selection(editor);
  if (!text.empty()) ed_insert_text(editor, reinterpret_cast<const uint8_t*>(text.data()), static_cast<int32_t>(text.size()));
  return 1;
}

int32_t ed_paste(MemHandle editor) {
  int32_t start = 0;
  // Taken before pasting, because the paste moves the selection; the end is read afterwards, so
  // start..end covers what came in.
  edutil_get_selection(editor, &start, nullptr);
  const int32_t pasted = ed_paste_from_clipboard(editor);
  if (!pasted) return 0;
  int32_t end = 0;
  edutil_get_selection(editor, nullptr, &end);
  EdLock record(editor);
  if (record) {
    EdTablesLock tables(record.get());
    edstyle_fit_paragraph_runs(record.get(), start, end);
    record->index_stale = 1;
  }
  return 1;
}
