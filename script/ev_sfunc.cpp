// The system-function table and the calling convention; see ev_sfunc.h.
//
// Handlers of the families that are not built yet are placeholders that
// answer the empty value of their result type (the empty string, the
// integer 0, the real 0, the integer 0 for a number, the cleared value for
// any), which is also what a family answers for arguments it cannot use.
// The families of the language put their handlers into their entries' last
// field here; the families above the language register theirs
// (ev_sfunc_register_family), and their entries say "(registered)".
#include "script/ev_sfunc.h"

#include <cstring>

#include "core/str.h"
#include "platform/pcp1252.h"
#include "platform/pinvariant.h"
#include "platform/pres.h"
#include "script/evstub.h"
#include "script/hashtbl.h"
#include "script/sfeval.h"
#include "script/sffile.h"
#include "script/sfgraf.h"
#include "script/sficon.h"
#include "script/sfline.h"
#include "script/sfmath.h"
#include "script/sfpage.h"
#include "script/sfstr.h"
#include "script/sftime.h"

namespace {

// Category names of the table rows.
constexpr uint8_t kMath = SFUNC_CATEGORY_MATH;
constexpr uint8_t kCharacter = SFUNC_CATEGORY_CHARACTER;
constexpr uint8_t kGeneral = SFUNC_CATEGORY_GENERAL;
constexpr uint8_t kEvSfuncTime = SFUNC_CATEGORY_TIME;
constexpr uint8_t kJump = SFUNC_CATEGORY_JUMP;
constexpr uint8_t kVideo = SFUNC_CATEGORY_VIDEO;
constexpr uint8_t kGraphics = SFUNC_CATEGORY_GRAPHICS;
constexpr uint8_t kFile = SFUNC_CATEGORY_FILE;
constexpr uint8_t kEvSfuncFramework = SFUNC_CATEGORY_FRAMEWORK;
constexpr uint8_t kIcons = SFUNC_CATEGORY_ICONS;
constexpr uint8_t kOle = SFUNC_CATEGORY_OLE;
constexpr uint8_t kPlatform = SFUNC_CATEGORY_PLATFORM;
constexpr uint8_t kNetwork = SFUNC_CATEGORY_NETWORK;
constexpr uint8_t kUnavailable = SFUNC_CATEGORY_UNAVAILABLE;
constexpr uint8_t kHidden = SFUNC_CATEGORY_HIDDEN;

MemHandle pending_text(int32_t, ScriptValue*) { return 0; }
int32_t pending_integer(int32_t, ScriptValue*) { return 0; }
double pending_real(int32_t, ScriptValue*) { return 0.0; }
ScriptValue* pending_number(ScriptValue* result, int32_t, ScriptValue*) {
  eval_make_integer(0, result);
  return result;
}
ScriptValue* pending_any(ScriptValue* result, int32_t, ScriptValue*) {
  eval_clear_value(result);
  return result;
}

// Row makers: each sets the result type that matches its handler's form,
// so an entry's handler is always called in the form it was written for.
constexpr SysFuncRecord text(uint8_t category, uint8_t usage, const char* signature,
                             SysFuncTextHandler handler = pending_text) {
  return {{.text = handler}, category, EVAL_TYPE_STRING, usage, signature};
}
constexpr SysFuncRecord integer(uint8_t category, uint8_t usage, const char* signature,
                                SysFuncIntegerHandler handler = pending_integer) {
  return {{.integer = handler}, category, EVAL_TYPE_INTEGER, usage, signature};
}
constexpr SysFuncRecord real(uint8_t category, uint8_t usage, const char* signature,
                             SysFuncRealHandler handler = pending_real) {
  return {{.real = handler}, category, EVAL_TYPE_REAL, usage, signature};
}
constexpr SysFuncRecord number(uint8_t category, uint8_t usage, const char* signature,
                               SysFuncValueHandler handler = pending_number) {
  return {{.value = handler}, category, EVAL_TARGET_NUMBER, usage, signature};
}
constexpr SysFuncRecord any(uint8_t category, uint8_t usage, const char* signature,
                            SysFuncValueHandler handler = pending_any) {
  return {{.value = handler}, category, EVAL_TARGET_ANY, usage, signature};
}

// Entry i is FunctionId 31000 + i; the comment gives its name and the
// family of handlers that it belongs to.
SysFuncRecord g_table[SFUNC_COUNT] = {
    number(kMath, 2, "N", sfmath_abs),  // 0 ABS: math
    integer(kMath, 2, "N", sfmath_int),  // 1 INT: math
    real(kMath, 2, "R", sfmath_atan),  // 2 ATAN: math
    real(kMath, 2, "R", sfmath_cos),  // 3 COS: math
    real(kMath, 2, "R", sfmath_sin),  // 4 SIN: math
    real(kMath, 2, "R", sfmath_tan),  // 5 TAN: math
    real(kMath, 2, "R", sfmath_exp),  // 6 EXP: math
    real(kMath, 2, "R", sfmath_ln),  // 7 LN: math
    real(kMath, 2, "R", sfmath_exp10),  // 8 EXP10: math
    real(kMath, 2, "R", sfmath_log10),  // 9 LOG10: math
    integer(kMath, 2, "N", sfmath_sign),  // 10 Sign: math
    real(kMath, 2, "R", sfmath_sqrt),  // 11 SQRT: math
    text(kCharacter, 2, "SLL", sfstr_sub_str),  // 12 SubStr: string
    real(kMath, 2, "Rl", sfmath_round),  // 13 Round: math
    number(kMath, 2, "NN", sfmath_mod),  // 14 MOD: math
    integer(kHidden, 2, "a.", evstub_unsupported),  // 15 NBF__: unsupported
    integer(kGeneral, 2, "L"),  // 16 SetCursor: cursor
    integer(kGeneral, 2, ""),  // 17 WaitMouseUp: general
    integer(kHidden, 1, "Sss"),  // 18 JumpOutReturn: jump and quit
    text(kCharacter, 2, "S", sfstr_upper_case),  // 19 UpperCase: string
    text(kCharacter, 2, "S", sfstr_lower_case),  // 20 LowerCase: string
    integer(kCharacter, 2, "S", sfstr_char_count),  // 21 CharCount: string
    text(kCharacter, 2, "SS", sfstr_strip),  // 22 Strip: string
    text(kCharacter, 2, "SS", sfstr_reduce),  // 23 Reduce: string
    text(kCharacter, 2, "SL", sfstr_repeat_string),  // 24 RepeatString: string
    integer(kCharacter, 2, "SS", sfstr_find),  // 25 Find: string
    integer(kCharacter, 2, "SS", sfstr_rfind),  // 26 RFind: string
    text(kCharacter, 2, "SSS", sfstr_replace),  // 27 Replace: string
    text(kCharacter, 2, "SSS", sfstr_replace_word),  // 28 ReplaceWord: string
    integer(kCharacter, 2, "S", sfstr_word_count),  // 29 WordCount: string
    text(kCharacter, 2, "LS", sfstr_get_word),  // 30 GetWord: string
    integer(kCharacter, 2, "S", sfstr_num_count),  // 31 NumCount: string
    number(kCharacter, 2, "LS", sfstr_get_number),  // 32 GetNumber: string
    text(kEvSfuncTime, 2, "L", sftime_date),  // 33 Date: time
    text(kEvSfuncTime, 2, "L", sftime_full_date),  // 34 FullDate: time
    integer(kEvSfuncTime, 2, "L", sftime_day),  // 35 Day: time
    integer(kEvSfuncTime, 2, "L", sftime_month),  // 36 Month: time
    integer(kEvSfuncTime, 2, "L", sftime_year),  // 37 Year: time
    text(kEvSfuncTime, 2, "L", sftime_day_name),  // 38 DayName: time
    text(kEvSfuncTime, 2, "L", sftime_month_name),  // 39 MonthName: time
    integer(kEvSfuncTime, 2, "LLL", sftime_date_to_num),  // 40 DateToNum: time
    integer(kGeneral, 2, "LL"),  // 41 ZoomRect: drawing (the engine registers it)
    number(kMath, 2, "RRR", sfmath_random),  // 42 Random: math
    integer(kGeneral, 1, "l"),  // 43 Quit: jump and quit
    integer(kGeneral, 2, "", evstub_unsupported),  // 44 Test: unsupported
    integer(kHidden, 2, "", evstub_unsupported),  // 45 (none): unsupported
    integer(kHidden, 2, "", evstub_unsupported),  // 46 (none): unsupported
    integer(kHidden, 2, "", evstub_unsupported),  // 47 (none): unsupported
    integer(kHidden, 2, "", evstub_unsupported),  // 48 (none): unsupported
    integer(kHidden, 2, "", evstub_unsupported),  // 49 (none): unsupported
    text(kIcons, 2, "L", sficon_icon_title),  // 50 IconTitle: icon
    integer(kGeneral, 2, ""),  // 51 Beep: general
    integer(kHidden, 1, "Sss"),  // 52 JumpFile: jump and quit
    integer(kGraphics, 1, "LLLLL"),  // 53 Line: drawing (the engine registers it)
    any(kCharacter, 2, "Sss", sfeval_eval),  // 54 Eval: evaluation
    integer(kGeneral, 2, "S"),  // 55 PressKey: general
    integer(kGeneral, 1, ""),  // 56 Restart: general
    integer(kGeneral, 1, "l"),  // 57 QuitRestart: jump and quit
    any(kMath, 2, "L"),  // 58 ArrayGet: array
    any(kMath, 2, "LA"),  // 59 ArraySet: array
    integer(kFile, 1, "SS", sffile_write_ext_file),  // 60 WriteExtFile: file
    text(kFile, 1, "S", sffile_read_ext_file),  // 61 ReadExtFile: file
    text(kCharacter, 2, "S", sfstr_char),  // 62 Char: string
    integer(kVideo, 2, "L"),  // 63 VideoDisplay: video
    integer(kVideo, 2, "LL"),  // 64 VideoSound: video
    integer(kVideo, 2, "L"),  // 65 VideoSpeed: video
    integer(kGraphics, 1, "LLLLL"),  // 66 Box: drawing (the engine registers it)
    integer(kGraphics, 1, "LLLLL"),  // 67 Circle: drawing (the engine registers it)
    any(kCharacter, 2, "Sss", sfeval_eval_assign),  // 68 EvalAssign: evaluation
    integer(kGeneral, 1, "vvvvvvvvvv"),  // 69 Initialize: general
    integer(kGeneral, 2, "L"),  // 70 ShowCursor: cursor
    text(kPlatform, 2, ""),  // 71 Application: general
    text(kCharacter, 2, "Sl", sfstr_capitalize),  // 72 Capitalize: string
    text(kCharacter, 2, "SLls", sfline_get_line),  // 73 GetLine: string
    integer(kIcons, 2, "Ll"),  // 74 Preload: preload
    integer(kGraphics, 2, "LL"),  // 75 Overlapping: general
    text(kCharacter, 2, "SLls", sfline_delete_line),  // 76 DeleteLine: string
    text(kCharacter, 2, "SLSs", sfline_replace_line),  // 77 ReplaceLine: string
    text(kCharacter, 2, "SLSs", sfline_insert_line),  // 78 InsertLine: string
    integer(kGeneral, 1, ""),  // 79 PrintScreen: general
    integer(kIcons, 2, "l"),  // 80 ReplaceSelection: icon
    integer(kGraphics, 1, "Lllll"),  // 81 DrawLine: drawing (the engine registers it)
    integer(kGraphics, 1, "Lllll"),  // 82 DrawBox: drawing (the engine registers it)
    integer(kGraphics, 1, "Lllll"),  // 83 DrawCircle: drawing (the engine registers it)
    integer(kFile, 1, "SS", sffile_append_ext_file),  // 84 AppendExtFile: file
    integer(kHidden, 2, "a.", evstub_unsupported),  // 85 InfoWindRect: unsupported
    integer(kHidden, 2, "a.", evstub_unsupported),  // 86 InfoWindFull: unsupported
    integer(kVideo, 2, "SL"),  // 87 VideoText: video
    integer(kHidden, 1, "Sss"),  // 88 JumpFileReturn: jump and quit
    integer(kHidden, 1, "Sss"),  // 89 JumpOut: jump and quit
    integer(kJump, 1, "L"),  // 90 GoTo: general
    integer(kGeneral, 1, "LL"),  // 91 MoveWindow: general
    integer(kGeneral, 1, "LL"),  // 92 ResizeWindow: general
    integer(kCharacter, 2, "Ss", sfline_line_count),  // 93 LineCount: string
    real(kMath, 2, "R", sfmath_asin),  // 94 ASIN: math
    real(kMath, 2, "R", sfmath_acos),  // 95 ACOS: math
    integer(kFile, 2, "Sl", sffile_delete_file),  // 96 DeleteFile: file
    integer(kFile, 2, "S", sffile_file_type),  // 97 FileType: file
    integer(kGeneral, 2, "l"),  // 98 SaveRecords: general
    text(kFile, 2, "Ss", sffile_catalog),  // 99 Catalog: file
    integer(kFile, 2, "S", sffile_create_folder),  // 100 CreateFolder: file
    integer(kGeneral, 2, ""),  // 101 TextCopy: text clipboard (the engine registers it)
    integer(kGeneral, 2, ""),  // 102 TextCut: text clipboard (the engine registers it)
    integer(kGeneral, 2, ""),  // 103 TextPaste: text clipboard (the engine registers it)
    text(kHidden, 2, "R", sfgraf_post_pict),  // 104 PostPict: drawing
    integer(kJump, 2, "l"),  // 105 TimeOutGoTo: time
    integer(kJump, 2, "s"),  // 106 ResumeFile: jump and quit
    text(kJump, 2, "s"),  // 107 ResumeFileName: jump and quit
    integer(kGeneral, 1, "L"),  // 108 ShowMenuBar: general (the engine registers it)
    integer(kHidden, 2, "a.", evstub_unsupported),  // 109 KillTrigger: unsupported
    integer(kIcons, 1, "L"),  // 110 DisplayIcon: icon (the engine registers it)
    integer(kGeneral, 1, "L"),  // 111 ShowTitleBar: general
    integer(kGeneral, 2, ""),  // 112 FlushKeys: general
    integer(kIcons, 1, ""),  // 113 EraseAll: icon (the engine registers it)
    integer(kHidden, 2, "a.", evstub_unsupported),  // 114 SetVideoDevice: unsupported
    text(kIcons, 2, "ll"),  // 115 IconLogTitle: icon (the engine registers it)
    integer(kIcons, 1, "L"),  // 116 EraseIcon: icon (the engine registers it)
    integer(kHidden, 1, "Sss"),  // 117 JumpPrintReturn: jump and quit
    text(kCharacter, 2, "SLLS", sfstr_replace_string),  // 118 ReplaceString: string
    integer(kIcons, 2, "Ll"),  // 119 LayerDisplay: icon (the engine registers it)
    integer(kGeneral, 2, "l"),  // 120 SyncPoint: time
    integer(kGeneral, 2, "R"),  // 121 SyncWait: time
    integer(kPlatform, 2, "SSS"),  // 122 SetProperty: general
    text(kPlatform, 2, "SS"),  // 123 GetProperty: general
    integer(kPlatform, 2, "S"),  // 124 CloseWindow: general
    integer(kUnavailable, 2, "a.", evstub_unsupported),  // 125 SetMoov: unsupported
    any(kHidden, 2, "La."),  // 126 BackDoor: back door
    integer(kIcons, 1, "L"),  // 127 DisplayIconNoErase: icon (the engine registers it)
    integer(kUnavailable, 2, "a.", evstub_unsupported),  // 128 RefreshScreen: unsupported
    integer(kFile, 2, "SS", sffile_rename_file),  // 129 RenameFile: file
    text(kHidden, 2, "N"),  // 130 DisableCmdSpace: general
    integer(kUnavailable, 2, "a.", evstub_unsupported),  // 131 CheckVolume: unsupported
    integer(kUnavailable, 2, "a.", evstub_unsupported),  // 132 OpenDigitalMovie: unsupported
    integer(kIcons, 2, "l"),  // 133 IconLogID: icon (the engine registers it)
    integer(kVideo, 2, ""),  // 134 VideoPause: video
    integer(kVideo, 2, "L"),  // 135 VideoPlay: video
    integer(kVideo, 2, "L"),  // 136 VideoStep: video
    integer(kVideo, 2, "L"),  // 137 VideoSeek: video
    integer(kVideo, 2, "LLL"),  // 138 VideoChromaKey: video
    text(kVideo, 2, "SL"),  // 139 VideoSend: video
    integer(kEvSfuncFramework, 2, "L"),  // 140 PageHistoryID: page and context
    text(kEvSfuncFramework, 2, "Ll"),  // 141 PageHistoryTitle: page and context
    integer(kEvSfuncFramework, 2, ""),  // 142 PurgePageHistory: page and context
    integer(kEvSfuncFramework, 2, "L"),  // 143 PageFoundID: page and context
    text(kEvSfuncFramework, 2, "Ll"),  // 144 PageFoundTitle: page and context
    text(kEvSfuncFramework, 2, "Lll"),  // 145 GetTextContaining: page and context
    integer(kEvSfuncFramework, 2, "Sllllll"),  // 146 FindText: page and context
    text(kEvSfuncFramework, 2, "L", sfpage_keywords),  // 147 Keywords: page and context
    integer(kIcons, 2, "L", sficon_icon_next),  // 148 IconNext: icon
    integer(kIcons, 2, "L", sficon_icon_prev),  // 149 IconPrev: icon
    integer(kIcons, 2, "Ll", sficon_icon_num_children),  // 150 IconNumChildren: icon
    integer(kIcons, 2, "Ll", sficon_icon_first_child),  // 151 IconFirstChild: icon
    integer(kIcons, 2, "Ll", sficon_icon_last_child),  // 152 IconLastChild: icon
    integer(kIcons, 2, "L", sficon_icon_parent),  // 153 IconParent: icon
    integer(kIcons, 2, "LLl", sficon_child_id_to_num),  // 154 ChildIDToNum: icon
    integer(kIcons, 2, "LLl", sficon_child_num_to_id),  // 155 ChildNumToID: icon
    text(kIcons, 2, "L", sficon_icon_type_name),  // 156 IconTypeName: icon
    integer(kEvSfuncFramework, 2, "Ll", sfpage_page_containing),  // 157 PageContaining: page and context
    text(kIcons, 2, "L", sfpage_icon_title_short),  // 158 IconTitleShort: page and context
    integer(kOle, 1, "Ls"),  // 159 OLEDoVerb: OLE
    integer(kOle, 1, "Ll"),  // 160 OLEIconize: OLE
    integer(kOle, 1, "Ll"),  // 161 OLESetAutoUpdate: OLE
    integer(kOle, 1, "L"),  // 162 OLEUpdateNow: OLE
    integer(kOle, 1, "Ll"),  // 163 OLESetTrigger: OLE
    integer(kOle, 2, "L"),  // 164 OLEGetTrigger: OLE
    integer(kOle, 1, "Ls"),  // 165 OLESetTriggerVerb: OLE
    text(kOle, 2, "L"),  // 166 OLEGetTriggerVerb: OLE
    text(kOle, 2, "L"),  // 167 OLEGetObjectVerbs: OLE
    integer(kGeneral, 1, "L"),  // 168 MediaPlay: general
    integer(kGeneral, 1, "LL"),  // 169 MediaPause: general
    integer(kGeneral, 1, "LL"),  // 170 MediaSeek: general
    integer(kCharacter, 2, "S", sfstr_code),  // 171 Code: string
    integer(kIcons, 2, "L", sficon_icon_type),  // 172 IconType: icon
    integer(kGraphics, 2, "L", sfgraf_set_mode),  // 173 SetMode: drawing
    integer(kGraphics, 2, "Ll", sfgraf_set_fill),  // 174 SetFill: drawing
    integer(kGraphics, 2, "Ll", sfgraf_set_frame),  // 175 SetFrame: drawing
    integer(kGraphics, 2, "L", sfgraf_set_line),  // 176 SetLine: drawing
    integer(kGraphics, 2, "LLL", sfgraf_rgb),  // 177 RGB: drawing
    integer(kGeneral, 2, "S"),  // 178 Trace: general
    integer(kIcons, 2, "L"),  // 179 GetMovieInstance: general (the media register it)
    integer(kIcons, 2, "L"),  // 180 Unload: preload
    integer(kGeneral, 1, "L"),  // 181 ShowTaskBar: general (the engine registers it)
    integer(kNetwork, 2, "Ss"),  // 182 GoToNetPage: general
    text(kNetwork, 1, "S"),  // 183 NetDownload: general
    any(kHidden, 2, "a."),  // 184 BlazeFuncOne: general
    any(kHidden, 2, "a."),  // 185 BlazeFuncTwo: general
    any(kHidden, 2, "a."),  // 186 BlazeFuncThree: general
    any(kHidden, 2, "a."),  // 187 BlazeFuncFour: general
    any(kHidden, 2, "a."),  // 188 BlazeFuncFive: general
    any(kHidden, 1, "a."),  // 189 BlazeFuncSix: general
    any(kHidden, 1, "a."),  // 190 BlazeFuncSeven: general
    any(kHidden, 1, "a."),  // 191 BlazeFuncEight: general
    any(kHidden, 1, "a."),  // 192 BlazeFuncNine: general
    any(kHidden, 1, "a."),  // 193 BlazeFuncTen: general
    integer(kHidden, 2, ""),  // 194 OldStyleScrollBars: general
    integer(kHidden, 2, "Ll"),  // 195 NetPreload: preload
};
static_assert(sizeof g_table / sizeof g_table[0] == SFUNC_COUNT, "one entry per system function");

// Functions whose results change without any variable changing.
constexpr FunctionId kTriggerFunctions[] = {
    31115,  // IconLogTitle
    31133,  // IconLogID
    31140,  // PageHistoryID
    31141,  // PageHistoryTitle
    31143,  // PageFoundID
    31144,  // PageFoundTitle
    31164,  // OLEGetTrigger
    31166,  // OLEGetTriggerVerb
    31167,  // OLEGetObjectVerbs
};

HashTable g_ev_sfunc_hash{};
NodeId g_ev_sfunc_calling_icon = 0;

SysFuncRecord* ev_sfunc_entry(FunctionId id) {
  if (id < SFUNC_FIRST || id > SFUNC_LAST) return nullptr;
  return &g_table[id - SFUNC_FIRST];
}

const char* ev_sfunc_name_of(FunctionId id) {
  const char* name =
      ev_sfunc_entry(id) ? pres_find_string(static_cast<uint16_t>(SFUNC_NAME_STRINGS + id - SFUNC_FIRST)) : nullptr;
  return name ? name : "";
}

// The name cut to 40 characters and lower-cased, as the hash keeps names.
void make_key(const char* name, char key[SFUNC_NAME_SIZE]) {
  str_copy(key, name, SFUNC_NAME_SIZE);
  for (char* p = key; *p; ++p) *p = static_cast<char>(pcp1252_lower(static_cast<unsigned char>(*p)));
}

bool ev_sfunc_same_name(uint16_t id, const char* key, void*) {
  const char* name = ev_sfunc_name_of(static_cast<FunctionId>(id));
  return *name && pcp1252_compare_nocase(name, key) == 0;
}

// The name hash, built on first use and again after memory took it; false
// when it cannot be built.
bool ev_sfunc_ensure_hash() {
  if (!hashtbl_is_discarded(&g_ev_sfunc_hash)) return true;
  hashtbl_free(&g_ev_sfunc_hash);
  if (!hashtbl_create(&g_ev_sfunc_hash, SFUNC_COUNT)) return false;
  for (int32_t i = 0; i < SFUNC_COUNT; ++i) {
    FunctionId id = static_cast<FunctionId>(SFUNC_FIRST + i);
    const char* name = ev_sfunc_name_of(id);
    if (!*name) continue;
    char key[SFUNC_NAME_SIZE];
    make_key(name, key);
    hashtbl_insert(&g_ev_sfunc_hash, key, static_cast<uint16_t>(id));
  }
  hashtbl_set_discardable(&g_ev_sfunc_hash, true);
  return true;
}

bool is_upper(char c) { return c >= 'A' && c <= 'Z'; }
char ev_sfunc_upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

int32_t ev_sfunc_kind_of_letter(char letter) {
  switch (ev_sfunc_upper(letter)) {
    case 'S': return SFUNC_KIND_STRING;
    case 'L': return SFUNC_KIND_INTEGER;
    case 'R': return SFUNC_KIND_REAL;
    case 'N': return SFUNC_KIND_NUMBER;
    case 'V': return SFUNC_KIND_VARIABLE;
    case 'A': return SFUNC_KIND_ANY;
    default: return -1;
  }
}

// Converts the arguments in place: the letter under the pointer gives each
// one's conversion, the pointer stays on a letter followed by a full stop
// or ending the signature, and any other character stops the conversions.
void convert_arguments(const char* signature, int32_t count, ScriptValue* first) {
  const char* p = signature;
  for (int32_t i = 0; i < count; ++i) {
    int16_t target;
    switch (ev_sfunc_upper(*p)) {
      case 'L': target = EVAL_TYPE_INTEGER; break;
      case 'N': target = EVAL_TARGET_NUMBER; break;
      case 'R': target = EVAL_TYPE_REAL; break;
      case 'S': target = EVAL_TYPE_STRING; break;
      case 'A':
      case 'V': target = -1; break;
      default: return;
    }
    if (target >= 0) eval_coerce(&first[i], target);
    if (p[1] != '.' && p[1] != 0) ++p;
  }
}

}  // namespace

