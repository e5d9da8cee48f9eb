// System variables: the table, name lookups, and reading and assigning
// values. See sysvar.h.
//
// Reading: an id outside the table gives the integer 0; otherwise the value
// starts empty of the variable's type, the icon is resolved by the entry's
// icon kind (none leaves the empty value), the scoring module answers first,
// then the branch data of the resolved icon (tries, path counts, times,
// the last match), then the values with fixed rules are computed here
// (EntryText is the icon text the engine keeps for the interaction) and
// every other one is read from the engine's variable store and converted to
// the type. Assigning converts the value to the type and stores it there
// (scores go to the scoring module, ForceCaps to the branch data).
#include "script/sysvar.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "core/curpiece.h"
#include "core/ini.h"
#include "core/intl.h"
#include "core/mem32.h"
#include "core/ndgroup.h"
#include "core/ndworld.h"
#include "core/nodeprop.h"
#include "core/oserr.h"
#include "core/fspglue.h"
#include "core/str.h"
#include "core/utils.h"
#include "model/node.h"
#include "platform/pclock.h"
#include "platform/pcp1252.h"
#include "platform/pres.h"
#include "platform/pscreen.h"
#include "platform/ptime.h"
#include "resources/strids.h"
#include "script/hashtbl.h"
#include "platform/pinvariant.h"
#include "script/hooks.h"
#include "script/runstate.h"
#include "script/varstore.h"

