// The standard controls' shared ground: the classes' registration, the
// messages, styles and notices of every standard class (with their Windows
// values, which the dialogs' code quotes), the owner-draw blocks, and the
// drawing and text helpers the control classes share. Each class lives in
// its own module: "static" (pstatic), "button" (pbutton), "edit" (pedit),
// "listbox" (plistbox), "combobox" (pcombo) and "scrollbar" (pscrollbar).
//
// Controls paint into their windows with the dialog font (or the one
// MSG_SETFONT gave) and tell their parent what happens by MSG_COMMAND
// (wparam: id | notice << 16; lparam: control); scroll bars report by
// MSG_HSCROLL / MSG_VSCROLL (wparam: code | position << 16; lparam: the bar).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/pgdi.h"
#include "platform/pmsg.h"

// ---- window styles that dialogs give their controls ----
constexpr uint32_t PCTL_WS_TABSTOP = 0x00010000;
constexpr uint32_t PCTL_WS_GROUP = 0x00020000;
constexpr uint32_t PCTL_WS_HSCROLL = 0x00100000;
constexpr uint32_t PCTL_WS_VSCROLL = 0x00200000;
constexpr uint32_t PCTL_WS_BORDER = 0x00800000;

// ---- "static" ----
constexpr uint32_t PCTL_SS_LEFT = 0x0000;
constexpr uint32_t PCTL_SS_CENTER = 0x0001;
constexpr uint32_t PCTL_SS_RIGHT = 0x0002;
constexpr uint32_t PCTL_SS_ICON = 0x0003;
constexpr uint32_t PCTL_SS_BLACKRECT = 0x0004;
constexpr uint32_t PCTL_SS_GRAYRECT = 0x0005;
constexpr uint32_t PCTL_SS_WHITERECT = 0x0006;
constexpr uint32_t PCTL_SS_BLACKFRAME = 0x0007;
constexpr uint32_t PCTL_SS_GRAYFRAME = 0x0008;
constexpr uint32_t PCTL_SS_WHITEFRAME = 0x0009;
constexpr uint32_t PCTL_SS_SIMPLE = 0x000B;
constexpr uint32_t PCTL_SS_LEFTNOWORDWRAP = 0x000C;
constexpr uint32_t PCTL_SS_OWNERDRAW = 0x000D;  // its parent draws it (MSG_DRAWITEM, PCTL_ODT_STATIC)
constexpr uint32_t PCTL_SS_TYPEMASK = 0x001F;
constexpr uint32_t PCTL_SS_NOPREFIX = 0x0080;  // '&' is drawn, not a mnemonic
constexpr uint32_t PCTL_STM_SETICON = 0x0170;  // wparam: the icon; answer: the previous one
constexpr uint32_t PCTL_STM_GETICON = 0x0171;

// ---- "button" ----
constexpr uint32_t PCTL_BS_PUSHBUTTON = 0x0000;
constexpr uint32_t PCTL_BS_DEFPUSHBUTTON = 0x0001;
constexpr uint32_t PCTL_BS_CHECKBOX = 0x0002;
constexpr uint32_t PCTL_BS_AUTOCHECKBOX = 0x0003;
constexpr uint32_t PCTL_BS_RADIOBUTTON = 0x0004;
constexpr uint32_t PCTL_BS_3STATE = 0x0005;
constexpr uint32_t PCTL_BS_AUTO3STATE = 0x0006;
constexpr uint32_t PCTL_BS_GROUPBOX = 0x0007;
constexpr uint32_t PCTL_BS_AUTORADIOBUTTON = 0x0009;
constexpr uint32_t PCTL_BS_OWNERDRAW = 0x000B;
constexpr uint32_t PCTL_BS_TYPEMASK = 0x000F;
constexpr uint32_t PCTL_BS_LEFTTEXT = 0x0020;  // the box on the right of the text
constexpr uint32_t PCTL_BM_GETCHECK = 0x00F0;
constexpr uint32_t PCTL_BM_SETCHECK = 0x00F1;  // wparam: PCTL_BST_UNCHECKED, _CHECKED or _INDETERMINATE
constexpr uint32_t PCTL_BM_GETSTATE = 0x00F2;
constexpr uint32_t PCTL_BM_SETSTATE = 0x00F3;  // wparam: 1 pressed
constexpr uint32_t PCTL_BM_SETSTYLE = 0x00F4;  // wparam: the button style; lparam: 1 to repaint
constexpr uint32_t PCTL_BM_CLICK = 0x00F5;
constexpr uint32_t PCTL_BST_UNCHECKED = 0x0000;
constexpr uint32_t PCTL_BST_CHECKED = 0x0001;
constexpr uint32_t PCTL_BST_INDETERMINATE = 0x0002;
constexpr uint32_t PCTL_BST_PUSHED = 0x0004;  // shown pressed
constexpr uint32_t PCTL_BST_FOCUS = 0x0008;   // has the focus
constexpr uint32_t PCTL_BN_CLICKED = 0;
constexpr uint32_t PCTL_BN_DOUBLECLICKED = 5;