bool ev_sfunc_build_table() { return true; }

const SysFuncRecord* ev_sfunc_get_record(FunctionId id) { return ev_sfunc_entry(id); }

FunctionId ev_sfunc_lookup_name(const char* name) {
  if (!name || !*name) return 0;
  char key[SFUNC_NAME_SIZE];
  make_key(name, key);
  if (ev_sfunc_ensure_hash()) return static_cast<FunctionId>(hashtbl_lookup(&g_ev_sfunc_hash, key, ev_sfunc_same_name, nullptr));
  for (int32_t i = 0; i < SFUNC_COUNT; ++i) {
    FunctionId id = static_cast<FunctionId>(SFUNC_FIRST + i);
    if (ev_sfunc_same_name(static_cast<uint16_t>(id), key, nullptr)) return id;
  }
  return 0;
}

FunctionId sfunc_find_by_name(const char* name) { return ev_sfunc_lookup_name(name); }

ErrorCode ev_sfunc_find(const char* name, FunctionId* out) {
  *out = 0;
  if (name && std::strlen(name) > static_cast<size_t>(SFUNC_NAME_SIZE - 1)) return 27;
  FunctionId id = ev_sfunc_lookup_name(name);
  if (!id || ev_sfunc_entry(id)->category == SFUNC_CATEGORY_UNAVAILABLE) return 21;
  *out = id;
  return 0;
}

