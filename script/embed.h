// Expressions embedded in display text: "Score: {Total}" shows the value of
// Total in the sentence.
//
// When the author finishes editing a text, every expression between braces
// is compiled and covered by a marker: a run of the edit record of kind
// ED_RUN_EMBEDDED whose value is the expression's slot. A backslash before
// a "{" asks for a literal brace; it gets a marker of slot 0. Slots:
//   0       an escaped brace: the marker covers the backslash
//   1 ...   the compiled expression is stored with the icon as node
//           property slot, its trigger list as property slot + 2000
//   -1 ...  the compiled expression is held in the pool, entry -slot
// Runs of kind ED_RUN_EMBEDDED_STORED also carry a compiled expression and
// are stored and loaded like markers, but are never evaluated or printed.
//
// The pool holds the compiled blocks of texts being edited that are not
// stored with their icon yet; it is shared by all edit records. An entry
// is reused once empty. Invariant: a pool look-up checks its slot, so a
// marker whose slot names no live entry (one that came from a file or the
// clipboard) reads as having no expression.
#pragma once

#include <cstdint>
#include <string>

#include "core/errcode.h"
#include "platform/pgdi.h"
#include "platform/pmem.h"
#include "script/eval.h"
#include "script/fmtnum.h"

using NodeId = uint32_t;

constexpr uint8_t ED_RUN_EMBEDDED_STORED = 5;
// A stored expression's trigger list is kept this many property numbers
// above it.
constexpr int32_t EMBED_TRIGGER_OFFSET = 2000;
// Only this many characters of a text are searched for expressions.
constexpr int32_t EMBED_SCAN_LIMIT = 0x7FFF;
// Slots are signed 16-bit values, so the pool has at most this many entries.
constexpr int32_t EMBED_POOL_LIMIT = 0x7FFF;

// Modes of embed_update_values.
constexpr int32_t EMBED_SHOW_VALUES = 0;
constexpr int32_t EMBED_SHOW_SOURCE = 1;
constexpr int32_t EMBED_CLEAR_VALUES = 2;

// What the scan of a text finds.
struct EmbedItem {
  int32_t escape;  // 1: a backslash before a literal "{"; 0: an expression
  int32_t first;   // the backslash, or the "{"
  int32_t end;     // after the backslash, or after the "}"
};

// The position of the "}" that closes the expression whose "{" is at open;
// -1 when the text has none. A backslash skips the character after it, a
// double quote starts or ends a quoted stretch in which "}" does not count;
// when the text ends first, its last character closes the expression if it
// is a "}".
int32_t embed_find_closing_brace(const char* text, int32_t length, int32_t open);
// Calls found for every escaped brace and closed expression of the text
// (its first EMBED_SCAN_LIMIT characters), in order; an unclosed "{" is
// plain text.
void embed_scan_text(const char* text, int32_t length, void (*found)(const EmbedItem& item, void* data), void* data);

// Finds and compiles every expression of the editor's text for the icon
// and covers it with a marker; escaped braces get slot-0 markers. With a
// device context, or when error_shown is given, a compile error is reported
// (dlg_compile_expression), its range selected in the text and
// *error_shown set; otherwise it is compiled quietly. A failing expression
// stays plain text. 0, or the last compile error (11 when the pool is
// full).
ErrorCode embed_compile_embedded(MemHandle editor, NodeId icon, int32_t* error_shown, GdiId dc);

// Mode EMBED_SHOW_VALUES: each marker shows its value for the displaying
// icon (escaped braces lose their backslash); EMBED_SHOW_SOURCE: each marker
// shows its source between braces (escaped braces get their backslash
// back), then every marker is removed and its pooled block freed;
// EMBED_CLEAR_VALUES: each marker's characters are cleared.
void embed_update_values(MemHandle editor, NodeId icon, int32_t mode);
// Each marker shows its source between braces (an escaped brace its
// backslash), as with EMBED_SHOW_SOURCE, but the markers and their pooled
// blocks stay: a copy packed now carries its expressions as placeholders,
// and EMBED_SHOW_VALUES shows the values again afterwards.
void embed_show_placeholders(MemHandle editor, NodeId icon);