// ---- "edit" ----
constexpr uint32_t PCTL_ES_LEFT = 0x0000;
constexpr uint32_t PCTL_ES_CENTER = 0x0001;
constexpr uint32_t PCTL_ES_RIGHT = 0x0002;
constexpr uint32_t PCTL_ES_MULTILINE = 0x0004;
constexpr uint32_t PCTL_ES_UPPERCASE = 0x0008;
constexpr uint32_t PCTL_ES_LOWERCASE = 0x0010;
constexpr uint32_t PCTL_ES_PASSWORD = 0x0020;
constexpr uint32_t PCTL_ES_AUTOVSCROLL = 0x0040;
constexpr uint32_t PCTL_ES_AUTOHSCROLL = 0x0080;
constexpr uint32_t PCTL_ES_NOHIDESEL = 0x0100;
constexpr uint32_t PCTL_ES_READONLY = 0x0800;
constexpr uint32_t PCTL_ES_WANTRETURN = 0x1000;
constexpr uint32_t PCTL_EM_GETSEL = 0x00B0;     // answer: start | end << 16
constexpr uint32_t PCTL_EM_SETSEL = 0x00B1;     // wparam: start; lparam: end (-1: to the end)
constexpr uint32_t PCTL_EM_GETRECT = 0x00B2;    // lparam: a PRect block (pctl_rect_param)
constexpr uint32_t PCTL_EM_LINESCROLL = 0x00B6;  // wparam: columns; lparam: lines
constexpr uint32_t PCTL_EM_SCROLLCARET = 0x00B7;
constexpr uint32_t PCTL_EM_GETMODIFY = 0x00B8;
constexpr uint32_t PCTL_EM_SETMODIFY = 0x00B9;  // wparam: the flag
constexpr uint32_t PCTL_EM_GETLINECOUNT = 0x00BA;
constexpr uint32_t PCTL_EM_LINEINDEX = 0x00BB;  // wparam: line (-1: the caret's); answer: its first character
constexpr uint32_t PCTL_EM_LINELENGTH = 0x00C1;  // wparam: a character of the line
constexpr uint32_t PCTL_EM_REPLACESEL = 0x00C2;  // lparam: a text (pctl_text_param)
constexpr uint32_t PCTL_EM_GETLINE = 0x00C4;     // wparam: line; lparam: a text block (pctl_text_out_param)
constexpr uint32_t PCTL_EM_LIMITTEXT = 0x00C5;   // wparam: the most characters (0: the largest)
constexpr uint32_t PCTL_EM_CANUNDO = 0x00C6;
constexpr uint32_t PCTL_EM_UNDO = 0x00C7;
constexpr uint32_t PCTL_EM_LINEFROMCHAR = 0x00C9;  // wparam: a character (-1: the caret's line)
constexpr uint32_t PCTL_EM_EMPTYUNDOBUFFER = 0x00CD;
constexpr uint32_t PCTL_EM_GETFIRSTVISIBLELINE = 0x00CE;
constexpr uint32_t PCTL_EM_SETREADONLY = 0x00CF;  // wparam: 1 read-only
constexpr uint32_t PCTL_EN_SETFOCUS = 0x0100;
constexpr uint32_t PCTL_EN_KILLFOCUS = 0x0200;
constexpr uint32_t PCTL_EN_CHANGE = 0x0300;
constexpr uint32_t PCTL_EN_UPDATE = 0x0400;
constexpr uint32_t PCTL_EN_MAXTEXT = 0x0501;
constexpr uint32_t PCTL_EN_HSCROLL = 0x0601;
constexpr uint32_t PCTL_EN_VSCROLL = 0x0602;
// The largest text an edit field takes when no limit was set.
constexpr int32_t PCTL_EDIT_MAX = 30000;