namespace {

// Type, category, flags (icon kind | settable), trigger kind, trigger
// parameter; entry i is VarId 8193 + i.
constexpr SysVarRecord kTable[SYSVAR_COUNT] = {
    {0, 1, 0x02, 13, -1},  // 8193 NumEntry
    {1, 2, 0x03, 14, 0},  // 8194 RepCount
    {1, 99, 0x00, 0, 0},  // 8195 Random
    {1, 99, 0x40, 0, 0},  // 8196 Precision
    {1, 99, 0x40, 0, 0},  // 8197 MaxRand
    {1, 99, 0x40, 0, 0},  // 8198 MinRand
    {0, 1, 0x02, 13, -1},  // 8199 NumEntry2
    {0, 1, 0x02, 13, -1},  // 8200 NumEntry3
    {0, 1, 0x42, 13, -1},  // 8201 EntryText
    {1, 1, 0x02, 13, -1},  // 8202 NumCount
    {2, 1, 0x02, 3, 500},  // 8203 TimeInInteraction
    {1, 1, 0x02, 12, 0},  // 8204 Tries
    {1, 1, 0x04, 12, 0},  // 8205 ChoiceNumber
    {1, 1, 0x02, 12, 0},  // 8206 ChoiceCount
    {1, 1, 0x02, 12, 0},  // 8207 ResponseStatus
    {0, 1, 0x02, 12, 0},  // 8208 Correct
    {1, 4, 0x00, 0, 0},  // 8209 WindowLeft
    {1, 1, 0x02, 12, 0},  // 8210 CorrectChoice
    {1, 1, 0x02, 12, 0},  // 8211 ChoicesMatched
    {1, 1, 0x02, 13, -1},  // 8212 WordCount
    {1, 1, 0x02, 13, -1},  // 8213 CharCount
    {1, 1, 0x04, 12, 0},  // 8214 TimesMatched
    {5, 1, 0x04, 2, -1},  // 8215 MatchedEver
    {1, 1, 0x44, 12, 0},  // 8216 BranchPath
    {0, 1, 0x40, 0, 0},  // 8217 JudgeString
    {0, 1, 0x40, 0, 0},  // 8218 PresetEntry
    {1, 1, 0x40, 12, 0},  // 8219 JudgedInteractions
    {1, 1, 0x40, 12, 0},  // 8220 JudgedResponses
    {1, 1, 0x40, 12, 0},  // 8221 TotalCorrect
    {1, 1, 0x40, 12, 0},  // 8222 TotalWrong
    {1, 1, 0x40, 12, 0},  // 8223 FirstTryCorrect
    {1, 1, 0x40, 12, 0},  // 8224 FirstTryWrong
    {1, 1, 0x00, 12, 0},  // 8225 PercentCorrect
    {1, 1, 0x00, 12, 0},  // 8226 PercentWrong
    {1, 2, 0x05, 14, 0},  // 8227 PathSelected
    {1, 2, 0x05, 14, 0},  // 8228 TimesSelected
    {5, 2, 0x05, 2, -1},  // 8229 SelectedEver
    {0, 4, 0x00, 0, 0},  // 8230 FileTitle
    {0, 7, 0x00, 0, 0},  // 8231 FileName
    {0, 4, 0x40, 0, 0},  // 8232 UserName
    {0, 4, 0x40, 0, 0},  // 8233 FirstName
    {1, 4, 0x00, 0, 0},  // 8234 Sessions
    {1, 4, 0x00, 0, 0},  // 8235 WindowWidth
    {1, 4, 0x00, 0, 0},  // 8236 WindowHeight
    {1, 4, 0x00, 6, 0},  // 8237 ClickX
    {1, 4, 0x00, 6, 0},  // 8238 ClickY
    {1, 4, 0x00, 7, 0},  // 8239 CursorX
    {1, 4, 0x00, 7, 0},  // 8240 CursorY
    {0, 3, 0x00, 0, 0},  // 8241 FirstDate
    {0, 3, 0x00, 0, 0},  // 8242 StartTime
    {2, 3, 0x00, 0, 0},  // 8243 ElapsedDays
    {0, 3, 0x00, 3, 60000},  // 8244 TotalTime
    {2, 3, 0x00, 3, 5000},  // 8245 TotalHours
    {0, 3, 0x00, 3, 60000},  // 8246 SessionTime
    {2, 3, 0x00, 3, 5000},  // 8247 SessionHours
    {2, 3, 0x00, 3, 500},  // 8248 SystemSeconds
    {2, 3, 0x00, 3, 500},  // 8249 ClickSeconds
    {0, 3, 0x00, 0, 0},  // 8250 Date
    {0, 3, 0x00, 3, 60000},  // 8251 Time
    {0, 3, 0x00, 0, 0},  // 8252 DayName
    {1, 3, 0x00, 0, 0},  // 8253 Day
    {0, 3, 0x00, 0, 0},  // 8254 MonthName
    {1, 3, 0x00, 0, 0},  // 8255 Month
    {1, 3, 0x00, 0, 0},  // 8256 Year
    {0, 3, 0x00, 0, 0},  // 8257 FullDate
    {0, 4, 0x00, 9, 0},  // 8258 Key
    {1, 4, 0x00, 9, 0},  // 8259 KeyNum
    {1, 9, 0x06, 3, 500},  // 8260 ExecutingIconID
    {2, 4, 0x00, 0, 0},  // 8261 Pi
    {2, 4, 0x00, 0, 0},  // 8262 e
    {1, 99, 0x00, 0, 0},  // 8263 (unnamed)
    {0, 4, 0x00, 0, 0},  // 8264 Version
    {1, 99, 0x00, 0, 0},  // 8265 (unnamed)
    {0, 3, 0x00, 3, 1000},  // 8266 FullTime
    {2, 1, 0x01, 3, 1000},  // 8267 TimeRemaining
    {2, 1, 0x02, 12, 0},  // 8268 ResponseTime
    {1, 4, 0x00, 0, 0},  // 8269 Machine
    {0, 4, 0x00, 0, 0},  // 8270 MachineName
    {1, 4, 0x00, 0, 0},  // 8271 OSNumber
    {0, 4, 0x00, 0, 0},  // 8272 OSName
    {5, 4, 0x00, 8, 65552},  // 8273 ShiftDown
    {5, 4, 0x00, 8, 65631},  // 8274 CommandDown
    {5, 4, 0x00, 8, 65554},  // 8275 AltDown
    {5, 4, 0x00, 8, 65556},  // 8276 CapsLock
    {5, 4, 0x00, 6, 0},  // 8277 MouseDown
    {1, 9, 0x01, 5, -1},  // 8278 DisplayX
    {1, 9, 0x01, 5, -1},  // 8279 DisplayY
    {2, 9, 0x01, 5, -1},  // 8280 PathPosition
    {2, 9, 0x01, 5, -1},  // 8281 PositionX
    {2, 9, 0x01, 5, -1},  // 8282 PositionY
    {5, 9, 0x01, 4, -1},  // 8283 Moving
    {5, 9, 0x01, 4, -1},  // 8284 Animating
    {5, 9, 0x01, 4, -1},  // 8285 Dragging
    {0, 1, 0x04, 12, 0},  // 8286 MatchedIconTitle
    {1, 1, 0x04, 12, 0},  // 8287 ResponseType
    {1, 4, 0x40, 0, 0},  // 8288 EvalStatus
    {0, 4, 0x40, 0, 0},  // 8289 EvalMessage
    {5, 9, 0x41, 0, 0},  // 8290 Movable
    {0, 9, 0x06, 3, 500},  // 8291 ExecutingIconTitle
    {1, 3, 0x00, 3, 60000},  // 8292 Hour
    {1, 3, 0x00, 3, 60000},  // 8293 Minute
    {1, 3, 0x00, 3, 1000},  // 8294 Sec
    {5, 4, 0x40, 0, 0},  // 8295 Resume
    {1, 5, 0x01, 3, 500},  // 8296 VideoFrame
    {1, 6, 0x40, 0, 0},  // 8297 LastX
    {1, 6, 0x40, 0, 0},  // 8298 LastY
    {5, 2, 0x03, 2, 0},  // 8299 AllSelected
    {1, 2, 0x03, 0, 0},  // 8300 PathCount
    {1, 7, 0x00, 0, 0},  // 8301 DiskBytes
    {1, 4, 0x00, 3, 1000},  // 8302 MemoryAvailable
    {1, 7, 0x00, 0, 0},  // 8303 FileSize
    {5, 9, 0x01, 16, -1},  // 8304 Within
    {0, 7, 0x00, 0, 0},  // 8305 RecordsLocation
    {1, 99, 0x00, 0, 0},  // 8306 DirectorySize
    {1, 4, 0x00, 0, 0},  // 8307 WindowTop
    {0, 7, 0x00, 0, 0},  // 8308 FileLocation
    {0, 99, 0x00, 0, 0},  // 8309 CreatorProgram
    {1, 99, 0x40, 0, 0},  // 8310 ButtonTime
    {1, 99, 0x40, 0, 0},  // 8311 MenuTime
    {5, 5, 0x01, 3, 500},  // 8312 VideoDone
    {5, 5, 0x01, 3, 500},  // 8313 VideoResponding
    {5, 4, 0x00, 8, 65553},  // 8314 ControlDown
    {5, 4, 0x00, 6, 0},  // 8315 DoubleClick
    {1, 7, 0x00, 0, 0},  // 8316 IOStatus
    {0, 7, 0x00, 0, 0},  // 8317 IOMessage
    {1, 1, 0x04, 12, 0},  // 8318 PreviousMatch
    {1, 99, 0x40, 0, 0},  // 8319 MaxBackground
    {1, 99, 0x00, 0, 0},  // 8320 TriggerCount
    {5, 4, 0x00, 1, 8321},  // 8321 SoundPlaying
    {1, 4, 0x00, 0, 0},  // 8322 ScreenDepth
    {0, 1, 0x00, 1, 8323},  // 8323 LastObjectClicked
    {0, 4, 0x00, 0, 0},  // 8324 Tab
    {0, 4, 0x00, 0, 0},  // 8325 Return
    {1, 4, 0x00, 0, 0},  // 8326 WindowHandle
    {0, 1, 0x00, 1, 8327},  // 8327 ObjectMoved
    {0, 1, 0x02, 1, 8328},  // 8328 ObjectMatched
    {2, 4, 0x40, 1, 8329},  // 8329 TimeOutLimit
    {1, 1, 0x01, 15, 0},  // 8330 ResponseTop
    {1, 1, 0x01, 15, 0},  // 8331 ResponseLeft
    {1, 1, 0x01, 15, 0},  // 8332 ResponseHeight
    {1, 1, 0x01, 15, 0},  // 8333 ResponseWidth
    {5, 1, 0x42, 0, 0},  // 8334 ForceCaps
    {0, 99, 0x00, 0, 0},  // 8335 CustomBanner
    {1, 1, 0x02, 12, 0},  // 8336 CorrectChoicesMatched
    {1, 1, 0x02, 12, 0},  // 8337 WrongChoicesMatched
    {5, 1, 0x02, 12, 0},  // 8338 AllCorrectMatched
    {0, 99, 0x00, 0, 0},  // 8339 VideoUsesPrinterPort
    {0, 99, 0x00, 0, 0},  // 8340 MotionTrails
    {0, 99, 0x00, 0, 0},  // 8341 CaseSensitive
    {0, 99, 0x00, 0, 0},  // 8342 PathsReplaced
    {0, 99, 0x00, 0, 0},  // 8343 TotalPathsSelected
    {0, 1, 0x00, 1, 8344},  // 8344 WordClicked
    {1, 1, 0x00, 1, 8345},  // 8345 LineClicked
    {1, 4, 0x40, 0, 0},  // 8346 ResumeIcon
    {1, 6, 0x01, 1, 8347},  // 8347 Layer
    {1, 9, 0x40, 0, 0},  // 8348 IconLog
    {5, 4, 0x00, 22, 0},  // 8349 MoviePlaying
    {0, 1, 0x00, 1, 8350},  // 8350 ObjectClicked
    {0, 1, 0x00, 1, 8351},  // 8351 LastWordClicked
    {1, 1, 0x00, 1, 8352},  // 8352 LastLineClicked
    {0, 7, 0x40, 1, 8353},  // 8353 SearchPath
    {5, 4, 0x00, 6, 0},  // 8354 RightMouseDown
    {5, 4, 0x00, 6, 0},  // 8355 MiddleMouseDown
    {1, 8, 0x07, 18, 0},  // 8356 PageCount
    {1, 8, 0x07, 18, 0},  // 8357 CurrentPageID
    {1, 8, 0x07, 18, 0},  // 8358 CurrentPageNum
    {1, 8, 0x01, 0, 0},  // 8359 MatchCount
    {1, 8, 0x00, 23, 0},  // 8360 Navigating
    {1, 8, 0x00, 23, 0},  // 8361 NavTo
    {1, 8, 0x00, 23, 0},  // 8362 NavFrom
    {1, 9, 0x00, 0, 0},  // 8363 RootIcon
    {0, 9, 0x00, 19, 0},  // 8364 CallStackText
    {1, 9, 0x01, 19, 0},  // 8365 CalledFrom
    {0, 8, 0x40, 0, 0},  // 8366 HotTextClicked
    {1, 4, 0x01, 21, -1},  // 8367 MediaPosition
    {5, 4, 0x01, 22, -1},  // 8368 MediaPlaying
    {1, 4, 0x01, 1, 8369},  // 8369 MediaLength
    {1, 9, 0x01, 5, -1},  // 8370 DisplayTop
    {1, 9, 0x01, 5, -1},  // 8371 DisplayLeft
    {1, 9, 0x01, 5, -1},  // 8372 DisplayWidth
    {1, 9, 0x01, 5, -1},  // 8373 DisplayHeight
    {1, 99, 0x01, 3, 500},  // 8374 (unnamed)
    {5, 2, 0x03, 14, 0},  // 8375 TimeExpired
    {0, 7, 0x00, 0, 0},  // 8376 OrigWorkingDirectory
    {1, 8, 0x01, 0, 0},  // 8377 SearchPercentComplete
    {0, 8, 0x40, 0, 0},  // 8378 LastSearchString
    {5, 1, 0x41, 0, 0},  // 8379 Checked
    {1, 9, 0x01, 0, 0},  // 8380 IconID
    {0, 9, 0x01, 0, 0},  // 8381 IconTitle
    {1, 4, 0x00, 0, 0},  // 8382 ScreenWidth
    {1, 4, 0x00, 0, 0},  // 8383 ScreenHeight
    {0, 4, 0x00, 0, 0},  // 8384 OSVersion
    {1, 4, 0x00, 0, 0},  // 8385 AppType
    {0, 4, 0x00, 0, 0},  // 8386 AppTypeName
    {1, 7, 0x40, 0, 0},  // 8387 PathType
    {1, 7, 0x40, 0, 0},  // 8388 FileNameType
    {1, 99, 0x00, 0, 0},  // 8389 NetConnected
    {0, 99, 0x00, 0, 0},  // 8390 NetLocation
    {0, 99, 0x40, 0, 0},  // 8391 (unnamed)
};

// Ids with rules of their own.
enum : VarId {
  kEntryText = 8201,
  kUserName = 8232,
  kFirstName = 8233,
  kSystemSeconds = 8248,
  kDate = 8250,
  kTime = 8251,
  kDayName = 8252,
  kDay = 8253,
  kMonthName = 8254,
  kMonth = 8255,
  kYear = 8256,
  kFullDate = 8257,
  kExecutingIconId = 8260,
  kPi = 8261,
  kE = 8262,
  kVersion = 8264,
  kFullTime = 8266,
  kMachine = 8269,
  kMachineName = 8270,
  kOsNumber = 8271,
  kOsName = 8272,
  kChoiceNumber = 8205,
  kMatchedIconTitle = 8286,
  kHour = 8292,
  kMinute = 8293,
  kSec = 8294,
  kCreatorProgram = 8309,
  kIoStatus = 8316,
  kIoMessage = 8317,
  kMemoryAvailable = 8302,
  kScreenDepth = 8322,
  kTab = 8324,
  kReturn = 8325,
  kSearchPath = 8353,
  kRootIcon = 8363,
  kAtIcon = 8374,
  kIconId = 8380,
  kScreenWidth = 8382,
  kScreenHeight = 8383,
  kOsVersion = 8384,
  kAppType = 8385,
  kAppTypeName = 8386,
  kNetConnected = 8389,
};

// Variables a reset leaves alone (their values are settings of the run).
constexpr VarId kNeverReset[] = {8201, 8216, 8232, 8290, 8295, 8328, 8329, 8334, 8346, 8347, 8348, 8379};

// Names hashed for lookups: ids 8193 ... 8390.
constexpr int32_t kHashedNames = 198;
// Texts built for string variables, zero included; the search path is longer.
constexpr int32_t kTextSize = 1024;
constexpr int32_t kSearchPathSize = 30001;
// String-table entries of fixed texts.
constexpr uint16_t kMachineText = 1353;
constexpr uint16_t kOsText = 1363;
// Icon types the icon kinds ask for.
constexpr int32_t kInteraction = 4;
constexpr int32_t kDecision = 5;
constexpr int32_t kSysvarFramework = 12;
// The file's root icon index.
constexpr uint32_t kRootIndex = 1;

NodeId g_context_icon = 0;
HashTable g_sysvar_hash{};
SysvarProvider g_sysvar_providers[SYSVAR_PROVIDER_LIMIT] = {};
int32_t g_sysvar_provider_count = 0;

// The first provider that answers the variable: 1 with *out.
int32_t sysvar_provided_value(VarId id, NodeId target, ScriptValue* out) {
  for (int32_t i = 0; i < g_sysvar_provider_count; ++i) {
    const SysvarProvider& p = g_sysvar_providers[i];
    if (p.needs_icon && !target) continue;
    if (p.get(id, target, out)) return 1;
  }
  return 0;
}
// The first provider that takes the value: 1.
int32_t sysvar_provider_took(VarId id, NodeId target, const ScriptValue* value) {
  for (int32_t i = 0; i < g_sysvar_provider_count; ++i) {
    const SysvarProvider& p = g_sysvar_providers[i];
    if (!p.set || (p.needs_icon && !target)) continue;
    if (p.set(id, target, value)) return 1;
  }
  return 0;
}

const SysVarRecord* sysvar_entry(VarId id) {
  if (id < SYSVAR_FIRST || id > SYSVAR_LAST) return nullptr;
  return &kTable[id - SYSVAR_FIRST];
}

const char* sysvar_name_of(VarId id) {
  const char* name = sysvar_entry(id) ? pres_find_string(static_cast<uint16_t>(SYSVAR_NAME_STRINGS + id - SYSVAR_FIRST))
                               : nullptr;
  return name ? name : "";
}

bool sysvar_same_name(uint16_t id, const char* key, void*) {
  return pcp1252_compare_nocase(sysvar_name_of(static_cast<VarId>(id)), key) == 0;
}

// The name hash, built on first use and again after memory took it; false
// when it cannot be built.
bool sysvar_ensure_hash() {
  if (!hashtbl_is_discarded(&g_sysvar_hash)) return true;
  hashtbl_free(&g_sysvar_hash);
  if (!hashtbl_create(&g_sysvar_hash, kHashedNames)) return false;
  for (int32_t i = 0; i < kHashedNames; ++i) {
    VarId id = static_cast<VarId>(SYSVAR_FIRST + i);
    const char* name = sysvar_name_of(id);
    if (!*name) continue;
    char lower[SYSVAR_NAME_SIZE];
    str_copy(lower, name, SYSVAR_NAME_SIZE);
    for (char* p = lower; *p; ++p) *p = static_cast<char>(pcp1252_lower(static_cast<unsigned char>(*p)));
    hashtbl_insert(&g_sysvar_hash, lower, static_cast<uint16_t>(id));
  }
  hashtbl_set_discardable(&g_sysvar_hash, true);
  return true;
}

bool has_at(NodeId at) { return ndworld_node_index(at) != 0; }

bool is_attached_to(NodeId icon, int32_t parent_type) {
  NodeId parent = node_get_parent(icon);
  return parent && node_get_type(parent) == parent_type;
}

// The icon a variable of that icon kind is asked of; 0 when none.
NodeId resolve_icon(uint8_t kind, NodeId icon, VarId id, NodeId at) {
  NodeId own = g_context_icon ? g_context_icon : icon;
  switch (kind) {
    case SYSVAR_ICON_ANY: return has_at(at) ? at : own;
    case SYSVAR_ICON_EXECUTING: return has_at(at) ? at : runstate().current_icon();
    case SYSVAR_ICON_INTERACTION:
      if (has_at(at)) return node_get_type(at) == kInteraction ? at : 0;
      return runstate().current_interaction();
    case SYSVAR_ICON_DECISION:
      if (has_at(at)) return node_get_type(at) == kDecision ? at : 0;
      return runstate().current_decision();
    case SYSVAR_ICON_FRAMEWORK:
      if (has_at(at)) return node_get_type(at) == kSysvarFramework ? at : 0;
      return runstate().current_framework();
    case SYSVAR_ICON_RESPONSE:
      if (has_at(at)) {
        if (node_get_type(at) == kInteraction) return runstate().last_matched(at);
        return is_attached_to(at, kInteraction) ? at : 0;
      }
      if (id != kChoiceNumber && id != kMatchedIconTitle && own && is_attached_to(own, kInteraction)) return own;
      if (NodeId interaction = runstate().current_interaction())
        return runstate().last_matched(interaction);
      return 0;
    case SYSVAR_ICON_PATH:
      if (has_at(at)) {
        if (node_get_type(at) == kDecision) return runstate().last_matched(at);
        return is_attached_to(at, kDecision) ? at : 0;
      }
      if (NodeId decision = runstate().current_decision()) return runstate().last_matched(decision);
      return 0;
    default: return 0;
  }
}

void start_value(const SysVarRecord& e, ScriptValue* out) {
  switch (e.type) {
    case EVAL_TYPE_STRING: eval_make_string(out, ""); break;
    case EVAL_TYPE_REAL: eval_make_real(0.0, out); break;
    default: eval_make_integer(0, out); break;
  }
}

int16_t value_type(const SysVarRecord& e) {
  return e.type == SYSVAR_TYPE_LOGICAL ? EVAL_TYPE_INTEGER : static_cast<int16_t>(e.type);
}

bool local_now(PtimeParts* parts) { return ptime_local(ptime_now(), parts); }

int32_t time_part(VarId id) {
  PtimeParts t{};
  if (!local_now(&t)) return 0;
  switch (id) {
    case kHour: return t.hour;
    case kMinute: return t.minute;
    case kSec: return t.second;
    case kDay: return t.day;
    case kMonth: return t.month;
    default: return t.year;
  }
}

bool sysvar_is_blank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// The first word of a full name, or the first word after a comma, with its
// first letter upper-cased.
std::string first_name_of(const char* name) {
  const char* p = name;
  if (const char* comma = std::strchr(name, ',')) p = comma + 1;
  while (*p && sysvar_is_blank(*p)) ++p;
  const char* end = p;
  while (*end && !sysvar_is_blank(*end)) ++end;
  std::string word(p, end);
  if (!word.empty()) word[0] = static_cast<char>(pcp1252_upper(static_cast<unsigned char>(word[0])));
  return word;
}

void append_part(std::string* path, const char* part) {
  if (!*part) return;
  if (!path->empty()) path->push_back(';');
  path->append(part);
}

// The search path: the piece's own (root property 38), then the settings
// of the piece's file, then those of section "Directory".
std::string search_path() {
  std::string path;
  std::string part(kSearchPathSize, '\0');
  if (curpiece_is_open()) {
    NodeId root = ndworld_node(curpiece_record()->file_number, kRootIndex);
    MemHandle stored = ndgroup_get_prop_hand(root, NODE_PROP_SEARCH_PATH);
    if (stored && stored != static_cast<MemHandle>(-1)) {
      {
        PmemLock lock(stored);
        size_t size = std::min(pmem_size(stored), static_cast<size_t>(kSearchPathSize - 1));
        part.assign(reinterpret_cast<const char*>(lock.data()), size);
        part.resize(std::strlen(part.c_str()));
      }
      pmem_free(stored);
      append_part(&path, part.c_str());
    }
    char file[261] = "";
    SpecRoot* spec = curpiece_record()->spec;
    if (spec && fspglue_get_file_name(spec, file, sizeof file) == 0 && *file) {
      ini_get_string(part.data(), kSearchPathSize, file, "SearchPath", "");
      append_part(&path, part.c_str());
    }
  }
  ini_get_string(part.data(), kSearchPathSize, "Directory", "SearchPath", "");
  append_part(&path, part.c_str());
  if (path.size() > static_cast<size_t>(kSearchPathSize - 1)) path.resize(kSearchPathSize - 1);
  return path;
}

// Strings with fixed rules; false when the variable has none.
bool fixed_text(VarId id, std::string* text) {
  char buffer[kTextSize] = "";
  switch (id) {
    case kDate: intl_format_short_date(buffer, kTextSize, intl_current_time()); break;
    case kFullDate: intl_format_long_date(buffer, kTextSize, intl_current_time()); break;
    case kTime: intl_format_time(buffer, kTextSize, intl_current_time(), 0); break;
    case kFullTime: intl_format_time(buffer, kTextSize, intl_current_time(), 1); break;
    case kDayName:
    case kMonthName: {
      PtimeParts t{};
      if (local_now(&t))
        str_load_string(buffer, kTextSize, id == kDayName ? STR_LONG_WEEKDAY_NAMES : STR_LONG_MONTH_NAMES,
                        id == kDayName ? t.weekday : t.month - 1);
      break;
    }
    case kVersion: str_load_string(buffer, kTextSize, STR_VERSION_TEXT, 0); break;
    case kMachineName: str_load_string(buffer, kTextSize, kMachineText, 0); break;
    case kOsName: str_load_string(buffer, kTextSize, kOsText, 0); break;
    case kCreatorProgram: str_load_string(buffer, kTextSize, STR_PROGRAM_NAME, 0); break;
    case kOsVersion:
      if (const OsVersionInfo* os = utils_get_os_version()) str_copy(buffer, os->description, kTextSize);
      break;
    case kAppTypeName: str_load_string(buffer, kTextSize, STR_WORD_SIZE, 0); break;
    case kTab: buffer[0] = '\t'; buffer[1] = 0; break;
    case kReturn: buffer[0] = '\r'; buffer[1] = 0; break;
    case kIoMessage: {
      ScriptValue status;
      varstore().get_temporary(kIoStatus, &status);
      eval_coerce(&status, EVAL_TYPE_INTEGER);
      if (status.u.integer != 0) str_copy(buffer, oserr_get_text(status.u.integer), kTextSize);
      break;
    }
    default: return false;
  }
  *text = buffer;
  return true;
}

// Integers (and logicals) with fixed rules; false when none.
bool fixed_integer(VarId id, NodeId icon, NodeId target, int32_t* n) {
  switch (id) {
    case kHour:
    case kMinute:
    case kSec:
    case kDay:
    case kMonth:
    case kYear: *n = time_part(id); return true;
    case kMachine:
    case kOsNumber: *n = 3; return true;
    case kAppType: *n = 2; return true;
    case kNetConnected: *n = 0; return true;
    case kScreenWidth: *n = pscreen_get_metrics().width; return true;
    case kScreenHeight: *n = pscreen_get_metrics().height; return true;
    case kScreenDepth: *n = pscreen_get_metrics().depth; return true;
    case kMemoryAvailable: *n = static_cast<int32_t>(std::min<uint64_t>(mem32_avail_memory(), INT32_MAX)); return true;
    case kRootIcon: {
      NodeId own = g_context_icon ? g_context_icon : icon;
      int32_t world = own ? ndworld_node_world(own) : 1;
      *n = static_cast<int32_t>(ndworld_node(world, kRootIndex));
      return true;
    }
    case kIconId:
    case kExecutingIconId:
    case kAtIcon: *n = static_cast<int32_t>(target); return true;
    default: return false;
  }
}

bool fixed_real(VarId id, double* x) {
  switch (id) {
    case kPi: *x = 3.1415926536; return true;
    case kE: *x = 2.718281828459045; return true;
    case kSystemSeconds: *x = pclock_tick_ms() / 1000.0; return true;
        default: return false;
  }
}

}  // namespace