ErrorCode ev_sfunc_get_name(char* text, int32_t size, FunctionId id) {
  str_copy(text, ev_sfunc_name_of(id), size);
  return ev_sfunc_entry(id) ? 0 : 21;
}

int32_t ev_sfunc_required_count(FunctionId id) {
  const SysFuncRecord* e = ev_sfunc_entry(id);
  if (!e) return 0;
  int32_t n = 0;
  while (is_upper(e->signature[n])) ++n;
  return n;
}

int32_t ev_sfunc_argument_kind(FunctionId id, int32_t index) {
  const SysFuncRecord* e = ev_sfunc_entry(id);
  if (!e || index < 0) return -1;
  const char* last = nullptr;  // the last letter met
  int32_t letter = 0;
  for (const char* p = e->signature; *p; ++p) {
    if (*p == '.') continue;
    if (letter++ == index) return ev_sfunc_kind_of_letter(*p);
    last = p;
  }
  if (last && last[1] == '.') return ev_sfunc_kind_of_letter(*last);
  return -1;
}

int32_t ev_sfunc_usage(FunctionId id) {
  const SysFuncRecord* e = ev_sfunc_entry(id);
  return e ? e->usage : 0;
}

void ev_sfunc_call(NodeId icon, FunctionId id, int32_t count, ScriptValue* first, ScriptValue* out) {
  eval_clear_value(out);
  const SysFuncRecord* e = ev_sfunc_entry(id);
  if (!e) return;
  if (count < 0 || !first) count = 0;
  // A nested call (a handler evaluating an expression) gives the outer
  // call its icon back when it returns.
  NodeId outer = g_ev_sfunc_calling_icon;
  g_ev_sfunc_calling_icon = icon;
  convert_arguments(e->signature, count, first);
  switch (e->result_type) {
    case EVAL_TYPE_STRING: eval_adopt_text_block(out, e->handler.text(count, first)); break;
    case EVAL_TYPE_INTEGER: eval_make_integer(e->handler.integer(count, first), out); break;
    case EVAL_TYPE_REAL: eval_make_real(e->handler.real(count, first), out); break;
    case EVAL_TARGET_NUMBER:
    case EVAL_TARGET_ANY: {
      ScriptValue buffer;
      eval_clear_value(&buffer);
      const ScriptValue* result = e->handler.value(&buffer, count, first);
      if (result) std::memcpy(out, result, sizeof *out);
      break;
    }
    default: break;
  }
  g_ev_sfunc_calling_icon = outer;
}