// ---- "listbox" ----
constexpr uint32_t PCTL_LBS_NOTIFY = 0x0001;
constexpr uint32_t PCTL_LBS_SORT = 0x0002;
constexpr uint32_t PCTL_LBS_NOREDRAW = 0x0004;
constexpr uint32_t PCTL_LBS_MULTIPLESEL = 0x0008;
constexpr uint32_t PCTL_LBS_OWNERDRAWFIXED = 0x0010;
constexpr uint32_t PCTL_LBS_HASSTRINGS = 0x0040;
constexpr uint32_t PCTL_LBS_NOINTEGRALHEIGHT = 0x0100;
constexpr uint32_t PCTL_LBS_WANTKEYBOARDINPUT = 0x0400;
constexpr uint32_t PCTL_LBS_EXTENDEDSEL = 0x0800;
constexpr uint32_t PCTL_LBS_DISABLENOSCROLL = 0x1000;
constexpr uint32_t PCTL_LB_ADDSTRING = 0x0180;     // lparam: a text; answer: its index
constexpr uint32_t PCTL_LB_INSERTSTRING = 0x0181;  // wparam: index (-1: the end); lparam: a text
constexpr uint32_t PCTL_LB_DELETESTRING = 0x0182;  // answer: the count left
constexpr uint32_t PCTL_LB_RESETCONTENT = 0x0184;
constexpr uint32_t PCTL_LB_SETSEL = 0x0185;        // multiple: wparam: 1 select; lparam: index (-1: all)
constexpr uint32_t PCTL_LB_SETCURSEL = 0x0186;     // single: wparam: index (-1: none)
constexpr uint32_t PCTL_LB_GETSEL = 0x0187;
constexpr uint32_t PCTL_LB_GETCURSEL = 0x0188;     // single: the selection; multiple: the caret
constexpr uint32_t PCTL_LB_GETTEXT = 0x0189;       // wparam: index; lparam: a text block (pctl_text_out_param)
constexpr uint32_t PCTL_LB_GETTEXTLEN = 0x018A;
constexpr uint32_t PCTL_LB_GETCOUNT = 0x018B;
constexpr uint32_t PCTL_LB_SELECTSTRING = 0x018C;  // wparam: start after (-1: from the top); lparam: a prefix
constexpr uint32_t PCTL_LB_GETTOPINDEX = 0x018E;
constexpr uint32_t PCTL_LB_FINDSTRING = 0x018F;    // as LB_SELECTSTRING, without selecting
constexpr uint32_t PCTL_LB_GETSELCOUNT = 0x0190;
constexpr uint32_t PCTL_LB_GETSELITEMS = 0x0191;   // wparam: the most; lparam: an index block (pctl_index_param)
constexpr uint32_t PCTL_LB_SETTOPINDEX = 0x0197;
constexpr uint32_t PCTL_LB_GETITEMRECT = 0x0198;   // wparam: index; lparam: a PRect block (pctl_rect_param)
constexpr uint32_t PCTL_LB_GETITEMDATA = 0x0199;
constexpr uint32_t PCTL_LB_SETITEMDATA = 0x019A;   // wparam: index; lparam: the data
constexpr uint32_t PCTL_LB_SELITEMRANGE = 0x019B;  // wparam: 1 select; lparam: first | last << 16
constexpr uint32_t PCTL_LB_SETANCHORINDEX = 0x019C;
constexpr uint32_t PCTL_LB_GETANCHORINDEX = 0x019D;
constexpr uint32_t PCTL_LB_SETCARETINDEX = 0x019E;
constexpr uint32_t PCTL_LB_GETCARETINDEX = 0x019F;
constexpr uint32_t PCTL_LB_SETITEMHEIGHT = 0x01A0;
constexpr uint32_t PCTL_LB_GETITEMHEIGHT = 0x01A1;
constexpr uint32_t PCTL_LB_FINDSTRINGEXACT = 0x01A2;  // as LB_FINDSTRING, the whole text (case ignored)
constexpr int32_t PCTL_LB_ERR = -1;
constexpr int32_t PCTL_LB_ERRSPACE = -2;
constexpr uint32_t PCTL_LBN_SELCHANGE = 1;
constexpr uint32_t PCTL_LBN_DBLCLK = 2;
constexpr uint32_t PCTL_LBN_SELCANCEL = 3;
constexpr uint32_t PCTL_LBN_SETFOCUS = 4;
constexpr uint32_t PCTL_LBN_KILLFOCUS = 5;