bool sysvar_build_table() { return true; }

VarId sysvar_lookup_name(const char* name) {
  if (!name || !*name || std::strlen(name) > static_cast<size_t>(SYSVAR_NAME_SIZE - 1)) return 0;
  char key[SYSVAR_NAME_SIZE];
  str_copy(key, name, SYSVAR_NAME_SIZE);
  for (char* p = key; *p; ++p) *p = static_cast<char>(pcp1252_lower(static_cast<unsigned char>(*p)));
  if (sysvar_ensure_hash()) return static_cast<VarId>(hashtbl_lookup(&g_sysvar_hash, key, sysvar_same_name, nullptr));
  for (int32_t i = 0; i < kHashedNames; ++i) {
    VarId id = static_cast<VarId>(SYSVAR_FIRST + i);
    if (sysvar_same_name(static_cast<uint16_t>(id), key, nullptr)) return id;
  }
  return 0;
}

int32_t sysvar_get_name(VarId id, char* text, int32_t size) { return str_copy(text, sysvar_name_of(id), size); }

MemHandle sysvar_get_description(VarId id) {
  if (!sysvar_entry(id)) return 0;
  MemHandle block = mem32_alloc(SYSVAR_DESCRIPTION_SIZE, MEM32_MOVABLE | MEM32_ZEROINIT);
  if (!block) return 0;
  PmemLock lock(block);
  str_load_string(reinterpret_cast<char*>(lock.data()), SYSVAR_DESCRIPTION_SIZE, SYSVAR_DESCRIPTION_STRINGS,
                  id - SYSVAR_FIRST);
  return block;
}

