// Dialog templates, addressed by dialog number; coordinates in dialog units.
// Edit fields where a person types more than shows scroll sideways
// (PCTL_ES_AUTOHSCROLL); without it a field takes only what fits.
#include <initializer_list>

#include "platform/pctl.h"
#include "platform/pres.h"
#include "platform/pwin.h"

namespace {

// The Trace window: the buttons step over (4), step into (5), reset (10),
// pause or proceed (6) and trace (7) in one row, which the window lays out;
// the current icon (9, drawn by the window) in its frame (3, a frame only,
// so that the field it lies over shows through); the log (8).
const std::initializer_list<ResDialogItem> kResDialogsTraceItems = {
    {4, "button", 0, "Over", 0, 0, 28, 14},
    {5, "button", 0, "Into", 28, 0, 28, 14},
    {10, "button", 0, "Reset", 56, 0, 28, 14},
    {6, "button", 0, "Pause", 84, 0, 28, 14},
    {7, "button", 0, "Trace", 112, 0, 28, 14},
    {3, "static", PCTL_SS_GRAYFRAME, "", 0, 14, 160, 14},
    {9, "static", PCTL_SS_OWNERDRAW, "", 2, 16, 156, 10},
    {8, "edit", PCTL_ES_MULTILINE | PCTL_ES_AUTOVSCROLL | PCTL_WS_VSCROLL | PCTL_WS_BORDER, "", 0, 28, 160, 102},
};
constexpr uint32_t kResDialogsTraceStyle =
    PWIN_STYLE_CHILD | PWIN_STYLE_CAPTION | PWIN_STYLE_SYSMENU | PWIN_STYLE_THICKFRAME | PWIN_STYLE_CLIPSIBLINGS;


// The response options dialogs: their own controls, then the buttons on the
// right and the judge (6), branch (7) and erase (5) lists along the bottom,
// each filled from its hidden companion static (control + 1000).
#define RES_RESPONSE_COMMON(edit, branches)                                                              \
  {1, "button", RES_STYLE_DEFPUSHBUTTON | PCTL_WS_TABSTOP, "OK", 212, 6, 66, 14},                         \
      {2, "button", PCTL_WS_TABSTOP, "Cancel", 212, 24, 66, 14},                                          \
      {3, "button", PCTL_WS_TABSTOP, edit, 212, 42, 66, 14},                                              \
      {4, "button", PCTL_WS_TABSTOP, "Change Type...", 212, 60, 66, 14},                                  \
      {-1, "static", 0, "Judge:", 6, 112, 66, 9},                                                         \
      {6, "combobox", PCTL_CBS_DROPDOWNLIST | PCTL_WS_VSCROLL | PCTL_WS_TABSTOP, "", 6, 122, 82, 60},     \
      {-1, "static", 0, "Branch:", 96, 112, 66, 9},                                                       \
      {7, "combobox", PCTL_CBS_DROPDOWNLIST | PCTL_WS_VSCROLL | PCTL_WS_TABSTOP, "", 96, 122, 82, 60},    \
      {-1, "static", 0, "Erase Feedback:", 186, 112, 80, 9},                                              \
      {5, "combobox", PCTL_CBS_DROPDOWNLIST | PCTL_WS_VSCROLL | PCTL_WS_TABSTOP, "", 186, 122, 92, 60},   \
      {1006, "static", 0, "0Not Judged\n1Correct Response\n2Wrong Response", 0, 0, 8, 8, true},           \
      {1007, "static", 0, branches, 0, 0, 8, 8, true},                                                    \
      {1005, "static", 0, "1After Next Entry\n0Before Next Entry\n2On Exit\n3Don't Erase", 0, 0, 8, 8, true}
#define RES_BRANCHES "0Try Again\n2Continue\n1Exit Interaction"
#define RES_BRANCHES_RETURN "0Try Again\n2Continue\n1Exit Interaction\n3Return"
#define RES_RESPONSE_STYLE (PWIN_STYLE_CHILD | PWIN_STYLE_CAPTION | PWIN_STYLE_SYSMENU | PWIN_STYLE_CLIPSIBLINGS)
#define RES_EDIT_FIELD(id, x, y, w) {id, "edit", PCTL_ES_AUTOHSCROLL | PCTL_WS_BORDER | PCTL_WS_TABSTOP, "", x, y, w, 12}
#define RES_CHECK(id, text, x, y, w) {id, "button", PCTL_BS_AUTOCHECKBOX | PCTL_WS_TABSTOP, text, x, y, w, 10}

}  // namespace

// The picture controls' style bit that tracks a press (the dialogs' own
// controls define it): the field colours' grid is dragged across.
#define RES_CUSBIT_TRACK 0x1u
#define RES_COLOUR_LARGE_ITEMS                                                      \
  {3, "o_cusbit", 0, "", 6, 6, 112, 121}, {4, "o_cusbit", 0, "", 124, 6, 52, 30}, \
      {1, "button", RES_STYLE_DEFPUSHBUTTON, "OK", 126, 95, 50, 14}, {2, "button", 0, "Cancel", 126, 113, 50, 14}
#define RES_COLOUR_SMALL_ITEMS                                                     \
  {3, "o_cusbit", 0, "", 6, 6, 65, 67}, {4, "o_cusbit", 0, "", 78, 6, 48, 24}, \
      {1, "button", RES_STYLE_DEFPUSHBUTTON, "OK", 78, 42, 48, 14}, {2, "button", 0, "Cancel", 78, 60, 48, 14}
#define RES_COLOUR_STYLES_CAPTION \
  { 100, "static", 0, "Text Color", -100, -100, 40, 10, true }