// ---- "combobox" ----
constexpr uint32_t PCTL_CBS_SIMPLE = 0x0001;
constexpr uint32_t PCTL_CBS_DROPDOWN = 0x0002;
constexpr uint32_t PCTL_CBS_DROPDOWNLIST = 0x0003;
constexpr uint32_t PCTL_CBS_OWNERDRAWFIXED = 0x0010;
constexpr uint32_t PCTL_CBS_SORT = 0x0100;
constexpr uint32_t PCTL_CBS_HASSTRINGS = 0x0200;
constexpr uint32_t PCTL_CB_ADDSTRING = 0x0143;
constexpr uint32_t PCTL_CB_DELETESTRING = 0x0144;
constexpr uint32_t PCTL_CB_GETCOUNT = 0x0146;
constexpr uint32_t PCTL_CB_GETCURSEL = 0x0147;
constexpr uint32_t PCTL_CB_GETLBTEXT = 0x0148;     // wparam: index; lparam: a text block (pctl_text_out_param)
constexpr uint32_t PCTL_CB_GETLBTEXTLEN = 0x0149;
constexpr uint32_t PCTL_CB_INSERTSTRING = 0x014A;
constexpr uint32_t PCTL_CB_RESETCONTENT = 0x014B;
constexpr uint32_t PCTL_CB_FINDSTRING = 0x014C;
constexpr uint32_t PCTL_CB_SELECTSTRING = 0x014D;
constexpr uint32_t PCTL_CB_SETCURSEL = 0x014E;
constexpr uint32_t PCTL_CB_SHOWDROPDOWN = 0x014F;  // wparam: 1 open, 0 close
constexpr uint32_t PCTL_CB_GETITEMDATA = 0x0150;
constexpr uint32_t PCTL_CB_SETITEMDATA = 0x0151;
constexpr uint32_t PCTL_CB_GETDROPPEDCONTROLRECT = 0x0152;
constexpr uint32_t PCTL_CB_SETITEMHEIGHT = 0x0153;
constexpr uint32_t PCTL_CB_GETITEMHEIGHT = 0x0154;
constexpr uint32_t PCTL_CB_GETDROPPEDSTATE = 0x0157;
constexpr uint32_t PCTL_CB_FINDSTRINGEXACT = 0x0158;
constexpr int32_t PCTL_CB_ERR = -1;
constexpr uint32_t PCTL_CBN_SELCHANGE = 1;
constexpr uint32_t PCTL_CBN_DBLCLK = 2;
constexpr uint32_t PCTL_CBN_SETFOCUS = 3;
constexpr uint32_t PCTL_CBN_KILLFOCUS = 4;
constexpr uint32_t PCTL_CBN_DROPDOWN = 7;
constexpr uint32_t PCTL_CBN_CLOSEUP = 8;
constexpr uint32_t PCTL_CBN_SELENDOK = 9;
constexpr uint32_t PCTL_CBN_SELENDCANCEL = 10;