bool sysvar_get_record(VarId id, SysVarRecord* out) {
  const SysVarRecord* e = sysvar_entry(id);
  *out = e ? *e : SysVarRecord{};
  return e != nullptr;
}

bool sysvar_is_settable(VarId id) {
  const SysVarRecord* e = sysvar_entry(id);
  return e && (e->flags & SYSVAR_SETTABLE);
}

bool sysvar_is_reserved(VarId id) {
  const SysVarRecord* e = sysvar_entry(id);
  return e && e->category == SYSVAR_CATEGORY_RESERVED;
}

void sysvar_set_context_icon(NodeId icon) { g_context_icon = icon; }

void sysvar_get_value(NodeId icon, VarId id, NodeId at_icon, ScriptValue* out) {
  const SysVarRecord* e = sysvar_entry(id);
  if (!e) {
    eval_make_integer(0, out);
    return;
  }
  start_value(*e, out);
  uint8_t kind = e->flags & SYSVAR_ICON_KIND_MASK;
  NodeId target = 0;
  if (kind != SYSVAR_ICON_NONE) {
    target = resolve_icon(kind, icon, id, at_icon);
    if (!target) return;
  }
  if (sysvar_provided_value(id, target, out)) return;
  if (e->type == EVAL_TYPE_STRING) {
    std::string text;
    if (id == kSearchPath) {
      ScriptValue stored;
      if (varstore().get_temporary(id, &stored)) {
        eval_coerce(&stored, EVAL_TYPE_STRING);
        *out = stored;
        return;
      }
      text = search_path();
      eval_make_string(out, text.c_str());
      return;
    }
    if (id == kEntryText) {
      varstore().get_icon_text(target, &text);
      eval_make_string(out, text.c_str());
      return;
    }
    if (fixed_text(id, &text)) {
      eval_make_string(out, text.c_str());
      return;
    }
  } else if (e->type == EVAL_TYPE_REAL) {
    double x;
    if (fixed_real(id, &x)) {
      eval_make_real(x, out);
      return;
    }
  } else {
    int32_t n;
    if (fixed_integer(id, icon, target, &n)) {
      eval_make_integer(n, out);
      return;
    }
  }
  ScriptValue stored;
  if (!varstore().get_temporary(id, &stored)) return;
  eval_coerce(&stored, value_type(*e));
  *out = stored;
}