int32_t ev_sfunc_call_checked(NodeId icon, FunctionId id, int32_t count, ScriptValue* first, ScriptValue* out) {
  if (id >= SFUNC_FIRST && id <= SFUNC_LAST) ev_sfunc_call(icon, id, count, first, out);
  return 0;
}

NodeId ev_sfunc_get_calling_icon() { return g_ev_sfunc_calling_icon; }

bool ev_sfunc_is_trigger_function(FunctionId id) {
  for (FunctionId f : kTriggerFunctions) {
    if (f == id) return true;
  }
  return false;
}

ErrorCode ev_sfunc_register_family(const SysFuncRow* rows, int32_t count) {
  for (int32_t i = 0; i < count; ++i) {
    const SysFuncRow& row = rows[i];
    const SysFuncRecord* e = ev_sfunc_entry(row.id);
    if (!e) return SFUNC_REFUSED_ID;
    if (row.result_type != e->result_type) return SFUNC_REFUSED_FORM;
    if (!row.signature || std::strcmp(row.signature, e->signature) != 0) return SFUNC_REFUSED_SIGNATURE;
    // Every member of the union is a function pointer of one size: the
    // text member is null exactly when the handler is.
    if (!row.handler.text) return SFUNC_REFUSED_HANDLER;
  }
  for (int32_t i = 0; i < count; ++i) ev_sfunc_entry(rows[i].id)->handler = rows[i].handler;
  return 0;
}

void ev_sfunc_register_own_family(const SysFuncRow* rows, int32_t count) {
  const ErrorCode refused = ev_sfunc_register_family(rows, count);
  PINVARIANT(refused == 0, "a family's own rows agree with the function table");
  (void)refused;
}

bool ev_sfunc_is_placeholder(FunctionId id) {
  const SysFuncRecord* e = ev_sfunc_entry(id);
  if (!e) return false;
  switch (e->result_type) {
    case EVAL_TYPE_STRING: return e->handler.text == pending_text;
    case EVAL_TYPE_INTEGER: return e->handler.integer == pending_integer;
    case EVAL_TYPE_REAL: return e->handler.real == pending_real;
    case EVAL_TARGET_NUMBER: return e->handler.value == pending_number;
    case EVAL_TARGET_ANY: return e->handler.value == pending_any;
    default: return false;
  }
}

SysFuncHandler ev_sfunc_replace_handler(FunctionId id, SysFuncHandler handler) {
  SysFuncRecord* e = ev_sfunc_entry(id);
  if (!e) return SysFuncHandler{.text = nullptr};
  SysFuncHandler old = e->handler;
  e->handler = handler;
  return old;
}
