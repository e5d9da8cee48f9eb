// The styled-text editor's clipboard commands. Copy puts the selection on
// the clipboard three ways at once: the characters as text (each carriage
// return followed by a line feed, NUL-terminated), the packed styled text
// of the selection with its styles ("KVP 3.0 Text") and its Rich Text
// ("Rich Text Format"). Paste takes the first of these that can be used,
// in that order of preference: packed styled text, Rich Text, text.
#pragma once

#include <cstdint>

#include "platform/pmem.h"

// The registered clipboard formats of packed styled text and of Rich Text.
uint32_t ed_styled_text_format();
uint32_t ed_rtf_format();

// Puts the selection on the clipboard (a format whose block cannot be made
// is left out); 0 when the selection is empty or the clipboard cannot be
// opened.
int32_t ed_copy_to_clipboard(MemHandle editor);
// Replaces the selection by what the clipboard holds; the selection is
// deleted only when something can be inserted (an empty or unusable
// clipboard keeps it). Text too long for the editor is cut, with alert
// 105. Answers 1 when something was pasted.
int32_t ed_paste_from_clipboard(MemHandle editor);
// As ed_paste_from_clipboard, then fits the paragraph styles to the pasted
// paragraphs.
int32_t ed_paste(MemHandle editor);