void sysvar_set_value(NodeId icon, VarId id, NodeId at_icon, ScriptValue* value) {
  const SysVarRecord* e = sysvar_entry(id);
  if (!e) return;
  uint8_t kind = e->flags & SYSVAR_ICON_KIND_MASK;
  NodeId target = 0;
  if (kind != SYSVAR_ICON_NONE && !(target = resolve_icon(kind, icon, id, at_icon))) return;
  eval_coerce(value, value_type(*e));
  if (sysvar_provider_took(id, target, value)) return;
  if (id == kEntryText) {
    // The interaction's entry text, which reading gives back.
    if (target) {
      const std::string text = varstore().lock_value_text(value);
      varstore().unlock_value_text(value);
      varstore().set_icon_text(target, text.c_str());
    }
    return;
  }
  if (id == kUserName) {
    std::string first;
    {
      const char* name = varstore().lock_value_text(value);
      first = first_name_of(name);
      varstore().unlock_value_text(value);
    }
    ScriptValue derived;
    eval_make_string(&derived, first.c_str());
    varstore().set_temporary(kFirstName, &derived);
    eval_free_value(&derived);
  }
  varstore().set_temporary(id, value);
}

void sysvar_get_initial_value(VarId id, ScriptValue* out) {
  // Resume starts from the current piece's "when the user returns" setting,
  // an attribute of its root icon (1 resume, 0 restart); the rest start at 0.
  constexpr VarId kResume = 8295;
  constexpr NodeId kPieceRoot = (NodeId{1} << 16) | NODE_ROOT;
  int32_t initial = id == kResume ? node_get_attr(kPieceRoot, NODE_ATTR_RESUME) : 0;
  eval_make_integer(initial, out);
}