const ResDialog g_res_dialogs[] = {
    // The alert: message text 100, icon 101 and three button slots 42 units
    // wide at 29, 86 and 143, which the alert procedure fills and lays out.
    {229, "Korvana", 0, 0, 214, 72,
     {
         {101, "static", RES_STYLE_ICON, "", 10, 10, 21, 20},
         {100, "static", 0, "", 40, 10, 164, 32},
         {1, "button", RES_STYLE_DEFPUSHBUTTON, "", 29, 50, 42, 14},
         {2, "button", 0, "", 86, 50, 42, 14},
         {3, "button", 0, "", 143, 50, 42, 14},
     }},
    // The progress dialog: the operation's title (101), its status line
    // (102), the thermometer bar (103) and Cancel.
    {227, "Korvana", 0, 0, 220, 80,
     {
         {101, "static", 0, "", 10, 8, 200, 10},
         {102, "static", 0, "", 10, 22, 200, 10},
         {103, "ThermometerClass", 0, "", 10, 38, 200, 12},
         {2, "button", 0, "Cancel", 85, 58, 50, 14},
     }},
    // Video Setup: the player device (100), the serial port (101) and the
    // overlay device (104), each a drop-down list.
    {221, "Video Setup", 0, 0, 200, 92,
     {
         {-1, "static", 0, "Player:", 8, 10, 44, 10},
         {100, "combobox", PCTL_CBS_DROPDOWNLIST | PCTL_WS_VSCROLL, "", 56, 8, 136, 60},
         {-1, "static", 0, "Port:", 8, 28, 44, 10},
         {101, "combobox", PCTL_CBS_DROPDOWNLIST | PCTL_WS_VSCROLL, "", 56, 26, 136, 60},
         {-1, "static", 0, "Overlay:", 8, 46, 44, 10},
         {104, "combobox", PCTL_CBS_DROPDOWNLIST | PCTL_WS_VSCROLL, "", 56, 44, 136, 60},
         {1, "button", RES_STYLE_DEFPUSHBUTTON, "OK", 44, 70, 50, 14},
         {2, "button", 0, "Cancel", 106, 70, 50, 14},
     }},
    // Change Disk: asks for the floppy disk of a parked file. Item 100 is the
    // format for the file name and the drive letter. Cancel gives up, and is
    // the default so that an unanswered question never asks forever.
    {1101, "", 0, 0, 180, 74,
     {
         {-1, "static", 0, "Change Disk", 10, 6, 160, 10},
         {100, "static", 0, "Cannot find %Fs, Please insert in drive %c:", 10, 20, 160, 24},
         {1, "button", 0, "OK", 38, 52, 46, 14},
         {2, "button", RES_STYLE_DEFPUSHBUTTON, "Cancel", 96, 52, 46, 14},
     }},
    // Movie Import Options: the options byte of the run (interchange/mvimport):
    // full frames (3, bit 1) and black transparent (4, bit 0).
    {177, "Movie Import Options", 0, 0, 220, 66,
     {
         {3, "button", PCTL_BS_AUTOCHECKBOX, "Use full frames (Better for dynamic playback)", 10, 8, 200, 12},
         {4, "button", PCTL_BS_AUTOCHECKBOX, "Use black as the transparent color", 10, 24, 200, 12},
         {1, "button", RES_STYLE_DEFPUSHBUTTON, "OK", 52, 44, 50, 14},
         {2, "button", 0, "Cancel", 118, 44, 50, 14},
     }},
    // Font Problem: faces of the piece are missing or differ. Reformat (1)
    // is the default; Cancel (2) abandons the opening.
    {175, "Font Problem", 0, 0, 220, 62,
     {
         {1, "button", RES_STYLE_DEFPUSHBUTTON, "Reformat", 10, 14, 60, 14},
         {2, "button", 0, "Cancel", 80, 14, 60, 14},
         {3, "button", 0, "Don't Reformat", 150, 14, 60, 14},
         {4, "button", 0, "Options...", 10, 36, 60, 14},
         {5, "button", 0, "Font Mapping...", 80, 36, 60, 14},
     }},
    // Model Description: the description of a new model (edit 3, at most
    // 31 characters); OK only while it is not empty.
    {162, "Model Description", 0, 0, 200, 60,
     {
         {-1, "static", 0, "Enter a description for the model:", 8, 6, 184, 10},
         {3, "edit", PCTL_ES_AUTOHSCROLL, "", 8, 18, 184, 12},
         {1, "button", RES_STYLE_DEFPUSHBUTTON, "OK", 40, 38, 50, 14},
         {2, "button", 0, "Cancel", 110, 38, 50, 14},
     }},
    // Variables Used In Model: list 3 holds the variables' names, one a line;
    // those selected are renamed when a paste meets the same name.
    {164, "Variables Used In Model", 0, 0, 200, 130,
     {
         {-1, "static", 0, "Select the variables to rename when the model is pasted:", 8, 6, 184, 18},
         {3, "listbox", PCTL_LBS_NOTIFY | PCTL_LBS_MULTIPLESEL | PCTL_WS_BORDER, "", 8, 26, 184, 78},
         {1, "button", RES_STYLE_DEFPUSHBUTTON, "OK", 40, 110, 50, 14},
         {2, "button", 0, "Cancel", 110, 110, 50, 14},
     }},
    // Unload Model: list 3 holds "description (path)" per model.
    {165, "Unload Model", 0, 0, 240, 130,
     {
         {3, "listbox", PCTL_LBS_NOTIFY | PCTL_WS_BORDER, "", 8, 8, 170, 114},
         {4, "button", 0, "Unload", 184, 8, 50, 14},
         {1, "button", RES_STYLE_DEFPUSHBUTTON, "OK", 184, 90, 50, 14},
         {2, "button", 0, "Cancel", 184, 108, 50, 14},
     }},
    // The file dialog (pfiledlg): the typed name (1152) over the file list
    // (1120), the folder's path (1088) over its folders (1121), the types
    // (1136) and drives (1137); Help and Read Only are kept hidden. A child
    // template's controls go at the placeholder 1119 below them.
    {1536, "Open", 0, 0, 280, 150,
     {
         {-1, "static", 0, "File &name:", 6, 6, 90, 9},
         {1152, "edit", PCTL_ES_AUTOHSCROLL, "", 6, 16, 120, 12},
         {1120, "listbox", PCTL_LBS_NOTIFY | PCTL_WS_VSCROLL | PCTL_WS_BORDER, "", 6, 32, 120, 70},
         {-1, "static", 0, "&Folders:", 134, 6, 90, 9},
         {1088, "static", 0, "", 134, 18, 90, 9},
         {1121, "listbox", PCTL_LBS_NOTIFY | PCTL_WS_VSCROLL | PCTL_WS_BORDER, "", 134, 32, 90, 70},
         {-1, "static", 0, "List files of &type:", 6, 106, 120, 9},
         {1136, "combobox", PCTL_CBS_DROPDOWNLIST | PCTL_WS_VSCROLL, "", 6, 116, 120, 60},
         {-1, "static", 0, "Dri&ves:", 134, 106, 90, 9},
         {1137, "combobox", PCTL_CBS_DROPDOWNLIST | PCTL_WS_VSCROLL, "", 134, 116, 90, 60},
         {1, "button", RES_STYLE_DEFPUSHBUTTON, "OK", 230, 16, 44, 14},
         {2, "button", 0, "Cancel", 230, 34, 44, 14},
         {1038, "button", 0, "&Help", 230, 52, 44, 14, true},
         {1040, "button", PCTL_BS_AUTOCHECKBOX, "&Read only", 230, 70, 44, 12, true},
         {1119, "static", 0, "", 6, 134, 268, 10, true},
     }},
    // The file dialogs' child templates, placed at the placeholder 1119
    // (coordinates from its top-left; the height is what the dialog grows).
    {2000, "", 0, 0, 268, 0, {}},
    {2001, "", 0, 0, 268, 12, {{200, "static", 0, "Where is library %s:", 0, 0, 268, 10}}},
    {2003, "", 0, 0, 268, 12,
     {{200, "static", 0, "What is the Windows file name for Macintosh library %ls?", 0, 0, 268, 10}}},
    // Load Model: Info... (200) tells the description of the model named in
    // the file-name edit (1152).
    {2004, "", 0, 0, 268, 16, {{200, "button", 0, "&Info...", 224, 0, 44, 14}}},
    {2005, "", 0, 0, 268, 12, {{-1, "static", 0, "Save the converted Korvana Windows 3.5 file as:", 0, 0, 268, 10}}},
    {2006, "", 0, 0, 268, 84,
     {
         {200, "button", PCTL_BS_AUTOCHECKBOX, "Show Preview", 0, 0, 80, 12},
         {201, "static", 0, "", 0, 14, 120, 10},
         {202, "static", 0, "", 0, 26, 120, 56},
         {203, "button", 0, "&Crop", 224, 0, 44, 14},
     }},
    {2007, "", 0, 0, 268, 0, {}},
    {2008, "", 0, 0, 268, 16, {{200, "button", PCTL_BS_OWNERDRAW, "", 0, 0, 20, 20}}},
    {2009, "", 0, 0, 268, 16,
     {
         {200, "static", 0, "Find packaged version of %s:", 0, 0, 200, 10},
         {201, "button", 0, "Package", 224, 0, 44, 14},
     }},
    {2010, "", 0, 0, 268, 0, {}},
    {2011, "", 0, 0, 268, 84,
     {
         {200, "button", PCTL_BS_AUTOCHECKBOX, "Preview", 0, 0, 80, 12},
         {201, "static", 0, "", 0, 14, 120, 10},
         {202, "static", 0, "", 0, 26, 120, 56},
         {203, "button", 0, "Options", 224, 0, 44, 14},
     }},
    // UCD Conversion Options: a user function of a 16-bit system or movie
    // library found while converting an older file; static 6 names it.
    {199, "UCD Conversion Options", 0, 0, 260, 92,
     {
         {6, "static", 0, "", 8, 8, 244, 48},
         {1, "button", RES_STYLE_DEFPUSHBUTTON, "Change", 8, 66, 44, 14},
         {3, "button", 0, "Change All", 58, 66, 48, 14},
         {4, "button", 0, "Skip", 112, 66, 44, 14},
         {5, "button", 0, "Skip All", 162, 66, 44, 14},
         {2, "button", 0, "Cancel", 212, 66, 40, 14},
     },
     0, "KVModalDialog"},
    // Variable Name Conflicts: list 3 holds the pasted variables whose names
    // the file has, one a line; choosing one copies it into edit 4, and
    // Rename (5) puts the edit's text in its place.
    {166, "Variable Name Conflicts", 0, 0, 220, 130,
     {
         {-1, "static", 0,
          "Click each variable to rename it. If you don't rename a variable, the existing one will be used.", 8, 6,
          204, 20},
         {3, "listbox", PCTL_LBS_NOTIFY | PCTL_WS_BORDER, "", 8, 28, 140, 76},
         {4, "edit", PCTL_ES_AUTOHSCROLL, "", 8, 108, 140, 12},
         {5, "button", 0, "Rename", 156, 106, 56, 14},
         {1, "button", RES_STYLE_DEFPUSHBUTTON, "OK", 156, 28, 56, 14},
         {2, "button", 0, "Cancel", 156, 46, 56, 14},
     }},
    // An Erase icon's options: the erase list (7, owner-drawn, several
    // entries selectable) fills the left; the transition's name (8) with
    // its "..." button (9) and the buttons on the right.
    {103, "", 0, 0, 236, 142,
     {
         {-1, "static", 0, "Click Object(s) to Erase", 6, 4, 140, 9},
         {7, "listbox",
          PCTL_LBS_NOTIFY | PCTL_LBS_OWNERDRAWFIXED | PCTL_LBS_EXTENDEDSEL | PCTL_LBS_HASSTRINGS |
              PCTL_LBS_NOINTEGRALHEIGHT | PCTL_WS_VSCROLL | PCTL_WS_BORDER | PCTL_WS_TABSTOP,
          "", 6, 16, 150, 108},
         {1, "button", RES_STYLE_DEFPUSHBUTTON | PCTL_WS_TABSTOP, "OK", 164, 16, 66, 14},
         {2, "button", PCTL_WS_TABSTOP, "Cancel", 164, 34, 66, 14},
         {3, "button", PCTL_WS_TABSTOP, "Replay", 164, 52, 66, 14},
         {6, "button", PCTL_WS_TABSTOP, "Remove", 164, 70, 66, 14},
         {-1, "static", 0, "Transition:", 164, 88, 66, 9},
         {8, "static", 0, "", 164, 98, 50, 9},
         {9, "button", PCTL_WS_TABSTOP, "...", 216, 96, 14, 12},
         RES_CHECK(4, "Prevent Cross-fade", 6, 126, 100),
         RES_CHECK(5, "Erase All Icons Except:", 106, 126, 120),
     },
     RES_RESPONSE_STYLE, "KVDialog"},
    // An Interaction icon's options: the left part, then (right of the
    // hidden marker 29, shown by Text Entry Options) the text entry field's
    // options; the erase list (6) is filled from its hidden companion (1006).
    {104, "", 0, 0, 380, 150,
     {
         RES_CHECK(3, "Pause Before Exiting", 6, 6, 110),
         RES_CHECK(4, "Show Button", 16, 18, 100),
         {-1, "static", 0, "Erase Interaction:", 6, 36, 110, 9},
         {6, "combobox", PCTL_CBS_DROPDOWNLIST | PCTL_WS_VSCROLL | PCTL_WS_TABSTOP, "", 6, 46, 110, 60},
         {1006, "static", 0, "2On Exit\n1After Each Entry\n3Don't Erase", 0, 0, 8, 8, true},
         {-1, "static", 0, "Erase Transition:", 6, 66, 110, 9},
         {9, "static", 0, "", 6, 78, 90, 9},
         {8, "button", PCTL_WS_TABSTOP, "...", 100, 76, 16, 12},
         {10, "button", PCTL_WS_TABSTOP, "Text Entry Options", 6, 96, 110, 14},
         {1, "button", PCTL_WS_TABSTOP, "OK - Edit Display", 124, 6, 70, 14},
         {11, "button", RES_STYLE_DEFPUSHBUTTON | PCTL_WS_TABSTOP, "OK", 124, 24, 70, 14},
         {2, "button", PCTL_WS_TABSTOP, "Cancel", 124, 42, 70, 14},
         {29, "static", 0, "", 200, 150, 1, 1, true},
         {-1, "static", 0, "Character Limit:", 206, 8, 64, 9},
         RES_EDIT_FIELD(12, 272, 6, 40),
         RES_CHECK(13, "Auto Entry", 316, 8, 60),
         {-1, "static", 0, "Action Key(s):", 206, 24, 64, 9},
         RES_EDIT_FIELD(14, 272, 22, 60),
         RES_CHECK(15, "Ignore Null Entries", 206, 38, 110),
         {-1, "static", 0, "Entry Area Position && Size", 206, 52, 140, 9},
         {30, "static", 0, "X", 206, 64, 10, 9},
         {18, "sedit", PCTL_ES_AUTOHSCROLL | PCTL_WS_BORDER | PCTL_WS_TABSTOP, "", 218, 62, 50, 12},
         {31, "static", 0, "Y", 276, 64, 10, 9},
         {19, "sedit", PCTL_ES_AUTOHSCROLL | PCTL_WS_BORDER | PCTL_WS_TABSTOP, "", 288, 62, 50, 12},
         {32, "static", 0, "W", 206, 80, 10, 9},
         {20, "sedit", PCTL_ES_AUTOHSCROLL | PCTL_WS_BORDER | PCTL_WS_TABSTOP, "", 218, 78, 50, 12},
         {33, "static", 0, "H", 276, 80, 10, 9},
         {21, "sedit", PCTL_ES_AUTOHSCROLL | PCTL_WS_BORDER | PCTL_WS_TABSTOP, "", 288, 78, 50, 12},
         RES_CHECK(16, "Show Entry Marker", 206, 98, 100),
         RES_CHECK(17, "Erase Entry On Exit", 206, 110, 100),
         {-1, "static", 0, "Font:", 206, 126, 24, 9},
     },
     RES_RESPONSE_STYLE, "KVDialog"},
    // Decision Options: branching on the left, repeating on the right (the
    // times radio button, 8, has its count field, 9, as its text), the time
    // limit and two checks below.
    {105, "Decision Options", 0, 0, 250, 150,
     {
         {-1, "static", 0, "Branching:", 6, 6, 100, 9},
         {3, "button", PCTL_BS_AUTORADIOBUTTON | PCTL_WS_GROUP | PCTL_WS_TABSTOP, "Sequentially", 6, 18, 110, 10},
         {5, "button", PCTL_BS_AUTORADIOBUTTON, "Randomly to Unused Path", 6, 30, 110, 10},
         {4, "button", PCTL_BS_AUTORADIOBUTTON, "Randomly to Any Path", 6, 42, 110, 10},
         {6, "button", PCTL_BS_AUTORADIOBUTTON, "To Calculated Path", 6, 54, 110, 10},
         RES_EDIT_FIELD(7, 16, 66, 100),
         {-1, "static", 0, "Repeat:", 126, 6, 100, 9},
         {8, "button", PCTL_BS_AUTORADIOBUTTON | PCTL_WS_GROUP | PCTL_WS_TABSTOP, "", 126, 18, 10, 10},
         RES_EDIT_FIELD(9, 138, 17, 40),
         {-1, "static", 0, "times", 182, 18, 30, 9},
         {10, "button", PCTL_BS_AUTORADIOBUTTON, "Until All Paths Used", 126, 30, 110, 10},
         {11, "button", PCTL_BS_AUTORADIOBUTTON, "Until Click/Keypress", 126, 42, 110, 10},
         {12, "button", PCTL_BS_AUTORADIOBUTTON, "Until TRUE", 126, 54, 110, 10},
         RES_EDIT_FIELD(13, 136, 66, 108),
         {14, "button", PCTL_BS_AUTORADIOBUTTON, "Don't Repeat", 126, 82, 110, 10},
         {-1, "static", 0, "Time Limit:", 6, 100, 44, 9},
         RES_EDIT_FIELD(15, 52, 98, 40),
         {-1, "static", 0, "Seconds", 96, 100, 40, 9},
         RES_CHECK(16, "Show Time Remaining", 6, 114, 110),
         RES_CHECK(17, "Reset Paths on Entry", 6, 128, 110),
         {1, "button", RES_STYLE_DEFPUSHBUTTON | PCTL_WS_TABSTOP, "OK", 188, 112, 56, 14},
         {2, "button", PCTL_WS_TABSTOP, "Cancel", 188, 130, 56, 14},
     },
     RES_RESPONSE_STYLE, "KVDialog"},
    // Wait Options.
    {106, "Wait Options", 0, 0, 252, 76,
     {
         {-1, "static", 0, "Events:", 6, 6, 60, 9},
         RES_CHECK(3, "Mouse Click", 6, 18, 70),
         RES_CHECK(4, "Keypress", 6, 30, 70),
         {-1, "static", 0, "Options:", 80, 6, 60, 9},
         RES_CHECK(7, "Show Button", 80, 18, 100),
         RES_CHECK(6, "Show Time Remaining", 80, 30, 100),
         {-1, "static", 0, "Time Limit:", 6, 52, 44, 9},
         RES_EDIT_FIELD(5, 52, 50, 40),
         {-1, "static", 0, "Seconds", 96, 52, 40, 9},
         {1, "button", RES_STYLE_DEFPUSHBUTTON | PCTL_WS_TABSTOP, "OK", 192, 6, 54, 14},
         {2, "button", PCTL_WS_TABSTOP, "Cancel", 192, 24, 54, 14},
     },
     RES_RESPONSE_STYLE, "KVDialog"},
    // A decision path's options: the erase list (3) filled from its hidden
    // companion (1003); button 1 opens the path's editor after OK, 5 is OK.
    {132, "", 0, 0, 206, 64,
     {
         {-1, "static", 0, "Erase Displayed Objects:", 6, 6, 110, 9},
         {3, "combobox", PCTL_CBS_DROPDOWNLIST | PCTL_WS_VSCROLL | PCTL_WS_TABSTOP, "", 6, 16, 110, 60},
         {1003, "static", 0, "0Before Next Selection\n2On Exit\n3Don't Erase", 0, 0, 8, 8, true},
         RES_CHECK(4, "Pause Before Branching", 6, 36, 110),
         {1, "button", RES_STYLE_DEFPUSHBUTTON | PCTL_WS_TABSTOP, "OK - Edit Display", 126, 6, 74, 14},
         {5, "button", PCTL_WS_TABSTOP, "OK", 126, 24, 74, 14},
         {2, "button", PCTL_WS_TABSTOP, "Cancel", 126, 42, 74, 14},
     },
     RES_RESPONSE_STYLE, "KVDialog"},
    {116, "Text Entry Response Options", 0, 0, 284, 142,
     {
         {-1, "static", 0, "Pattern:", 6, 8, 40, 9},
         RES_EDIT_FIELD(8, 48, 6, 156),
         {-1, "static", 0, "Ignore:", 6, 26, 40, 9},
         RES_CHECK(9, "Capitalization", 48, 24, 76),
         RES_CHECK(10, "Extra Punctuation", 128, 24, 80),
         RES_CHECK(11, "All Spaces", 48, 36, 76),
         RES_CHECK(12, "Extra Words", 128, 36, 80),
         RES_CHECK(13, "Word Order", 48, 48, 76),
         {-1, "static", 0, "Match At Least", 6, 68, 56, 9},
         RES_EDIT_FIELD(14, 64, 66, 40),
         {-1, "static", 0, "Words", 108, 68, 30, 9},
         RES_CHECK(15, "Incremental Matching", 6, 86, 100),
         RES_RESPONSE_COMMON("OK - Edit Display", RES_BRANCHES),
     },
     RES_RESPONSE_STYLE, "KVDialog"},
    {117, "Hot Spot Options", 0, 0, 284, 142,
     {
         {-1, "static", 0, "Title:", 6, 8, 40, 9},
         RES_EDIT_FIELD(8, 48, 6, 156),
         {-1, "static", 0, "Optional Key(s):", 6, 24, 60, 9},
         RES_EDIT_FIELD(9, 68, 22, 60),
         {-1, "static", 0, "Active If TRUE:", 6, 40, 60, 9},
         RES_EDIT_FIELD(11, 68, 38, 136),
         RES_CHECK(10, "Perpetual", 6, 56, 60),
         RES_CHECK(13, "Auto Highlight", 6, 68, 70),
         RES_CHECK(18, "Mark After Matched", 6, 80, 80),
         {-1, "static", 0, "Match With:", 96, 56, 50, 9},
         {14, "combobox", PCTL_CBS_DROPDOWNLIST | PCTL_WS_VSCROLL | PCTL_WS_TABSTOP, "", 96, 66, 70, 50},
         {1014, "static", 0, "0Single-click\n1Double-click\n2Cursor in Area", 0, 0, 8, 8, true},
         {17, "static", PCTL_SS_OWNERDRAW | PCTL_WS_BORDER, "", 172, 56, 32, 24},
         {125, "button", PCTL_WS_TABSTOP, "Select Cursor...", 144, 84, 60, 14},
         {12, "button", PCTL_WS_TABSTOP, "Position && Size...", 212, 84, 66, 14},
         RES_RESPONSE_COMMON("OK - Edit Display", RES_BRANCHES_RETURN),
     },
     RES_RESPONSE_STYLE, "KVDialog"},
    {118, "Target Area Options", 0, 0, 284, 142,
     {
         {15, "static", 0, "", 6, 0, 200, 9},
         {-1, "static", 0, "Title:", 6, 14, 40, 9},
         RES_EDIT_FIELD(8, 48, 12, 156),
         {-1, "static", 0, "On Drop:", 6, 32, 40, 9},
         {14, "combobox", PCTL_CBS_DROPDOWNLIST | PCTL_WS_VSCROLL | PCTL_WS_TABSTOP, "", 48, 30, 90, 50},
         {1014, "static", 0, "0Leave at Destination\n1Put Back\n2Snap to Center", 0, 0, 8, 8, true},
         RES_CHECK(13, "Match Any Object", 6, 50, 90),
         {-1, "static", 0, "Active If TRUE:", 6, 66, 60, 9},
         RES_EDIT_FIELD(11, 68, 64, 136),
         RES_CHECK(10, "Perpetual", 6, 84, 60),
         {12, "button", PCTL_WS_TABSTOP, "Position && Size...", 212, 84, 66, 14},
         RES_RESPONSE_COMMON("OK - Edit Display", RES_BRANCHES_RETURN),
     },
     RES_RESPONSE_STYLE, "KVDialog"},
    {119, "Pull-down Menu Options", 0, 0, 284, 142,
     {
         {-1, "static", 0, "Menu Item Name:", 6, 8, 60, 9},
         RES_EDIT_FIELD(8, 68, 6, 136),
         {-1, "static", 0, "Optional Key:", 6, 26, 60, 9},
         RES_EDIT_FIELD(9, 68, 24, 60),
         {-1, "static", 0, "Active If TRUE:", 6, 44, 60, 9},
         RES_EDIT_FIELD(11, 68, 42, 136),
         RES_CHECK(10, "Perpetual", 6, 62, 60),
         RES_RESPONSE_COMMON("OK - Edit Display", RES_BRANCHES_RETURN),
     },
     RES_RESPONSE_STYLE, "KVDialog"},
    {120, "Keypress Options", 0, 0, 284, 142,
     {
         {-1, "static", 0, "Key:", 6, 8, 60, 9},
         RES_EDIT_FIELD(8, 68, 6, 136),
         {-1, "static", 0, "Active If TRUE:", 6, 26, 60, 9},
         RES_EDIT_FIELD(11, 68, 24, 136),
         RES_RESPONSE_COMMON("OK - Edit Display", RES_BRANCHES),
     },
     RES_RESPONSE_STYLE, "KVDialog"},
    {121, "Button Options", 0, 0, 284, 142,
     {
         {-1, "static", 0, "Button Name:", 6, 8, 60, 9},
         RES_EDIT_FIELD(8, 68, 6, 136),
         {-1, "static", 0, "Optional Key(s):", 6, 24, 60, 9},
         RES_EDIT_FIELD(9, 68, 22, 60),
         {-1, "static", 0, "Active If TRUE:", 6, 40, 60, 9},
         RES_EDIT_FIELD(11, 68, 38, 136),
         {-1, "static", 0, "If Inactive:", 6, 56, 50, 9},
         {24, "button", PCTL_BS_AUTORADIOBUTTON | PCTL_WS_GROUP | PCTL_WS_TABSTOP, "Dim", 56, 56, 30, 10},
         {25, "button", PCTL_BS_AUTORADIOBUTTON, "Hide", 88, 56, 30, 10},
         RES_CHECK(13, "Show as Default Button", 6, 70, 100),
         RES_CHECK(10, "Perpetual", 6, 84, 60),
         {-1, "static", 0, "Button Type", 124, 56, 44, 9},
         {26, "button", PCTL_BS_OWNERDRAW, "", 124, 66, 44, 16},
         {17, "static", PCTL_SS_OWNERDRAW | PCTL_WS_BORDER, "", 172, 56, 32, 24},
         {125, "button", PCTL_WS_TABSTOP, "Select Cursor...", 144, 84, 60, 14},
         {12, "button", PCTL_WS_TABSTOP, "Position && Size...", 212, 84, 66, 14},
         RES_RESPONSE_COMMON("OK -- Edit Display", RES_BRANCHES_RETURN),
     },
     RES_RESPONSE_STYLE, "KVDialog"},
    {122, "Conditional Options", 0, 0, 284, 142,
     {
         {-1, "static", 0, "Match If TRUE:", 6, 8, 60, 9},
         RES_EDIT_FIELD(8, 68, 6, 136),
         {-1, "static", 0, "Auto-match:", 6, 26, 60, 9},
         {9, "combobox", PCTL_CBS_DROPDOWNLIST | PCTL_WS_VSCROLL | PCTL_WS_TABSTOP, "", 68, 24, 90, 50},
         {1009, "static", 0, "0Off\n1When True\n2On False To True", 0, 0, 8, 8, true},
         RES_CHECK(10, "Perpetual", 6, 44, 60),
         RES_RESPONSE_COMMON("OK - Edit Display", RES_BRANCHES_RETURN),
     },
     RES_RESPONSE_STYLE, "KVDialog"},
    {123, "Time Limit Options", 0, 0, 284, 142,
     {
         {-1, "static", 0, "Time Limit:", 6, 8, 50, 9},
         RES_EDIT_FIELD(8, 58, 6, 110),
         {-1, "static", 0, "Seconds", 172, 8, 34, 9},
         RES_CHECK(10, "Show Time Remaining", 6, 24, 100),
         RES_CHECK(9, "Restart For Each Try", 110, 24, 96),
         {-1, "static", 0, "If Interrupted By Perpetual Interaction:", 6, 40, 200, 9},
         {12, "combobox", PCTL_CBS_DROPDOWNLIST | PCTL_WS_VSCROLL | PCTL_WS_TABSTOP, "", 6, 50, 130, 60},
         {1012, "static", 0,
          "0Continue Timing\n1Pause, Resume On Return\n2Pause, Restart On Return\n3Pause, Restart If Running", 0, 0,
          8, 8, true},
         {-1, "static", 0, "Active If TRUE:", 6, 70, 60, 9},
         RES_EDIT_FIELD(11, 68, 68, 136),
         {1, "button", RES_STYLE_DEFPUSHBUTTON | PCTL_WS_TABSTOP, "OK", 212, 6, 66, 14},
         {2, "button", PCTL_WS_TABSTOP, "Cancel", 212, 24, 66, 14},
         {3, "button", PCTL_WS_TABSTOP, "OK - Edit Display", 212, 42, 66, 14},
         {4, "button", PCTL_WS_TABSTOP, "Change Type...", 212, 60, 66, 14},
         {-1, "static", 0, "Judge:", 6, 112, 66, 9},
         {6, "combobox", PCTL_CBS_DROPDOWNLIST | PCTL_WS_VSCROLL | PCTL_WS_TABSTOP, "", 6, 122, 82, 60},
         {-1, "static", 0, "Branch:", 96, 112, 66, 9},
         {7, "combobox", PCTL_CBS_DROPDOWNLIST | PCTL_WS_VSCROLL | PCTL_WS_TABSTOP, "", 96, 122, 82, 60},
         {-1, "static", 0, "Erase Feedback:", 186, 112, 80, 9},
         {5, "combobox", PCTL_CBS_DROPDOWNLIST | PCTL_WS_VSCROLL | PCTL_WS_TABSTOP, "", 186, 122, 92, 60},
         {1006, "static", 0, "0Not Judged\n1Correct response\n2Wrong response", 0, 0, 8, 8, true},
         {1007, "static", 0, RES_BRANCHES, 0, 0, 8, 8, true},
         {1005, "static", 0, "1After Next Entry\n0Before Next Entry\n2On Exit\n3Don't Erase", 0, 0, 8, 8, true},
     },
     RES_RESPONSE_STYLE, "KVDialog"},
    {124, "Tries Limit Options", 0, 0, 284, 142,
     {
         {-1, "static", 0, "Maximum Tries:", 6, 8, 60, 9},
         RES_EDIT_FIELD(8, 68, 6, 136),
         RES_RESPONSE_COMMON("OK - Edit Display", RES_BRANCHES),
     },
     RES_RESPONSE_STYLE, "KVDialog"},
    {125, "Hot Object Options", 0, 0, 284, 142,
     {
         {18, "static", 0, "", 6, 0, 200, 9},
         {-1, "static", 0, "Title:", 6, 14, 40, 9},
         RES_EDIT_FIELD(8, 48, 12, 156),
         {-1, "static", 0, "Optional Key(s):", 6, 30, 60, 9},
         RES_EDIT_FIELD(9, 68, 28, 60),
         {-1, "static", 0, "Active If TRUE:", 6, 46, 60, 9},
         RES_EDIT_FIELD(11, 68, 44, 136),
         RES_CHECK(10, "Perpetual", 6, 62, 60),
         RES_CHECK(13, "Auto Highlight", 6, 74, 70),
         {-1, "static", 0, "Match With:", 96, 62, 50, 9},
         {14, "combobox", PCTL_CBS_DROPDOWNLIST | PCTL_WS_VSCROLL | PCTL_WS_TABSTOP, "", 96, 72, 70, 50},
         {1014, "static", 0, "0Single-click\n1Double-click\n2Cursor on Object", 0, 0, 8, 8, true},
         {17, "static", PCTL_SS_OWNERDRAW | PCTL_WS_BORDER, "", 172, 62, 32, 20},
         {125, "button", PCTL_WS_TABSTOP, "Select Cursor...", 144, 86, 60, 14},
         RES_RESPONSE_COMMON("OK - Edit Display", RES_BRANCHES_RETURN),
     },
     RES_RESPONSE_STYLE, "KVDialog"},
    // Position and Size of a response's area: x (20), y (21), width (22)
    // and height (23), each a number or an expression.
    {149, "Position and Size", 0, 0, 180, 62,
     {
         {-1, "static", 0, "Position:", 6, 8, 36, 9},
         RES_EDIT_FIELD(20, 44, 6, 60),
         RES_EDIT_FIELD(21, 110, 6, 60),
         {-1, "static", 0, "Size:", 6, 26, 36, 9},
         RES_EDIT_FIELD(22, 44, 24, 60),
         RES_EDIT_FIELD(23, 110, 24, 60),
         {1, "button", RES_STYLE_DEFPUSHBUTTON | PCTL_WS_TABSTOP, "OK", 56, 44, 50, 14},
         {2, "button", PCTL_WS_TABSTOP, "Cancel", 112, 44, 50, 14},
     },
     RES_RESPONSE_STYLE, "KVDialog"},
    // Find/Change: find and change texts (3, 4), the scope (8), what is
    // searched (9 to 12), the options (13 to 15), the match's label (16) and
    // preview (17), Find (5), Change (6), Change All (7) and Done (2).
    {154, "Find/Change", 0, 0, 300, 150,
     {
         {-1, "static", 0, "Find:", 6, 6, 50, 9},
         {3, "edit", PCTL_ES_AUTOHSCROLL | PCTL_WS_BORDER | PCTL_WS_TABSTOP, "", 56, 4, 174, 12},
         {-1, "static", 0, "Change To:", 6, 22, 50, 9},
         {4, "edit", PCTL_ES_AUTOHSCROLL | PCTL_WS_BORDER | PCTL_WS_TABSTOP, "", 56, 20, 174, 12},
         {-1, "static", 0, "Search:", 6, 40, 50, 9},
         {8, "combobox", PCTL_CBS_DROPDOWNLIST | PCTL_WS_VSCROLL | PCTL_WS_TABSTOP, "", 56, 38, 174, 62},
         {9, "button", PCTL_BS_AUTOCHECKBOX | PCTL_WS_TABSTOP, "Icon Titles", 6, 58, 80, 10},
         {10, "button", PCTL_BS_AUTOCHECKBOX | PCTL_WS_TABSTOP, "Display Contents", 6, 70, 80, 10},
         {11, "button", PCTL_BS_AUTOCHECKBOX | PCTL_WS_TABSTOP, "Calculations", 6, 82, 80, 10},
         {12, "button", PCTL_BS_AUTOCHECKBOX | PCTL_WS_TABSTOP, "Keywords", 6, 94, 80, 10},
         {13, "button", PCTL_BS_AUTOCHECKBOX | PCTL_WS_TABSTOP, "Whole Word", 120, 58, 80, 10},
         {14, "button", PCTL_BS_AUTOCHECKBOX | PCTL_WS_TABSTOP, "Match Case", 120, 70, 80, 10},
         {15, "button", PCTL_BS_AUTOCHECKBOX | PCTL_WS_TABSTOP, "Backwards", 120, 82, 80, 10},
         {16, "static", 0, "", 6, 110, 224, 9},
         {17, "button", PCTL_BS_OWNERDRAW, "", 6, 122, 224, 16},
         {5, "button", RES_STYLE_DEFPUSHBUTTON | PCTL_WS_TABSTOP, "Find", 240, 4, 54, 14},
         {6, "button", PCTL_WS_TABSTOP, "Change", 240, 22, 54, 14},
         {7, "button", PCTL_WS_TABSTOP, "Change All", 240, 40, 54, 14},
         {2, "button", PCTL_WS_TABSTOP, "Done", 240, 124, 54, 14},
     },
     PWIN_STYLE_CHILD | PWIN_STYLE_CAPTION | PWIN_STYLE_SYSMENU | PWIN_STYLE_CLIPSIBLINGS, "KVDialog"},
    // Keywords: the edited icon's glyph (16) and title (17), its keywords
    // (3) with the field (4) and Modify, Add, Remove, Select All (5, 6, 14,
    // 7); the icon type (10), its icons (11), their keywords (8) with Copy
    // (9), Edit Keywords (12), the nested flag (13) and Done (15).
    {160, "Keywords", 0, 0, 320, 190,
     {
         {16, "button", PCTL_BS_OWNERDRAW, "", 6, 4, 20, 16},
         {17, "static", 0, "", 30, 8, 120, 9},
         {-1, "static", 0, "Keywords for This Icon:", 6, 24, 120, 9},
         {3, "listbox", PCTL_LBS_NOTIFY | PCTL_LBS_SORT | PCTL_LBS_EXTENDEDSEL | PCTL_WS_VSCROLL | PCTL_WS_BORDER | PCTL_WS_TABSTOP,
          "", 6, 34, 120, 90},
         {-1, "static", 0, "Keyword:", 6, 128, 120, 9},
         {4, "edit", PCTL_ES_AUTOHSCROLL | PCTL_WS_BORDER | PCTL_WS_TABSTOP, "", 6, 138, 120, 12},
         {5, "button", PCTL_WS_TABSTOP, "Modify", 6, 154, 58, 14},
         {6, "button", RES_STYLE_DEFPUSHBUTTON | PCTL_WS_TABSTOP, "Add", 68, 154, 58, 14},
         {14, "button", PCTL_WS_TABSTOP, "Remove", 6, 170, 58, 14},
         {7, "button", PCTL_WS_TABSTOP, "Select All", 68, 170, 58, 14},
         {9, "button", PCTL_WS_TABSTOP, "<< Copy <<", 132, 80, 50, 14},
         {-1, "static", 0, "Icon Type:", 190, 4, 124, 9},
         {10, "combobox", PCTL_CBS_DROPDOWNLIST | PCTL_WS_VSCROLL | PCTL_WS_TABSTOP, "", 190, 14, 124, 120},
         {11, "listbox", PCTL_LBS_NOTIFY | PCTL_LBS_SORT | PCTL_WS_VSCROLL | PCTL_WS_BORDER | PCTL_WS_TABSTOP, "", 190, 30, 124,
          50},
         {13, "button", PCTL_BS_AUTOCHECKBOX | PCTL_WS_TABSTOP, "Keywords Within Nested Icons", 190, 82, 124, 10},
         {-1, "static", 0, "Keywords:", 190, 94, 124, 9},
         {8, "listbox", PCTL_LBS_NOTIFY | PCTL_LBS_SORT | PCTL_LBS_EXTENDEDSEL | PCTL_WS_VSCROLL | PCTL_WS_BORDER | PCTL_WS_TABSTOP,
          "", 190, 104, 124, 48},
         {12, "button", PCTL_WS_TABSTOP, "Edit Keywords", 190, 154, 60, 14},
         {15, "button", PCTL_WS_TABSTOP, "Done", 254, 170, 60, 14},
     },
     PWIN_STYLE_POPUP | PWIN_STYLE_CAPTION | PWIN_STYLE_SYSMENU, "KVModalDialog"},
    // Transition Options: the categories (7) and their transitions (8), the
    // duration (12) and smoothness (13) fields, the area (9, 10), the
    // plug-in file's line (11) and the buttons on the right.
    {157, "Transition Options", 0, 0, 300, 156,
     {
         {-1, "static", 0, "Categories", 6, 4, 80, 9},
         {7, "listbox", PCTL_LBS_NOTIFY | PCTL_LBS_NOINTEGRALHEIGHT | PCTL_WS_VSCROLL | PCTL_WS_BORDER | PCTL_WS_TABSTOP,
          "", 6, 14, 80, 88},
         {-1, "static", 0, "Transitions", 92, 4, 130, 9},
         {8, "listbox", PCTL_LBS_NOTIFY | PCTL_LBS_NOINTEGRALHEIGHT | PCTL_WS_VSCROLL | PCTL_WS_BORDER | PCTL_WS_TABSTOP,
          "", 92, 14, 136, 88},
         {-1, "static", 0, "Duration:", 6, 110, 46, 9},
         RES_EDIT_FIELD(12, 54, 108, 30),
         {-1, "static", 0, "Seconds (0-30)", 88, 110, 60, 9},
         {-1, "static", 0, "Smoothness:", 6, 126, 46, 9},
         RES_EDIT_FIELD(13, 54, 124, 30),
         {-1, "static", 0, "(0-128)", 88, 126, 40, 9},
         {-1, "button", PCTL_BS_GROUPBOX, "Affects:", 150, 104, 144, 34},
         {9, "button", PCTL_BS_AUTORADIOBUTTON | PCTL_WS_GROUP | PCTL_WS_TABSTOP, "Entire Window", 156, 114, 130, 10},
         {10, "button", PCTL_BS_AUTORADIOBUTTON, "Changing Area Only", 156, 125, 130, 10},
         {11, "static", 0, "", 6, 142, 288, 9},
         {1, "button", RES_STYLE_DEFPUSHBUTTON | PCTL_WS_TABSTOP, "OK", 236, 4, 58, 14},
         {2, "button", PCTL_WS_TABSTOP, "Cancel", 236, 20, 58, 14},
         {3, "button", PCTL_WS_TABSTOP, "Apply", 236, 36, 58, 14},
         {4, "button", PCTL_WS_TABSTOP, "Reset", 236, 52, 58, 14},
         {5, "button", PCTL_WS_TABSTOP, "Options...", 236, 68, 58, 14},
         {6, "button", PCTL_WS_TABSTOP, "About...", 236, 84, 58, 14},
     },
     RES_RESPONSE_STYLE, "KVDialog"},
    // Navigate To: the destination (3 to 7) and jump or call (8, 9) on the
    // left; on the right the panel of the chosen destination: Recent (36),
    // Nearby (37), Anywhere (glyph 17, frameworks 18, owner-drawn pages 20,
    // the page finder 21 to 23 and 19), Calculate (39 with 24), Search (38
    // with 25 to 31). The panels overlap; the handler shows one.
    {158, "Navigate To:", 0, 0, 300, 170,
     {
         {-1, "button", PCTL_BS_GROUPBOX, "Destination", 6, 4, 80, 84},
         {3, "button", PCTL_BS_AUTORADIOBUTTON | PCTL_WS_GROUP | PCTL_WS_TABSTOP, "Recent", 12, 16, 70, 10},
         {4, "button", PCTL_BS_AUTORADIOBUTTON, "Nearby", 12, 30, 70, 10},
         {5, "button", PCTL_BS_AUTORADIOBUTTON, "Anywhere", 12, 44, 70, 10},
         {6, "button", PCTL_BS_AUTORADIOBUTTON, "Calculate", 12, 58, 70, 10},
         {7, "button", PCTL_BS_AUTORADIOBUTTON, "Search", 12, 72, 70, 10},
         {8, "button", PCTL_BS_AUTORADIOBUTTON | PCTL_WS_GROUP | PCTL_WS_TABSTOP, "Jump to Page", 12, 96, 74, 10},
         {9, "button", PCTL_BS_AUTORADIOBUTTON, "Call and Return", 12, 110, 74, 10},
         {36, "button", PCTL_BS_GROUPBOX, "Page", 94, 4, 200, 40},
         {10, "button", PCTL_BS_AUTORADIOBUTTON | PCTL_WS_GROUP | PCTL_WS_TABSTOP, "Go Back", 100, 16, 90, 10},
         {11, "button", PCTL_BS_AUTORADIOBUTTON, "List Recent Pages", 100, 28, 90, 10},
         {37, "button", PCTL_BS_GROUPBOX, "Icon", 94, 4, 200, 76},
         {12, "button", PCTL_BS_AUTORADIOBUTTON | PCTL_WS_GROUP | PCTL_WS_TABSTOP, "Previous", 100, 16, 120, 10},
         {13, "button", PCTL_BS_AUTORADIOBUTTON, "Next", 100, 28, 120, 10},
         {14, "button", PCTL_BS_AUTORADIOBUTTON, "First", 100, 40, 120, 10},
         {15, "button", PCTL_BS_AUTORADIOBUTTON, "Last", 100, 52, 120, 10},
         {16, "button", PCTL_BS_AUTORADIOBUTTON, "Exit Framework / Return", 100, 64, 120, 10},
         {17, "static", PCTL_SS_OWNERDRAW, "", 94, 4, 20, 20},
         {40, "static", 0, "Framework:", 118, 6, 44, 9},
         {18, "combobox", PCTL_CBS_DROPDOWNLIST | PCTL_WS_VSCROLL | PCTL_WS_TABSTOP, "", 164, 4, 130, 80},
         {20, "listbox",
          PCTL_LBS_NOTIFY | PCTL_LBS_OWNERDRAWFIXED | PCTL_LBS_HASSTRINGS | PCTL_WS_VSCROLL | PCTL_WS_BORDER | PCTL_WS_TABSTOP,
          "", 94, 22, 200, 80},
         {41, "static", 0, "Find:", 94, 108, 24, 9},
         RES_CHECK(21, "Word", 120, 106, 40),
         RES_CHECK(22, "Keyword", 162, 106, 50),
         RES_EDIT_FIELD(23, 94, 120, 160),
         {19, "button", PCTL_WS_TABSTOP, "Find", 258, 119, 36, 14},
         {39, "button", PCTL_BS_GROUPBOX, "Icon Expression", 94, 4, 200, 100},
         {24, "edit", PCTL_ES_MULTILINE | PCTL_ES_AUTOVSCROLL | PCTL_WS_VSCROLL | PCTL_WS_BORDER | PCTL_WS_TABSTOP, "", 100,
          16, 188, 82},
         {38, "button", PCTL_BS_GROUPBOX, "Search", 94, 4, 200, 110},
         {25, "button", PCTL_BS_AUTORADIOBUTTON | PCTL_WS_GROUP | PCTL_WS_TABSTOP, "Entire File", 100, 16, 80, 10},
         {26, "button", PCTL_BS_AUTORADIOBUTTON, "Current Framework", 184, 16, 90, 10},
         {42, "static", 0, "Consider:", 100, 32, 40, 9},
         RES_CHECK(27, "Keywords", 142, 30, 60),
         RES_CHECK(28, "Words", 206, 30, 60),
         {43, "static", 0, "Pre-Set:", 100, 48, 40, 9},
         RES_EDIT_FIELD(29, 142, 46, 146),
         RES_CHECK(30, "Search Immediately", 100, 66, 90),
         RES_CHECK(31, "Show in Context", 192, 66, 90),
         {1, "button", RES_STYLE_DEFPUSHBUTTON | PCTL_WS_TABSTOP, "OK", 184, 150, 50, 14},
         {2, "button", PCTL_WS_TABSTOP, "Cancel", 244, 150, 50, 14},
     },
     RES_RESPONSE_STYLE, "KVDialog"},
    // Navigation Setup: the run-time windows' texts (11, 3 to 10), the most
    // pages to list (12), two checks (13, 14), the highlight colour's
    // swatch (17), the words-to-ignore button (18) and path (19), and two
    // decorations (15, 16).
    {159, "Navigation Setup", 0, 0, 290, 196,
     {
         {15, "static", PCTL_SS_OWNERDRAW, "", 6, 4, 16, 16},
         {-1, "static", 0, "Recent Pages Window Title:", 26, 8, 100, 9},
         RES_EDIT_FIELD(11, 130, 6, 150),
         {16, "static", PCTL_SS_OWNERDRAW, "", 6, 26, 16, 16},
         {-1, "static", 0, "Find Window Title:", 26, 30, 100, 9},
         RES_EDIT_FIELD(3, 130, 28, 150),
         {-1, "static", 0, "Word Prompt:", 26, 44, 100, 9},
         RES_EDIT_FIELD(4, 130, 42, 150),
         {-1, "static", 0, "List Heading:", 26, 58, 100, 9},
         RES_EDIT_FIELD(5, 130, 56, 150),
         {-1, "static", 0, "Find Button:", 26, 72, 100, 9},
         RES_EDIT_FIELD(6, 130, 70, 150),
         {-1, "static", 0, "Go To Button:", 26, 86, 100, 9},
         RES_EDIT_FIELD(7, 130, 84, 150),
         {-1, "static", 0, "Cancel Button:", 26, 100, 100, 9},
         RES_EDIT_FIELD(8, 130, 98, 150),
         {-1, "static", 0, "Pause Button:", 26, 114, 100, 9},
         RES_EDIT_FIELD(9, 130, 112, 70),
         {-1, "static", 0, "Resume:", 204, 114, 30, 9},
         RES_EDIT_FIELD(10, 236, 112, 44),
         {-1, "static", 0, "Maximum Pages to List:", 26, 130, 100, 9},
         RES_EDIT_FIELD(12, 130, 128, 40),
         RES_CHECK(13, "Close When Page Is Selected", 26, 144, 130),
         RES_CHECK(14, "Highlight Found Words", 26, 158, 100),
         {17, "button", PCTL_BS_OWNERDRAW, "", 130, 157, 24, 12},
         {18, "button", PCTL_WS_TABSTOP, "Words to Ignore...", 26, 176, 80, 14},
         {19, "static", 0, "", 110, 179, 170, 9},
         {1, "button", RES_STYLE_DEFPUSHBUTTON | PCTL_WS_TABSTOP, "OK", 230, 140, 50, 14},
         {2, "button", PCTL_WS_TABSTOP, "Cancel", 230, 158, 50, 14},
     },
     RES_RESPONSE_STYLE, "KVDialog"},
    // Show Connections: the icon's title (9), the choices From, To and
    // Within (3 to 5), the column headers (10 to 12), the owner-drawn list
    // of connections (6), Go to Icon under From (7) and under To (8), and
    // Done (1). A sizable window.
    {161, "Show Connections", 0, 0, 300, 170,
     {
         {9, "static", 0, "", 6, 6, 288, 9},
         {-1, "static", 0, "Connections:", 6, 20, 50, 9},
         RES_CHECK(3, "From", 58, 19, 40),
         RES_CHECK(4, "To", 100, 19, 40),
         RES_CHECK(5, "Within", 142, 19, 50),
         {10, "static", PCTL_WS_BORDER, "From", 6, 34, 96, 10},
         {11, "static", 0, "To", 102, 34, 96, 10},
         {12, "static", 0, "Type", 198, 34, 96, 10},
         {6, "listbox",
          PCTL_LBS_NOTIFY | PCTL_LBS_OWNERDRAWFIXED | PCTL_LBS_HASSTRINGS | PCTL_WS_VSCROLL | PCTL_WS_BORDER | PCTL_WS_TABSTOP,
          "", 6, 44, 288, 100},
         {7, "button", PCTL_WS_TABSTOP, "Go to Icon", 6, 150, 56, 14},
         {8, "button", PCTL_WS_TABSTOP, "Go to Icon", 102, 150, 56, 14},
         {1, "button", RES_STYLE_DEFPUSHBUTTON | PCTL_WS_TABSTOP, "Done", 244, 150, 50, 14},
     },
     RES_RESPONSE_STYLE | PWIN_STYLE_THICKFRAME, "KVDialog"},
    // The icon information dialogs: the glyph (3), prompts (odd ids, right
    // aligned) and values (even ids) for size, id, modified, referenced by
    // name or link count, link name, linked to and library; 152 adds the
    // users list (20) with Show Icon (21), Select All (22) and Update (23);
    // 151 adds Find Original (19). Close (1) and Preview (4).
#define RES_INFO_ROW(prompt_id, prompt, value_id, y)                         \
  {prompt_id, "static", PCTL_SS_RIGHT, prompt, 30, y, 80, 9}, {value_id, "static", 0, "", 112, y, 150, 9}
#define RES_INFO_COMMON                                                                                          \
  {3, "static", PCTL_SS_OWNERDRAW, "", 6, 6, 20, 20}, RES_INFO_ROW(5, "Size: ", 6, 6), RES_INFO_ROW(7, "ID: ", 8, 18), \
      RES_INFO_ROW(9, "Modified: ", 10, 30),                                                                      \
      {1, "button", RES_STYLE_DEFPUSHBUTTON | PCTL_WS_TABSTOP, "Close", 212, 100, 50, 14},                       \
      {4, "button", PCTL_WS_TABSTOP, "Preview", 156, 100, 50, 14}
    {150, "", 0, 0, 268, 120, {RES_INFO_COMMON, RES_INFO_ROW(11, "Referenced by Name: ", 12, 42)}, RES_RESPONSE_STYLE,
     "KVDialog"},
    {151, "", 0, 0, 268, 120,
     {RES_INFO_COMMON, RES_INFO_ROW(11, "Referenced by Name: ", 12, 42), RES_INFO_ROW(13, "Library Link Name: ", 14, 54),
      RES_INFO_ROW(15, "Linked to: ", 16, 66), RES_INFO_ROW(17, "In Library: ", 18, 78),
      {19, "button", PCTL_WS_TABSTOP, "Find Original", 90, 100, 60, 14}},
     RES_RESPONSE_STYLE, "KVDialog"},
    {152, "", 0, 0, 268, 186,
     {RES_INFO_COMMON, RES_INFO_ROW(11, "Link Count: ", 12, 42), RES_INFO_ROW(13, "Library Link Name: ", 14, 54),
      {24, "static", PCTL_SS_RIGHT, "Uses: ", 30, 68, 80, 9},
      {20, "listbox", PCTL_LBS_NOTIFY | PCTL_LBS_EXTENDEDSEL | PCTL_WS_VSCROLL | PCTL_WS_BORDER | PCTL_WS_TABSTOP, "", 112,
       68, 150, 28},
      {21, "button", PCTL_WS_TABSTOP, "Show Icon", 6, 100, 46, 14},
      {22, "button", PCTL_WS_TABSTOP, "Select All", 56, 100, 46, 14},
      {23, "button", PCTL_WS_TABSTOP, "Update", 106, 100, 46, 14}},
     RES_RESPONSE_STYLE, "KVDialog"},
#undef RES_INFO_COMMON
#undef RES_INFO_ROW
    // Show Library Links: Unbroken (4) or Broken (5) links, the list of
    // linked icons (3), Update (6), Show Icon (7), Select All (8), Close.
    {153, "Show Library Links", 0, 0, 240, 150,
     {
         {-1, "static", 0, "Show:", 6, 6, 24, 9},
         {4, "button", PCTL_BS_AUTORADIOBUTTON | PCTL_WS_GROUP | PCTL_WS_TABSTOP, "Unbroken Links", 32, 5, 70, 10},
         {5, "button", PCTL_BS_AUTORADIOBUTTON, "Broken Links", 106, 5, 70, 10},
         {3, "listbox", PCTL_LBS_NOTIFY | PCTL_LBS_EXTENDEDSEL | PCTL_WS_VSCROLL | PCTL_WS_BORDER | PCTL_WS_TABSTOP, "", 6,
          20, 228, 100},
         {6, "button", PCTL_WS_TABSTOP, "Update", 6, 128, 50, 14},
         {7, "button", PCTL_WS_TABSTOP, "Show Icon", 62, 128, 50, 14},
         {8, "button", PCTL_WS_TABSTOP, "Select All", 118, 128, 50, 14},
         {1, "button", RES_STYLE_DEFPUSHBUTTON | PCTL_WS_TABSTOP, "Close", 184, 128, 50, 14},
     },
     RES_RESPONSE_STYLE, "KVDialog"},
    // Cursors: the owner-drawn list of cursors (3), its header, and Add...
    // (4), Edit... (5), Delete (6), OK and Cancel.
    {168, "Cursors", 0, 0, 320, 150,
     {
         {-1, "static", 0, "            Preview                           Description", 8, 4, 190, 10},
         {3, "listbox", PCTL_LBS_NOTIFY | PCTL_LBS_OWNERDRAWFIXED | PCTL_LBS_HASSTRINGS | PCTL_WS_VSCROLL | PCTL_WS_BORDER | PCTL_WS_TABSTOP, "",
          8, 16, 250, 126},
         {1, "button", RES_STYLE_DEFPUSHBUTTON | PCTL_WS_TABSTOP, "OK", 264, 16, 50, 14},
         {2, "button", PCTL_WS_TABSTOP, "Cancel", 264, 34, 50, 14},
         {4, "button", PCTL_WS_TABSTOP, "Add...", 264, 62, 50, 14},
         {5, "button", PCTL_WS_TABSTOP, "Edit...", 264, 80, 50, 14},
         {6, "button", PCTL_WS_TABSTOP, "Delete", 264, 98, 50, 14},
     },
     PWIN_STYLE_POPUP | PWIN_STYLE_CAPTION | PWIN_STYLE_SYSMENU, "KVModalDialog"},
    // Response Type: a response's type as ten radio buttons, each beside
    // the type's symbol (statics 120 to 129 with icons 130 to 139).
    {131, "Response Type", 0, 0, 200, 118,
     {
         {120, "static", RES_STYLE_ICON, "", 8, 6, 16, 16},
         {9, "button", PCTL_BS_RADIOBUTTON | PCTL_WS_GROUP | PCTL_WS_TABSTOP, "Text Entry", 28, 8, 64, 10},
         {121, "static", RES_STYLE_ICON, "", 8, 24, 16, 16},
         {4, "button", PCTL_BS_RADIOBUTTON, "Hot Spot", 28, 26, 64, 10},
         {122, "static", RES_STYLE_ICON, "", 8, 42, 16, 16},
         {6, "button", PCTL_BS_RADIOBUTTON, "Target Area", 28, 44, 64, 10},
         {123, "static", RES_STYLE_ICON, "", 8, 60, 16, 16},
         {7, "button", PCTL_BS_RADIOBUTTON, "Pull-down Menu", 28, 62, 64, 10},
         {124, "static", RES_STYLE_ICON, "", 8, 78, 16, 16},
         {10, "button", PCTL_BS_RADIOBUTTON, "Keypress", 28, 80, 64, 10},
         {125, "static", RES_STYLE_ICON, "", 100, 6, 16, 16},
         {3, "button", PCTL_BS_RADIOBUTTON, "Button", 120, 8, 72, 10},
         {126, "static", RES_STYLE_ICON, "", 100, 24, 16, 16},
         {8, "button", PCTL_BS_RADIOBUTTON, "Conditional", 120, 26, 72, 10},
         {127, "static", RES_STYLE_ICON, "", 100, 42, 16, 16},
         {12, "button", PCTL_BS_RADIOBUTTON, "Time Limit", 120, 44, 72, 10},
         {128, "static", RES_STYLE_ICON, "", 100, 60, 16, 16},
         {11, "button", PCTL_BS_RADIOBUTTON, "Tries Limit", 120, 62, 72, 10},
         {129, "static", RES_STYLE_ICON, "", 100, 78, 16, 16},
         {5, "button", PCTL_BS_RADIOBUTTON, "Hot Object", 120, 80, 72, 10},
         {1, "button", RES_STYLE_DEFPUSHBUTTON | PCTL_WS_GROUP | PCTL_WS_TABSTOP, "OK", 46, 98, 50, 14},
         {2, "button", PCTL_WS_TABSTOP, "Cancel", 104, 98, 50, 14},
     },
     PWIN_STYLE_CHILD | PWIN_STYLE_CAPTION | PWIN_STYLE_SYSMENU | PWIN_STYLE_CLIPSIBLINGS, "KVDialog"},
    // The run-time find windows (100 lists each page once; 101 every match
    // with its text around it) and Recent Pages (102): sizable windows of
    // the running piece whose handlers set the labels and lay the controls
    // out in pixels when they open and whenever they are sized. Find: the
    // word field (3), the owner-drawn found list (4), the percentage (7),
    // the prompt (8), the heading (9) and the buttons Find (1), Go to Page
    // (5), Pause/Resume (6) and Cancel (2). Recent Pages: its list (4). On
    // the new shell the same windows come from 3100 to 3102, with a close
    // box.
#define RES_FIND_WINDOW_ITEMS(prompt)                                                                           \
  {                                                                                                              \
    {8, "static", 0, prompt, 6, 7, 50, 9}, {3, "edit", PCTL_ES_AUTOHSCROLL | PCTL_WS_BORDER, "", 58, 5, 150, 12}, \
        {9, "static", 0, "Page:", 6, 22, 150, 9}, {7, "static", 0, "", 178, 22, 30, 9},                          \
        {4, "listbox",                                                                                           \
         PCTL_LBS_NOTIFY | PCTL_LBS_OWNERDRAWFIXED | PCTL_LBS_HASSTRINGS | PCTL_WS_VSCROLL | PCTL_WS_BORDER, "", \
         6, 33, 202, 70},                                                                                        \
        {1, "button", RES_STYLE_DEFPUSHBUTTON, "Find", 6, 108, 34, 14},                                         \
        {5, "button", 0, "Go to Page", 44, 108, 50, 14}, {6, "button", 0, "Pause", 98, 108, 38, 14},            \
        {2, "button", 0, "Cancel", 140, 108, 38, 14},                                                          \
  }
#define RES_RECENT_WINDOW_ITEMS \
  { {4, "listbox", PCTL_LBS_NOTIFY | PCTL_LBS_HASSTRINGS | PCTL_WS_VSCROLL | PCTL_WS_BORDER, "", 5, 5, 130, 80}, }
#define RES_RUN_WINDOW_STYLE (PWIN_STYLE_CHILD | PWIN_STYLE_CAPTION | PWIN_STYLE_THICKFRAME | PWIN_STYLE_CLIPSIBLINGS)
    {100, "Find", 0, 0, 214, 128, RES_FIND_WINDOW_ITEMS("Word/Phrase:"), RES_RUN_WINDOW_STYLE, "KVDialog"},
    {101, "Find", 0, 0, 214, 128, RES_FIND_WINDOW_ITEMS("Word:"), RES_RUN_WINDOW_STYLE, "KVDialog"},
    {102, "Recent Pages", 0, 0, 140, 90, RES_RECENT_WINDOW_ITEMS, RES_RUN_WINDOW_STYLE, "KVDialog"},
    {3100, "Find", 0, 0, 214, 128, RES_FIND_WINDOW_ITEMS("Word/Phrase:"), RES_RUN_WINDOW_STYLE | PWIN_STYLE_SYSMENU,
     "KVDialog"},
    {3101, "Find", 0, 0, 214, 128, RES_FIND_WINDOW_ITEMS("Word:"), RES_RUN_WINDOW_STYLE | PWIN_STYLE_SYSMENU,
     "KVDialog"},
    {3102, "Recent Pages", 0, 0, 140, 90, RES_RECENT_WINDOW_ITEMS, RES_RUN_WINDOW_STYLE | PWIN_STYLE_SYSMENU,
     "KVDialog"},
#undef RES_FIND_WINDOW_ITEMS
#undef RES_RECENT_WINDOW_ITEMS
#undef RES_RUN_WINDOW_STYLE
    // The calculation window: one calculation editor (3) that its handler
    // keeps over the whole client area; the caption is the icon's name.
    {107, "", 0, 0, 160, 90,
     {
         {3, "calcedit",
          PCTL_ES_MULTILINE | PCTL_ES_AUTOVSCROLL | PCTL_ES_AUTOHSCROLL | PCTL_ES_WANTRETURN | PCTL_WS_VSCROLL |
              PCTL_WS_BORDER,
          "", -1, -1, 162, 92},
     },
     PWIN_STYLE_CHILD | PWIN_STYLE_CAPTION | PWIN_STYLE_SYSMENU | PWIN_STYLE_THICKFRAME | PWIN_STYLE_MINIMIZEBOX |
         PWIN_STYLE_MAXIMIZEBOX | PWIN_STYLE_CLIPSIBLINGS,
     "KVDialog"},
    // Variables: the category (3, its system categories in the hidden 1003,
    // each led by its value), the variables (4), their initial and current
    // values (6, 8), the icons that use one (10), its description (13).
    {141, "Variables", 0, 0, 262, 214,
     {
         {-1, "static", 0, "Category:", 6, 4, 110, 9},
         {3, "combobox", PCTL_CBS_DROPDOWNLIST | PCTL_WS_VSCROLL, "", 6, 14, 116, 120},
         {1003, "static", 0,
          "10 All\n2 Decision\n7 File\n8 Framework\n4 General\n6 Graphics\n9 Icons\n1 Interaction\n3 Time\n5 Video",
          0, 0, 8, 8, true},
         {4, "listbox", PCTL_LBS_NOTIFY | PCTL_LBS_SORT | PCTL_WS_VSCROLL | PCTL_WS_BORDER, "", 6, 30, 116, 116},
         {-1, "static", 0, "Initial Value:", 130, 4, 126, 9},
         {6, "edit", PCTL_ES_AUTOHSCROLL | PCTL_WS_BORDER, "", 130, 14, 126, 12},
         {-1, "static", 0, "Current Value:", 130, 30, 126, 9},
         {8, "edit", PCTL_ES_AUTOHSCROLL | PCTL_WS_BORDER, "", 130, 40, 126, 12},
         {-1, "static", 0, "Referenced By:", 130, 56, 126, 9},
         {10, "listbox", PCTL_LBS_NOTIFY | PCTL_LBS_SORT | PCTL_WS_VSCROLL | PCTL_WS_BORDER, "", 130, 66, 126, 62},
         {11, "button", 0, "Show Icon", 130, 132, 56, 14},
         {-1, "static", 0, "Description:", 6, 150, 126, 9},
         {13, "edit", PCTL_ES_MULTILINE | PCTL_ES_AUTOVSCROLL | PCTL_WS_VSCROLL | PCTL_WS_BORDER, "", 6, 160, 250, 30},
         {14, "button", 0, "New...", 6, 194, 46, 14},
         {15, "button", 0, "Rename...", 56, 194, 46, 14},
         {16, "button", 0, "Delete", 106, 194, 46, 14},
         {17, "button", 0, "Paste", 156, 194, 46, 14},
         {99, "button", RES_STYLE_DEFPUSHBUTTON, "Done", 210, 194, 46, 14},
     },
     PWIN_STYLE_CHILD | PWIN_STYLE_CAPTION | PWIN_STYLE_SYSMENU | PWIN_STYLE_CLIPSIBLINGS, "KVDialog"},
    {142, "New Variable", 0, 0, 200, 122,
     {
         {-1, "static", 0, "Name:", 6, 4, 188, 9},
         {3, "edit", PCTL_ES_AUTOHSCROLL | PCTL_WS_BORDER, "", 6, 14, 188, 12},
         {-1, "static", 0, "Initial value:", 6, 30, 188, 9},
         {4, "edit", PCTL_ES_AUTOHSCROLL | PCTL_WS_BORDER, "", 6, 40, 188, 12},
         {-1, "static", 0, "Description:", 6, 56, 188, 9},
         {5, "edit", PCTL_ES_MULTILINE | PCTL_ES_AUTOVSCROLL | PCTL_ES_WANTRETURN | PCTL_WS_VSCROLL | PCTL_WS_BORDER,
          "", 6, 66, 188, 32},
         {1, "button", RES_STYLE_DEFPUSHBUTTON, "OK", 90, 104, 50, 14},
         {2, "button", 0, "Cancel", 144, 104, 50, 14},
     },
     0, "KVModalDialog"},
    {143, "Rename Variable", 0, 0, 200, 52,
     {
         {-1, "static", 0, "Rename Variable To:", 6, 4, 188, 9},
         {3, "edit", PCTL_ES_AUTOHSCROLL | PCTL_WS_BORDER, "", 6, 14, 188, 12},
         {1, "button", RES_STYLE_DEFPUSHBUTTON, "OK", 90, 34, 50, 14},
         {2, "button", 0, "Cancel", 144, 34, 50, 14},
     },
     0, "KVModalDialog"},
    // Functions: the category (3, its system categories in the hidden 1003,
    // each led by its value), the functions (4), a custom function's library
    // (19) and export name (20, 18), the icons that call it (10), its
    // description (13).
    {144, "Functions", 0, 0, 262, 214,
     {
         {-1, "static", 0, "Category:", 6, 4, 110, 9},
         {3, "combobox", PCTL_CBS_DROPDOWNLIST | PCTL_WS_VSCROLL, "", 6, 14, 116, 120},
         {1003, "static", 0,
          "15 All\n2 Character\n8 File\n9 Framework\n3 General\n7 Graphics\n10 Icons\n5 Jump\n12 Language\n1 "
          "Math\n14 Network\n11 OLE\n13 Platform\n4 Time\n6 Video",
          0, 0, 8, 8, true},
         {4, "listbox", PCTL_LBS_NOTIFY | PCTL_LBS_SORT | PCTL_WS_VSCROLL | PCTL_WS_BORDER, "", 6, 30, 116, 116},
         {19, "static", 0, "", 130, 4, 126, 9},
         {20, "static", 0, "Export Name:", 130, 16, 50, 9},
         {18, "static", 0, "", 182, 16, 74, 9},
         {-1, "static", 0, "Referenced By:", 130, 30, 126, 9},
         {10, "listbox", PCTL_LBS_NOTIFY | PCTL_LBS_SORT | PCTL_WS_VSCROLL | PCTL_WS_BORDER, "", 130, 40, 126, 88},
         {11, "button", 0, "Show Icon", 130, 132, 56, 14},
         {-1, "static", 0, "Description:", 6, 150, 126, 9},
         {13, "edit", PCTL_ES_MULTILINE | PCTL_ES_AUTOVSCROLL | PCTL_WS_VSCROLL | PCTL_WS_BORDER, "", 6, 160, 250, 30},
         {14, "button", 0, "Load...", 6, 194, 46, 14},
         {15, "button", 0, "Rename...", 56, 194, 46, 14},
         {16, "button", 0, "Unload", 106, 194, 46, 14},
         {17, "button", 0, "Paste", 156, 194, 46, 14},
         {99, "button", RES_STYLE_DEFPUSHBUTTON, "Done", 210, 194, 46, 14},
     },
     PWIN_STYLE_CHILD | PWIN_STYLE_CAPTION | PWIN_STYLE_SYSMENU | PWIN_STYLE_CLIPSIBLINGS, "KVDialog"},
    {145, "Rename Function", 0, 0, 200, 52,
     {
         {-1, "static", 0, "Rename Function To:", 6, 4, 188, 9},
         {3, "edit", PCTL_ES_AUTOHSCROLL | PCTL_WS_BORDER, "", 6, 14, 188, 12},
         {1, "button", RES_STYLE_DEFPUSHBUTTON, "OK", 90, 34, 50, 14},
         {2, "button", 0, "Cancel", 144, 34, 50, 14},
     },
     0, "KVModalDialog"},
    // The Trace window, under its number and the one the new shell uses.
    {192, "Trace", 0, 0, 160, 130, kResDialogsTraceItems, kResDialogsTraceStyle, "KVDialog"},
    {3192, "Trace", 0, 0, 160, 130, kResDialogsTraceItems, kResDialogsTraceStyle, "KVDialog"},
    // Package: the runtime choice (3, its entries in the hidden 1003, each
    // led by its value), the file pictures 6 and 5 and the runtime picture 7
    // beside it, and how libraries and links are treated.
    {148, "Package", 0, 0, 250, 112,
     {
         {-1, "static", 0, "Package File:", 8, 6, 150, 10},
         {3, "combobox", PCTL_CBS_DROPDOWNLIST, "", 8, 20, 150, 60},
         {1003, "static", 0, "0 Without Runtime\n1 For Windows 3.1\n2 For Windows 95 and NT", 0, 0, 8, 8, true},
         {6, "static", RES_STYLE_ICON, "", 60, 38, 20, 20},
         {5, "static", RES_STYLE_ICON, "", 84, 38, 20, 20},
         {7, "static", RES_STYLE_ICON, "", 108, 38, 20, 20},
         {8, "button", PCTL_BS_AUTOCHECKBOX, "Resolve Broken Links At Runtime", 8, 64, 160, 10},
         {10, "button", PCTL_BS_AUTOCHECKBOX, "Package All Libraries Internally", 8, 78, 160, 10},
         {11, "button", PCTL_BS_AUTOCHECKBOX, "Use Default Names When Packaging", 8, 92, 160, 10},
         {1, "button", RES_STYLE_DEFPUSHBUTTON, "Save File(s) && Package...", 168, 6, 76, 14},
         {2, "button", 0, "Cancel", 168, 24, 76, 14},
     },
     0, "KVModalDialog"},
    // Package Library: where one library goes (the radio pair 8 and 9, with
    // pictures 7, 10 and 11) and how; the heading takes the library's name.
    {182, "Package Library", 0, 0, 240, 90,
     {
         {3, "static", 0, "Package Library %s:", 8, 6, 160, 10},
         {8, "button", PCTL_BS_AUTORADIOBUTTON | PCTL_WS_GROUP, "Internal to Piece", 8, 20, 110, 10},
         {9, "button", PCTL_BS_AUTORADIOBUTTON, "In Separate Package", 8, 34, 110, 10},
         {7, "static", RES_STYLE_ICON, "", 124, 20, 20, 20},
         {10, "static", RES_STYLE_ICON, "", 124, 20, 20, 20},
         {11, "static", RES_STYLE_ICON, "", 124, 20, 20, 20},
         {5, "button", PCTL_BS_AUTOCHECKBOX | PCTL_WS_GROUP, "Referenced Icons Only", 8, 54, 140, 10},
         {6, "button", PCTL_BS_AUTOCHECKBOX, "Use Default Name", 8, 68, 140, 10},
         {1, "button", RES_STYLE_DEFPUSHBUTTON, "Package", 180, 6, 54, 14},
         {2, "button", 0, "Cancel", 180, 24, 54, 14},
     },
     0, "KVModalDialog"},
    // Package Library, for a library packaged on its own.
    {183, "Package Library", 0, 0, 240, 90,
     {
         {3, "static", 0, "Package Library %s:", 8, 6, 160, 10},
         {7, "static", RES_STYLE_ICON, "", 124, 20, 20, 20},
         {5, "button", PCTL_BS_AUTOCHECKBOX, "Referenced Icons Only", 8, 54, 140, 10},
         {6, "button", PCTL_BS_AUTOCHECKBOX, "Use Default Name", 8, 68, 140, 10},
         {1, "button", RES_STYLE_DEFPUSHBUTTON, "Save File && Package...", 150, 6, 84, 14},
         {2, "button", 0, "Cancel", 150, 24, 84, 14},
     },
     0, "KVModalDialog"},
    // Printing: the abort dialog, made modeless and hidden at the start of a
    // job; the status (100), the file line (115) and Cancel.
    {223, "Korvana", 0, 0, 200, 66,
     {
         {100, "static", 0, "Preparing printer to print.", 10, 8, 180, 20},
         {115, "static", 0, "", 10, 28, 180, 10},
         {2, "button", RES_STYLE_DEFPUSHBUTTON, "Cancel", 75, 44, 50, 14},
     },
     PWIN_STYLE_POPUP | PWIN_STYLE_CAPTION},
    // Print options: the printer (100), the file (118), what is printed,
    // the display form, the page range (102 All, 103 From, 104 and 105) and
    // the copies (101).
    {224, "Print", 0, 0, 260, 196,
     {
         {-1, "static", 0, "Printer:", 8, 6, 40, 10},
         {100, "static", 0, "", 50, 6, 200, 10},
         {-1, "static", 0, "File:", 8, 18, 40, 10},
         {118, "static", 0, "", 50, 18, 200, 10},
         {106, "button", PCTL_BS_AUTOCHECKBOX | PCTL_WS_GROUP, "Design Windows", 8, 34, 120, 10},
         {107, "button", PCTL_BS_AUTOCHECKBOX, "Icon Options", 8, 46, 120, 10},
         {109, "button", PCTL_BS_AUTOCHECKBOX, "Display Text and Graphics", 8, 58, 120, 10},
         {110, "button", PCTL_BS_AUTORADIOBUTTON | PCTL_WS_GROUP, "Crop", 20, 70, 50, 10},
         {111, "button", PCTL_BS_AUTORADIOBUTTON, "Full Size", 72, 70, 56, 10},
         {112, "button", PCTL_BS_AUTOCHECKBOX | PCTL_WS_GROUP, "Include Thumbnails", 20, 82, 108, 10},
         {117, "button", PCTL_BS_AUTOCHECKBOX, "First Movie Frame Only", 20, 94, 108, 10},
         {119, "button", PCTL_BS_AUTOCHECKBOX, "Print as Screen Image", 20, 106, 108, 10},
         {108, "button", PCTL_BS_AUTOCHECKBOX, "Index", 136, 34, 116, 10},
         {116, "static", 0, "User Variables:", 136, 46, 116, 10},
         {114, "button", PCTL_BS_AUTOCHECKBOX, "Cross-reference Custom", 136, 58, 116, 10},
         {113, "button", PCTL_BS_AUTOCHECKBOX, "For Selected Icons Only", 136, 70, 116, 10},
         {102, "button", PCTL_BS_AUTORADIOBUTTON | PCTL_WS_GROUP, "All", 8, 124, 40, 10},
         {103, "button", PCTL_BS_AUTORADIOBUTTON, "From:", 8, 138, 34, 10},
         {104, "edit", PCTL_WS_BORDER | PCTL_WS_GROUP, "", 44, 137, 30, 12},
         {-1, "static", 0, "To:", 80, 138, 16, 10},
         {105, "edit", PCTL_WS_BORDER, "", 98, 137, 30, 12},
         {-1, "static", 0, "Copies:", 8, 156, 34, 10},
         {101, "edit", PCTL_WS_BORDER, "", 44, 155, 30, 12},
         {1, "button", RES_STYLE_DEFPUSHBUTTON | PCTL_WS_GROUP, "OK", 146, 174, 50, 14},
         {2, "button", 0, "Cancel", 202, 174, 50, 14},
     }},
    // Page Setup of the default destination: its name (100), the paper
    // (101: Letter, Legal, A4, each led by its code) and the orientation
    // (102 Portrait, 103 Landscape).
    {225, "Page Setup", 0, 0, 200, 96,
     {
         {100, "static", 0, "", 8, 6, 184, 10},
         {-1, "static", 0, "Paper:", 8, 22, 40, 10},
         {101, "combobox", PCTL_CBS_DROPDOWNLIST, "", 50, 20, 100, 60},
         {102, "button", PCTL_BS_AUTORADIOBUTTON | PCTL_WS_GROUP, "Portrait", 8, 42, 80, 10},
         {103, "button", PCTL_BS_AUTORADIOBUTTON, "Landscape", 8, 54, 80, 10},
         {1, "button", RES_STYLE_DEFPUSHBUTTON | PCTL_WS_GROUP, "OK", 86, 76, 50, 14},
         {2, "button", 0, "Cancel", 142, 76, 50, 14},
     }},
    // Load Function's custom functions of a library: the list with the
    // chosen function's description, or, for a name that is taken, the
    // name to load it under with Overwrite, Rename and Skip; the four
    // reasons a name is refused lie hidden at the list's place.
    {228, "Custom functions in %s", 0, 0, 260, 124,
     {
         {103, "static", 0, "", 6, 4, 248, 9},
         {101, "listbox", PCTL_LBS_SORT | PCTL_LBS_EXTENDEDSEL | PCTL_WS_BORDER | PCTL_WS_VSCROLL, "", 6, 16, 150, 80},
         {105, "static", 0, "That is not a valid function name, please use another.", 6, 16, 150, 30, true},
         {113, "static", 0, "That is the name of a reserved word, please use another.", 6, 16, 150, 30, true},
         {104, "static", 0, "That is the same name as an existing function, please use another.", 6, 16, 150, 30,
          true},
         {106, "static", 0, "That is the same name as a system function, please use another.", 6, 16, 150, 30, true},
         {108, "static", 0, "Name:", 162, 16, 92, 9, true},
         {107, "static", 0, "Description", 162, 16, 92, 9},
         {102, "edit", PCTL_ES_MULTILINE | PCTL_ES_READONLY | PCTL_WS_BORDER | PCTL_WS_VSCROLL, "", 162, 27, 92, 69},
         {109, "edit", PCTL_ES_AUTOHSCROLL | PCTL_WS_BORDER, "", 162, 27, 92, 12, true},
         {110, "button", 0, "Overwrite", 6, 104, 56, 14, true},
         {111, "button", 0, "Rename", 68, 104, 56, 14, true},
         {1, "button", RES_STYLE_DEFPUSHBUTTON, "Load", 130, 104, 56, 14},
         {112, "button", 0, "Skip", 130, 104, 56, 14, true},
         {2, "button", 0, "Cancel", 198, 104, 56, 14},
     }},
    // The colour dialogs: the palette grid 3 (its cells are set up from its
    // size), the preview 4, OK and Cancel; the small layouts serve 16-colour
    // screens. 137 and 138 keep the Define Styles caption in hidden 100.
    {135, "Color", 0, 0, 182, 133, {RES_COLOUR_LARGE_ITEMS}, RES_RESPONSE_STYLE, "KVDialog"},
    {136, "Color", 0, 0, 132, 79, {RES_COLOUR_SMALL_ITEMS}, RES_RESPONSE_STYLE, "KVDialog"},
    {137, "Chroma Key Color", 0, 0, 182, 133, {RES_COLOUR_LARGE_ITEMS, RES_COLOUR_STYLES_CAPTION}, RES_RESPONSE_STYLE,
     "KVDialog"},
    {138, "Chroma Key Color", 0, 0, 132, 79, {RES_COLOUR_SMALL_ITEMS, RES_COLOUR_STYLES_CAPTION}, RES_RESPONSE_STYLE,
     "KVDialog"},
    {194, "Color", 0, 0, 182, 133, {RES_COLOUR_LARGE_ITEMS}, PWIN_STYLE_POPUP | PWIN_STYLE_CAPTION | PWIN_STYLE_SYSMENU,
     "KVModalDialog"},
    {193, "Color", 0, 0, 132, 79, {RES_COLOUR_SMALL_ITEMS}, PWIN_STYLE_POPUP | PWIN_STYLE_CAPTION | PWIN_STYLE_SYSMENU,
     "KVModalDialog"},
    // The text-entry field's colours: the grid, the text-colour part (frame
    // 5, label 6, swatch 102) and the background part (frame 4, label 7,
    // swatch 101 with its back and front squares).
    {139, "Color", 0, 0, 200, 133,
     {
         {3, "o_cusbit", RES_CUSBIT_TRACK, "", 6, 6, 112, 121},
         {5, "button", PCTL_BS_GROUPBOX, "", 124, 2, 70, 40},
         {6, "static", 0, "Text", 128, 10, 20, 9},
         {102, "o_cusbit", 0, "", 152, 8, 36, 30},
         {4, "button", PCTL_BS_GROUPBOX, "", 124, 44, 70, 44},
         {7, "static", 0, "Back", 128, 52, 20, 9},
         {101, "o_cusbit", 0, "", 152, 50, 36, 34},
         {1, "button", RES_STYLE_DEFPUSHBUTTON, "OK", 134, 95, 50, 14},
         {2, "button", 0, "Cancel", 134, 113, 50, 14},
     },
     RES_RESPONSE_STYLE, "KVDialog"},
    {140, "Color", 0, 0, 150, 79,
     {
         {3, "o_cusbit", RES_CUSBIT_TRACK, "", 6, 6, 65, 67},
         {5, "button", PCTL_BS_GROUPBOX, "", 76, 2, 68, 22},
         {6, "static", 0, "Text", 79, 9, 20, 9},
         {102, "o_cusbit", 0, "", 110, 6, 30, 16},
         {4, "button", PCTL_BS_GROUPBOX, "", 76, 24, 68, 22},
         {7, "static", 0, "Back", 79, 31, 20, 9},
         {101, "o_cusbit", 0, "", 110, 28, 30, 16},
         {1, "button", RES_STYLE_DEFPUSHBUTTON, "OK", 76, 48, 32, 14},
         {2, "button", 0, "Cancel", 112, 48, 32, 14},
     },
     RES_RESPONSE_STYLE, "KVDialog"},
    // Modes: the picture of the four modes (7) beside their radio buttons;
    // the handler lays them out from the dialog base units.
    {146, "Modes", 0, 0, 90, 100,
     {
         {7, "o_cusbit", 0, "", 5, 5, 28, 80},
         {3, "button", PCTL_BS_RADIOBUTTON | PCTL_WS_GROUP, "Opaque", 40, 8, 46, 10},
         {4, "button", PCTL_BS_RADIOBUTTON, "Transparent", 40, 28, 46, 10},
         {5, "button", PCTL_BS_RADIOBUTTON, "Inverse", 40, 48, 46, 10},
         {6, "button", PCTL_BS_RADIOBUTTON, "Erase", 40, 68, 46, 10},
         {1, "button", RES_STYLE_DEFPUSHBUTTON | PCTL_WS_GROUP, "OK", 5, 86, 36, 14},
         {2, "button", 0, "Cancel", 46, 86, 36, 14},
     },
     RES_RESPONSE_STYLE, "KVDialog"},
    // Font Size and Font: the size (3) or the faces (5) with a sample (4).
    {155, "Font Size", 0, 0, 200, 84,
     {
         {-1, "static", 0, "Font Size:", 6, 8, 40, 9},
         {3, "edit", PCTL_ES_AUTOHSCROLL | PCTL_WS_BORDER | PCTL_WS_TABSTOP, "", 48, 6, 40, 12},
         {4, "edit", PCTL_ES_MULTILINE | PCTL_ES_READONLY | PCTL_WS_BORDER, "", 6, 24, 188, 36},
         {1, "button", RES_STYLE_DEFPUSHBUTTON | PCTL_WS_TABSTOP, "OK", 88, 66, 50, 14},
         {2, "button", PCTL_WS_TABSTOP, "Cancel", 144, 66, 50, 14},
     },
     RES_RESPONSE_STYLE, "KVDialog"},
    {156, "Font", 0, 0, 200, 84,
     {
         {-1, "static", 0, "Font", 6, 8, 24, 9},
         {5, "combobox", PCTL_CBS_DROPDOWNLIST | PCTL_WS_VSCROLL | PCTL_WS_TABSTOP, "", 32, 6, 162, 90},
         {4, "edit", PCTL_ES_MULTILINE | PCTL_ES_READONLY | PCTL_WS_BORDER, "", 6, 24, 188, 36},
         {1, "button", RES_STYLE_DEFPUSHBUTTON | PCTL_WS_TABSTOP, "OK", 88, 66, 50, 14},
         {2, "button", PCTL_WS_TABSTOP, "Cancel", 144, 66, 50, 14},
     },
     RES_RESPONSE_STYLE, "KVDialog"},
    // Number Format: the example (3), the decimals (4 to 9), leading zeros
    // (10, 11) and the thousands separator (12 to 15).
    {147, "Number Format", 0, 0, 250, 150,
     {
         {3, "static", 0, "", 8, 6, 234, 10},
         {4, "button", PCTL_BS_AUTOCHECKBOX | PCTL_WS_TABSTOP, "Show Numbers After Decimal", 8, 22, 120, 10},
         {5, "button", PCTL_BS_AUTORADIOBUTTON | PCTL_WS_GROUP | PCTL_WS_TABSTOP, "Local Standard", 16, 34, 70, 10},
         {6, "button", PCTL_BS_AUTORADIOBUTTON, ".", 90, 34, 20, 10},
         {7, "button", PCTL_BS_AUTORADIOBUTTON, ",", 114, 34, 20, 10},
         {-1, "static", 0, "Include", 16, 50, 28, 9},
         {8, "edit", PCTL_ES_AUTOHSCROLL | PCTL_WS_BORDER | PCTL_WS_TABSTOP | PCTL_WS_GROUP, "", 46, 48, 20, 12},
         {-1, "static", 0, "Digits to Right of Decimal", 70, 50, 110, 9},
         {9, "button", PCTL_BS_AUTOCHECKBOX | PCTL_WS_TABSTOP, "Include Trailing Zeros", 16, 64, 110, 10},
         {10, "button", PCTL_BS_AUTOCHECKBOX | PCTL_WS_TABSTOP, "Leading Zeros to", 8, 82, 72, 10},
         {11, "edit", PCTL_ES_AUTOHSCROLL | PCTL_WS_BORDER | PCTL_WS_TABSTOP, "", 82, 80, 20, 12},
         {-1, "static", 0, "Places", 106, 82, 40, 9},
         {12, "button", PCTL_BS_AUTOCHECKBOX | PCTL_WS_TABSTOP, "Show Thousands/Millions Separator", 8, 100, 150, 10},
         {13, "button", PCTL_BS_AUTORADIOBUTTON | PCTL_WS_GROUP | PCTL_WS_TABSTOP, "Local Standard", 16, 112, 70, 10},
         {14, "button", PCTL_BS_AUTORADIOBUTTON, ".", 90, 112, 20, 10},
         {15, "button", PCTL_BS_AUTORADIOBUTTON, ",", 114, 112, 20, 10},
         {1, "button", RES_STYLE_DEFPUSHBUTTON | PCTL_WS_GROUP | PCTL_WS_TABSTOP, "OK", 136, 130, 50, 14},
         {2, "button", PCTL_WS_TABSTOP, "Cancel", 192, 130, 50, 14},
     },
     RES_RESPONSE_STYLE, "KVDialog"},
    // Bitmap Information: prompts 3 to 8 (right aligned), values 9 to 14, OK.
    {189, "Bitmap Information", 0, 0, 200, 104,
     {
         {3, "static", PCTL_SS_RIGHT, "", 6, 6, 60, 9},
         {4, "static", PCTL_SS_RIGHT, "", 6, 18, 60, 9},
         {5, "static", PCTL_SS_RIGHT, "", 6, 30, 60, 9},
         {6, "static", PCTL_SS_RIGHT, "", 6, 42, 60, 9},
         {7, "static", PCTL_SS_RIGHT, "", 6, 54, 60, 9},
         {8, "static", PCTL_SS_RIGHT, "", 6, 66, 60, 9},
         {9, "static", 0, "", 70, 6, 124, 9},
         {10, "static", 0, "", 70, 18, 124, 9},
         {11, "static", 0, "", 70, 30, 124, 9},
         {12, "static", 0, "", 70, 42, 124, 9},
         {13, "static", 0, "", 70, 54, 124, 9},
         {14, "static", 0, "", 70, 66, 124, 9},
         {1, "button", RES_STYLE_DEFPUSHBUTTON | PCTL_WS_TABSTOP, "OK", 144, 84, 50, 14},
     }},
    // The about box and the start-up splash: a frame without a caption of
    // the class that draws them (about.cpp sizes it from its layout).
    {1100, "", 0, 0, 200, 120, {}, PWIN_STYLE_POPUP | PWIN_STYLE_DLGFRAME, "KVAbout"},
};

const size_t g_res_dialog_count = sizeof g_res_dialogs / sizeof g_res_dialogs[0];