// ---- "scrollbar" ----
constexpr uint32_t PCTL_SBS_HORZ = 0x0000;
constexpr uint32_t PCTL_SBS_VERT = 0x0001;
// The codes of MSG_HSCROLL / MSG_VSCROLL.
constexpr uint32_t PCTL_SB_LINEUP = 0;  // also left
constexpr uint32_t PCTL_SB_LINEDOWN = 1;  // also right
constexpr uint32_t PCTL_SB_PAGEUP = 2;
constexpr uint32_t PCTL_SB_PAGEDOWN = 3;
constexpr uint32_t PCTL_SB_THUMBPOSITION = 4;
constexpr uint32_t PCTL_SB_THUMBTRACK = 5;
constexpr uint32_t PCTL_SB_TOP = 6;
constexpr uint32_t PCTL_SB_BOTTOM = 7;
constexpr uint32_t PCTL_SB_ENDSCROLL = 8;
constexpr uint32_t PCTL_SBM_SETPOS = 0x00E0;    // wparam: position; lparam: 1 to repaint; answer: the old one
constexpr uint32_t PCTL_SBM_GETPOS = 0x00E1;
constexpr uint32_t PCTL_SBM_SETRANGE = 0x00E2;  // wparam: min; lparam: max
constexpr uint32_t PCTL_SBM_GETRANGE = 0x00E3;  // answer: min | max << 16 (16-bit halves)
constexpr uint32_t PCTL_SBM_SETRANGEREDRAW = 0x00E6;
constexpr uint32_t PCTL_SBM_SETSCROLLINFO = 0x00E9;  // wparam: 1 to repaint; lparam: a PCtlScrollInfo block
constexpr uint32_t PCTL_SBM_GETSCROLLINFO = 0x00EA;  // lparam: a PCtlScrollInfo block
// What a scroll information block carries (its mask).
constexpr uint32_t PCTL_SIF_RANGE = 0x0001;
constexpr uint32_t PCTL_SIF_PAGE = 0x0002;
constexpr uint32_t PCTL_SIF_POS = 0x0004;
constexpr uint32_t PCTL_SIF_TRACKPOS = 0x0010;
constexpr uint32_t PCTL_SIF_ALL = 0x0017;
struct PCtlScrollInfo {
  uint32_t mask;
  int32_t min;
  int32_t max;
  uint32_t page;
  int32_t pos;
  int32_t track_pos;
};
// A scroll information block passed by number while a message is sent.
int32_t pctl_scroll_info_param(PCtlScrollInfo* info);
PCtlScrollInfo* pctl_scroll_info_block(int32_t lparam);

// ---- the dialog manager's questions to controls ----
// The answer of MSG_GETDLGCODE: what a control wants of the dialog's keys
// and what kind of control it is.
constexpr uint32_t PCTL_DLGC_WANTARROWS = 0x0001;
constexpr uint32_t PCTL_DLGC_WANTTAB = 0x0002;
constexpr uint32_t PCTL_DLGC_WANTALLKEYS = 0x0004;
constexpr uint32_t PCTL_DLGC_HASSETSEL = 0x0008;  // an edit field: the dialog selects all on Tab
constexpr uint32_t PCTL_DLGC_DEFPUSHBUTTON = 0x0010;
constexpr uint32_t PCTL_DLGC_UNDEFPUSHBUTTON = 0x0020;
constexpr uint32_t PCTL_DLGC_RADIOBUTTON = 0x0040;
constexpr uint32_t PCTL_DLGC_WANTCHARS = 0x0080;
constexpr uint32_t PCTL_DLGC_STATIC = 0x0100;
constexpr uint32_t PCTL_DLGC_BUTTON = 0x2000;
// MSG_GETDLGCODE's lparam: the key message the dialog asks about, when it
// asks about one (a PMessage block, pctl_message_block), else 0.
int32_t pctl_message_param(const PMessage* message);
const PMessage* pctl_message_block(int32_t lparam);