void sysvar_reset_value(VarId id) {
  if (!sysvar_entry(id)) return;
  for (VarId kept : kNeverReset) {
    if (kept == id) return;
  }
  if (id >= EXSCORE_FIRST && id <= EXSCORE_LAST_COUNTER) {
    ScriptValue zero;
    eval_make_integer(0, &zero);
    sysvar_provider_took(id, 0, &zero);
    return;
  }
  varstore().delete_temporary(id);
}

ErrorCode sysvar_register_provider(const SysvarProvider& provider) {
  if (!provider.get) return SYSVAR_REFUSED_NO_GET;
  for (int32_t i = 0; i < g_sysvar_provider_count; ++i) {
    if (g_sysvar_providers[i].get == provider.get) return 0;
  }
  if (g_sysvar_provider_count == SYSVAR_PROVIDER_LIMIT) return SYSVAR_REFUSED_FULL;
  g_sysvar_providers[g_sysvar_provider_count++] = provider;
  return 0;
}

void sysvar_register_own_provider(const SysvarProvider& provider) {
  const ErrorCode refused = sysvar_register_provider(provider);
  PINVARIANT(refused == 0, "the program's own value providers fit the table");
  (void)refused;
}

void sysvar_clear_providers() { g_sysvar_provider_count = 0; }
