// The standard controls: "STATIC" text and icons, push "BUTTON"s and
// single-line "EDIT" fields, registered once by pctl_register_classes (the
// dialog templates name them in any case). They paint into their windows
// with the dialog font (or the one MSG_SETFONT gave) and tell their parent
// what happens by MSG_COMMAND (wparam: id | notice << 16; lparam: control).
#pragma once

#include <cstdint>
#include <string>

#include "platform/pmsg.h"

// Styles, with their Windows values.
constexpr uint32_t PCTL_SS_LEFT = 0x0000;
constexpr uint32_t PCTL_SS_CENTER = 0x0001;
constexpr uint32_t PCTL_SS_RIGHT = 0x0002;
constexpr uint32_t PCTL_SS_ICON = 0x0003;
constexpr uint32_t PCTL_BS_PUSHBUTTON = 0x0000;
constexpr uint32_t PCTL_BS_DEFPUSHBUTTON = 0x0001;
constexpr uint32_t PCTL_ES_LEFT = 0x0000;
constexpr uint32_t PCTL_ES_AUTOHSCROLL = 0x0080;
constexpr uint32_t PCTL_ES_NOHIDESEL = 0x0100;
constexpr uint32_t PCTL_ES_READONLY = 0x0800;

// Notices.
constexpr uint32_t PCTL_BN_CLICKED = 0;
constexpr uint32_t PCTL_EN_SETFOCUS = 0x0100;
constexpr uint32_t PCTL_EN_KILLFOCUS = 0x0200;
constexpr uint32_t PCTL_EN_CHANGE = 0x0300;
constexpr uint32_t PCTL_EN_MAXTEXT = 0x0501;

// Messages of the controls, with their Windows numbers.
constexpr uint32_t PCTL_EM_GETSEL = 0x00B0;     // answer: start | end << 16
constexpr uint32_t PCTL_EM_SETSEL = 0x00B1;     // wparam: start; lparam: end (-1: to the end)
constexpr uint32_t PCTL_EM_SCROLLCARET = 0x00B7;
constexpr uint32_t PCTL_EM_GETMODIFY = 0x00B8;
constexpr uint32_t PCTL_EM_SETMODIFY = 0x00B9;  // wparam: the flag
constexpr uint32_t PCTL_EM_REPLACESEL = 0x00C2; // lparam: a text (pctl_text_param)
constexpr uint32_t PCTL_EM_LIMITTEXT = 0x00C5;  // wparam: the most characters (0: the largest)
constexpr uint32_t PCTL_BM_GETCHECK = 0x00F0;
constexpr uint32_t PCTL_BM_SETCHECK = 0x00F1;
constexpr uint32_t PCTL_BM_GETSTATE = 0x00F2;
constexpr uint32_t PCTL_BM_SETSTATE = 0x00F3;   // wparam: 1 pressed
constexpr uint32_t PCTL_BM_CLICK = 0x00F5;

// The answer of PCTL_BM_GETSTATE, with the Windows values.
constexpr uint32_t PCTL_BST_PUSHED = 0x0004;  // shown pressed
constexpr uint32_t PCTL_BST_FOCUS = 0x0008;   // has the focus

// The answer of MSG_GETDLGCODE: what a control wants of the dialog's keys
// and what kind of control it is, with the Windows values.
constexpr uint32_t PCTL_DLGC_WANTARROWS = 0x0001;
constexpr uint32_t PCTL_DLGC_HASSETSEL = 0x0008;  // an edit field: the dialog selects all on Tab
constexpr uint32_t PCTL_DLGC_DEFPUSHBUTTON = 0x0010;
constexpr uint32_t PCTL_DLGC_UNDEFPUSHBUTTON = 0x0020;
constexpr uint32_t PCTL_DLGC_WANTCHARS = 0x0080;
constexpr uint32_t PCTL_DLGC_STATIC = 0x0100;
constexpr uint32_t PCTL_DLGC_BUTTON = 0x2000;

// The largest text an edit field takes when no limit was set.
constexpr int32_t PCTL_EDIT_MAX = 30000;

// Registers the three classes; safe to call again.
void pctl_register_classes();

// A text passed by address in a message's lparam (MSG_SETTEXT,
// PCTL_EM_REPLACESEL): a number that names the text while the message is
// sent, since an lparam is 32 bits.
int32_t pctl_text_param(const char* text);
const char* pctl_text_from_param(int32_t lparam);

// Sends MSG_SETTEXT with the text to any window: the controls take it as
// their text (an edit field selects nothing and is not modified after).
void pctl_set_text(WindowId control, const char* text);
// The text of any window (pwin_get_text for the standard controls).
std::string pctl_get_text(WindowId control);