// Stores every pooled expression of the editor with the icon as property
// *next_slot (its trigger list as *next_slot + 2000), renumbers its marker
// and advances *next_slot; a marker whose expression cannot be stored gets
// slot 0. 0, or the first error.
ErrorCode embed_store_in_icon(MemHandle editor, NodeId icon, int32_t* next_slot);
// Reads every stored expression of the editor's markers from the icon into
// the pool and gives its marker the pool slot, so the text can be edited.
// 0, or the first error (that marker keeps its slot).
ErrorCode embed_load_from_icon(MemHandle editor, NodeId icon);

// Shows the value in place of every marker of the slot; the number of
// markers changed.
int32_t embed_update_slot(MemHandle editor, int32_t slot, const ScriptValue* value);
// The smallest and largest stored slot among the markers; 0 when there is
// none (both then 0).
int32_t embed_slot_range(MemHandle editor, int32_t* lowest, int32_t* highest);
// The editor's markers, escaped braces included.
int32_t embed_count_markers(MemHandle editor);
// Puts a backslash, covered by a slot-0 marker, before every "{" of the
// text that lies outside the markers.
void embed_escape_literal_braces(MemHandle editor);

// The text an expression's value shows in the number format: slot 1 and
// up is read from the icon's content (the library icon of a linked icon),
// a negative slot from the pool. The system variables answer for the
// displaying icon meanwhile. An evaluation error gives the empty text.
ErrorCode embed_evaluate_one(NodeId icon, int32_t slot, NumberFormat format, std::string* text);
// The value as text in the number format; empty when it cannot be made.
std::string embed_value_text(const ScriptValue* value, NumberFormat format);

// The pool. embed_pool_add answers the new negative slot, 0 when the pool
// is full (the block is not taken then); embed_pool_get the block of a
// slot, 0 for a slot naming no live entry.
int32_t embed_pool_add(MemHandle block);
MemHandle embed_pool_get(int32_t slot);
void embed_pool_free(int32_t slot);
// Frees every pooled block and the pool; ends the editing of a display.
void embed_pool_free_all();
// The items the text objects of an edited display held in memory: the pool.
void embed_free_items();

// A run of the styled-text editor as embedded expressions see it: the
// characters first to end, a 32-bit value and the run's kind (the editor's
// stored run kinds: EMBED_RUN_MARKER is its embedded-expression marker).
struct ScriptEditRun {
  int16_t first;
  int16_t end;
  int32_t value;
  uint8_t kind;
};
constexpr uint8_t EMBED_RUN_MARKER = 4;

// The styled-text editor's side of the markers: what the operations above
// read and change of an edit record. The editor (text/edembed) installs it
// whole at start-up; until then, and after embed_install_editor(nullptr),
// an editor has no text and no runs and nothing changes.
struct EmbedEditorService {
  // The text's length, its first characters (at most limit) into *text when
  // text is given. Default: 0, no text.
  int32_t (*get_text)(MemHandle editor, std::string* text, int32_t limit);
  // The number of runs. Default: 0.
  int32_t (*get_run_count)(MemHandle editor);
  // Run number (1-based) into *out; 0 outside 1..count. Default: 0.
  int32_t (*get_run)(MemHandle editor, int32_t number, ScriptEditRun* out);
  // Appends a run, answering its number or 0. Default: 0, none appended.
  int32_t (*append_run)(MemHandle editor, const ScriptEditRun& run);
  // Deletes a run. Default: does nothing.
  void (*delete_run)(MemHandle editor, int32_t number);
  // Changes a run's value when its start and end equal run's. Default:
  // does nothing.
  void (*set_run_value)(MemHandle editor, int32_t number, const ScriptEditRun& run);
  // Moves a run's end to end (a character typed at a marker's end must not
  // lengthen it). Default: does nothing.
  void (*set_run_end)(MemHandle editor, int32_t number, int32_t end);
  // Replaces the characters start..end with the text. Default: nothing.
  void (*replace_range)(MemHandle editor, const char* text, int32_t start, int32_t end);
  // Selects start..end. Default: does nothing.
  void (*set_selection)(MemHandle editor, GdiId dc, int32_t start, int32_t end);
  // The number format of the text at a position. Default: 0.
  uint32_t (*get_number_format_at)(MemHandle editor, int32_t position);
};

// Puts the editor's service in place, every operation at once (copied);
// null puts the defaults back.
void embed_install_editor(const EmbedEditorService* service);
// The service in place.
const EmbedEditorService& embed_editor();