// ---- owner-drawn controls ----
constexpr uint32_t MSG_DRAWITEM = 0x002B;     // wparam: control id; lparam: a PCtlDrawItem block
constexpr uint32_t MSG_MEASUREITEM = 0x002C;  // wparam: control id; lparam: a PCtlMeasureItem block
constexpr uint32_t MSG_DELETEITEM = 0x002D;   // wparam: control id; lparam: a PCtlDeleteItem block
constexpr uint32_t MSG_SETREDRAW = 0x000B;    // wparam: 1 draw, 0 hold the drawing
constexpr uint32_t PCTL_ODT_LISTBOX = 2;
constexpr uint32_t PCTL_ODT_COMBOBOX = 3;
constexpr uint32_t PCTL_ODT_BUTTON = 4;
constexpr uint32_t PCTL_ODT_STATIC = 5;
constexpr uint32_t PCTL_ODA_DRAWENTIRE = 0x0001;
constexpr uint32_t PCTL_ODA_SELECT = 0x0002;
constexpr uint32_t PCTL_ODA_FOCUS = 0x0004;
constexpr uint32_t PCTL_ODS_SELECTED = 0x0001;
constexpr uint32_t PCTL_ODS_GRAYED = 0x0002;
constexpr uint32_t PCTL_ODS_DISABLED = 0x0004;
constexpr uint32_t PCTL_ODS_CHECKED = 0x0008;
constexpr uint32_t PCTL_ODS_FOCUS = 0x0010;
constexpr uint32_t PCTL_ODS_DEFAULT = 0x0020;
constexpr uint32_t PCTL_ODS_COMBOBOXEDIT = 0x1000;
struct PCtlDrawItem {
  uint32_t control_type;  // PCTL_ODT_*
  int32_t control_id;
  int32_t item_id;        // the row (-1: an empty list's focus)
  uint32_t action;        // PCTL_ODA_*
  uint32_t state;         // PCTL_ODS_*
  WindowId window;        // the control
  GdiId dc;               // drawn into, in the control's client coordinates
  PRect rect;             // the row (or the button)
  int32_t item_data;
};
struct PCtlMeasureItem {
  uint32_t control_type;
  int32_t control_id;
  int32_t item_id;
  int32_t item_width;
  int32_t item_height;  // in: the font's height; out: the row's height
  int32_t item_data;
};
struct PCtlDeleteItem {
  uint32_t control_type;
  int32_t control_id;
  int32_t item_id;
  WindowId window;
  int32_t item_data;
};
// The blocks passed by number while the message is sent.
int32_t pctl_draw_item_param(PCtlDrawItem* block);
PCtlDrawItem* pctl_draw_item_block(int32_t lparam);
int32_t pctl_measure_item_param(PCtlMeasureItem* block);
PCtlMeasureItem* pctl_measure_item_block(int32_t lparam);
int32_t pctl_delete_item_param(PCtlDeleteItem* block);
PCtlDeleteItem* pctl_delete_item_block(int32_t lparam);

// ---- texts and blocks passed by number ----
// A text passed by address in a message's lparam (MSG_SETTEXT,
// PCTL_EM_REPLACESEL, PCTL_LB_ADDSTRING, ...): a number that names the text
// while the message is sent, since an lparam is 32 bits.
int32_t pctl_text_param(const char* text);
const char* pctl_text_from_param(int32_t lparam);
// A text a message fills in (PCTL_LB_GETTEXT, PCTL_EM_GETLINE, ...).
int32_t pctl_text_out_param(std::string* out);
std::string* pctl_text_out_block(int32_t lparam);
// A rectangle a message fills in or reads (PCTL_LB_GETITEMRECT, ...).
int32_t pctl_rect_param(PRect* rect);
PRect* pctl_rect_block(int32_t lparam);
// A list of indexes a message fills in (PCTL_LB_GETSELITEMS).
int32_t pctl_index_param(std::vector<int32_t>* indexes);
std::vector<int32_t>* pctl_index_block(int32_t lparam);
// Forgets a block's number once its message has been sent.
void pctl_release_param(int32_t lparam);

// Replaces a list box's entries with the rows, in their order (a sorted
// list sorts them).
void pctl_list_fill(WindowId list, const std::vector<std::string>& rows);
// The entries selected in a list box, in their order: the selection of a
// single-selection list (none or one), every selected entry of a multiple
// or extended one.
std::vector<int32_t> pctl_list_selection(WindowId list);
// A list or combo box's entries, one a line ("\n" between them).
std::string pctl_list_rows_text(WindowId list);

// Registers the standard classes; safe to call again.
void pctl_register_classes();

// Sends MSG_SETTEXT with the text to any window: the controls take it as
// their text (an edit field selects nothing and is not modified after).
void pctl_set_text(WindowId control, const char* text);
// The text of any window (pwin_get_text for the standard controls).
std::string pctl_get_text(WindowId control);

