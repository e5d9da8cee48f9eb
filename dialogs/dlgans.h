// The response options dialogs: one modeless one-icon dialog per response
// type (116 text entry ... 125 click object) and Position and Size (149)
// for responses with a screen area. Their controls are bound to the
// response's settings through item tables; the handler keeps the branch
// list, the judgement, the match mode, the catch-all bit, the conditional's
// auto-match and the time limit's display in step with each other, runs
// the Cursors dialog for a custom cursor, and lets the author pick the
// target or hot object in the presentation window shown behind, or move and
// size the response's own area there through the toolbox. The dialogs print
// the response's settings as description lines.
//
// Invariants: the branch list offers "Return" only while the response is
// perpetual and "Continue" only while a click area or object is not matched
// by the cursor's presence; a stored branch or judgement the list cannot
// show is set to 0 at once. Cancel moves the custom cursors' use counts back
// with the cursor reference it restores.
#pragma once

#include <cstdint>

#include "dialogs/dlg.h"

constexpr int32_t DLGANS_FIRST_DIALOG = 116;  // response type 2
constexpr int32_t DLGANS_LAST_DIALOG = 125;   // response type 11
constexpr int32_t DLGANS_POSITION_DIALOG = 149;
constexpr int32_t DLGANS_EDIT_BUTTON = 3;
constexpr int32_t DLGANS_CHANGE_TYPE = 4;
constexpr int32_t DLGANS_ERASE_LIST = 5;
constexpr int32_t DLGANS_JUDGE_LIST = 6;
constexpr int32_t DLGANS_BRANCH_LIST = 7;
constexpr int32_t DLGANS_PERPETUAL = 10;
constexpr int32_t DLGANS_POSITION_BUTTON = 12;
constexpr int32_t DLGANS_MATCH_LIST = 14;
constexpr int32_t DLGANS_CURSOR_PREVIEW = 17;
constexpr int32_t DLGANS_BUTTON_PREVIEW = 26;
constexpr int32_t DLGANS_SELECT_CURSOR = 125;

// The handler of dialogs 116 to 125 and the one of dialog 149.
int32_t dlgans_handler(int32_t message, DialogMessage* block);
int32_t dlgans_position_handler(int32_t message, DialogMessage* block);
// Sets a button's caption to "OK - Edit ..." for the icon's type.
void dlgans_set_edit_button_text(WindowId dialog, NodeId icon, int32_t control);
// Opens the editing window of the icon as a response's edit button does.
void dlgans_edit_icon(NodeId icon);