// ---- what the control classes share ----

// System colour elements the controls draw in.
constexpr int32_t PCTL_COLOR_SCROLLBAR = 0;
constexpr int32_t PCTL_COLOR_WINDOW = 5;
constexpr int32_t PCTL_COLOR_WINDOW_FRAME = 6;
constexpr int32_t PCTL_COLOR_WINDOW_TEXT = 8;
constexpr int32_t PCTL_COLOR_HIGHLIGHT = 13;
constexpr int32_t PCTL_COLOR_HIGHLIGHT_TEXT = 14;
constexpr int32_t PCTL_COLOR_FACE = 15;
constexpr int32_t PCTL_COLOR_SHADOW = 16;
constexpr int32_t PCTL_COLOR_GRAY_TEXT = 17;
constexpr int32_t PCTL_COLOR_BUTTON_TEXT = 18;
constexpr int32_t PCTL_COLOR_BUTTON_HIGHLIGHT = 20;

// What every control does alike (creation, destruction, erasing, fonts,
// enabling, text); true when the message was taken (answer in *answer).
bool pctl_common(WindowId window, uint32_t message, uint32_t wparam, int32_t lparam, int32_t* answer);
// The control's font: the one MSG_SETFONT gave, else the dialog font.
GdiId pctl_font(WindowId window);
bool pctl_has_focus(WindowId window);
// Tells the control's parent: MSG_COMMAND with the control's id and the notice.
void pctl_notify(WindowId control, uint32_t notice);
// Repaints the whole control now.
void pctl_repaint(WindowId window);
// Whether a packed client point lies inside the control's client area.
bool pctl_inside(WindowId window, int32_t lparam);

// The group a control belongs to among its siblings, in tab order: from the
// nearest sibling at or before it marked PCTL_WS_GROUP up to the next one so
// marked (not included); the whole sibling list when none is marked.
std::vector<WindowId> pctl_group_of(WindowId control);

// A memory device context with a font selected, for measuring text.
class PctlMeasure {
 public:
  explicit PctlMeasure(GdiId font);
  ~PctlMeasure();
  PctlMeasure(const PctlMeasure&) = delete;
  PctlMeasure& operator=(const PctlMeasure&) = delete;

  int32_t width(const std::string& text, size_t start, size_t count) const;
  int32_t height() const;

 private:
  GdiId dc_;
};

void pctl_fill(GdiId dc, const PRect& r, ColorRef color);
// A one-pixel frame just inside r: top and left in one colour, bottom and
// right in the other.
void pctl_frame(GdiId dc, const PRect& r, ColorRef top_left, ColorRef bottom_right);
PRect pctl_inset(const PRect& r, int32_t by);
// The check mark in a box whose corner is (x, y): seven columns three
// pixels tall, going down two and up four (check boxes and menu items).
void pctl_check_mark(GdiId dc, int32_t x, int32_t y, ColorRef color);
// The dotted focus rectangle, drawn by inverting every other pixel of its
// outline.
void pctl_focus_rect(GdiId dc, const PRect& r);

// A label as drawn: '&' marks the next character as the mnemonic (drawn
// underlined) and is not drawn itself; "&&" draws one '&'.
struct PctlLabel {
  std::string text;
  int32_t mnemonic = -1;  // offset in text of the underlined character
};
PctlLabel pctl_label(const std::string& raw);
// Whether the label's mnemonic is the character (case ignored).
bool pctl_has_mnemonic(const PctlLabel& label, uint8_t character);
// Draws count characters of the label from start at (x, y), underlining
// the mnemonic when it lies among them.
void pctl_draw_label_part(GdiId dc, const PctlMeasure& m, const PctlLabel& label, size_t start, size_t count,
                          int32_t x, int32_t y, ColorRef color);

struct PctlLine {
  size_t start;
  size_t count;
};
// Breaks the text into lines at most width pixels wide, at spaces and at
// line breaks ("\n" or "\r\n"); a word wider than a line stands alone on
// its line (and is cut where the control ends).
std::vector<PctlLine> pctl_wrap(const PctlMeasure& m, const std::string& text, int32_t width);
