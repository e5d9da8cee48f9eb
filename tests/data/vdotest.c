/* A video driver of the tests' own: devices a test configures, a player that
 * keeps a current frame and a play state, and a log of every command it was
 * given with the fields of its record. Built as "vdotest.vdr"; built with
 * VDOTEST_NO_ENTRY it lacks the entry point, as a file the program must
 * skip. The control functions (vdotest_*) are for the tests, which load the
 * same file and so reach the same driver state. */
#include <stdint.h>
#include <string.h>

#include "media/vdoabi.h"

#define VDOTEST_EXPORT __attribute__((visibility("default")))
/* Also the highest device number the handlers accept, whatever count is set. */
#define VDOTEST_MAX_DEVICES 8
#define VDOTEST_MAX_LOG 256
#define VDOTEST_TEXT 64

/* One record per call of vdo_entry. vdotest_note zeroes it first, so a field the command doesn't
   use reads as 0 and an unset text as an empty string. */
typedef struct VdotestCall {
  int32_t device; /* the area's device number, -1 for a null area */
  int32_t command;
  int64_t value;  /* the argument of a command that takes a value */
  /* Their meaning depends on the command: VDO_PLAY_TO stores frame, normal speed and reverse in a,
     b and c, while VDO_PLACE stores left, top, right and bottom. */
  int32_t a, b, c, d;
  char text[VDOTEST_TEXT];
} VdotestCall;

typedef struct VdotestDevice {
  char name[VDO_NAME_SIZE];
  uint32_t not_offered;
} VdotestDevice;

/* Device n of either slot is at index n - 1. */
static VdotestDevice g_players[VDOTEST_MAX_DEVICES];
static VdotestDevice g_overlays[VDOTEST_MAX_DEVICES];
static int g_player_count;
static int g_overlay_count;
static int g_kind;
static int g_can_key;
static int g_frame;
static int g_frames;
static int g_playing;
/* Answer for each command number below 32, returned at the end of vdo_entry; 0 until a test sets
   one. */
static int16_t g_results[32];
static VdotestCall g_log[VDOTEST_MAX_LOG];
static int g_log_count;

/* Until this runs, both device counts, the kind and the frame count are 0, as static data starts
   out. */
VDOTEST_EXPORT void vdotest_reset(void) {
  memset(g_players, 0, sizeof g_players);
  memset(g_overlays, 0, sizeof g_overlays);
  strcpy(g_players[0].name, "Test Player");
  strcpy(g_overlays[0].name, "Test Overlay");
  g_player_count = 1;
  g_overlay_count = 1;
  g_kind = VDO_KIND_VIDEO;
  g_can_key = 1;
  g_frame = 0;
  g_frames = 300;
  g_playing = 0;
  memset(g_results, 0, sizeof g_results);
  /* Old entries stay in the array but can't be reached; vdotest_note clears each one when it is
     used again. */
  g_log_count = 0;
}

/* Slot 1 player, 2 overlay; device n (1-based). A count of 0 leaves none. */
VDOTEST_EXPORT void vdotest_set_device_count(int slot, int count) {
  /* The count is only what VDO_DRIVER_INFO reports. Names and properties set for devices beyond it
     are kept and still answered. */
  if (count < 0 || count > VDOTEST_MAX_DEVICES) return;
  if (slot == VDO_SLOT_PLAYER) g_player_count = count;
  if (slot == VDO_SLOT_OVERLAY) g_overlay_count = count;
}

VDOTEST_EXPORT void vdotest_set_device(int slot, int n, const char* name, int not_offered) {
  VdotestDevice* devices = slot == VDO_SLOT_PLAYER ? g_players : g_overlays;
  if (n < 1 || n > VDOTEST_MAX_DEVICES) return;
  /* strncpy fills the rest of the field with zeros, so nothing of a longer earlier name is left
     when VDO_DEVICE_NAME copies the whole field. */
  strncpy(devices[n - 1].name, name, VDO_NAME_SIZE - 1);
  devices[n - 1].name[VDO_NAME_SIZE - 1] = '\0';
  devices[n - 1].not_offered = (uint32_t)not_offered;
}

VDOTEST_EXPORT void vdotest_set_kind(int kind) { g_kind = kind; }
VDOTEST_EXPORT void vdotest_set_can_key(int can_key) { g_can_key = can_key; }
VDOTEST_EXPORT void vdotest_set_playing(int playing) { g_playing = playing; }
VDOTEST_EXPORT void vdotest_set_frame(int frame) { g_frame = frame; }
VDOTEST_EXPORT void vdotest_set_frame_count(int frames) { g_frames = frames; }
VDOTEST_EXPORT void vdotest_set_result(int command, int result) {
  if (command >= 0 && command < 32) g_results[command] = (int16_t)result;
}
VDOTEST_EXPORT int vdotest_log_count(void) { return g_log_count; }
/* Points into the log itself, so after a clear or reset later commands overwrite the entry. An
   index outside the log gives null. */
VDOTEST_EXPORT const VdotestCall* vdotest_log_entry(int n) {
  return n >= 0 && n < g_log_count ? &g_log[n] : 0;
}
VDOTEST_EXPORT void vdotest_clear_log(void) { g_log_count = 0; }

static VdotestCall* vdotest_note(uint8_t* area, uint16_t command) {
  static VdotestCall spare;
  /* Once 256 calls are logged, further ones are written to the spare record and the count stays at
     256, so the command is still carried out. */
  VdotestCall* call = g_log_count < VDOTEST_MAX_LOG ? &g_log[g_log_count++] : &spare;
  memset(call, 0, sizeof *call);
  /* The device number is two bytes, low byte first: 0x02 then 0x01 gives 258. */
  call->device = area ? (int32_t)(area[VDO_AREA_DEVICE] | (area[VDO_AREA_DEVICE + 1] << 8)) : -1;
  call->command = command;
  return call;
}

/* Keeps at most 63 characters. A null source leaves the text empty, as the record was zeroed
   before. */
static void vdotest_copy(char* to, const char* from) {
  if (!from) return;
  strncpy(to, from, VDOTEST_TEXT - 1);
  to[VDOTEST_TEXT - 1] = '\0';
}

#ifndef VDOTEST_NO_ENTRY
VDOTEST_EXPORT
#else
static
#endif
int16_t vdo_entry(uint8_t* area, uint16_t command, uintptr_t argument) {
  /* Noted before the command is looked at, so unknown commands are logged too, with their argument
     as the value. */
  VdotestCall* call = vdotest_note(area, command);
  switch (command) {
    case VDO_DEVICE_NAME: {
      VdoDeviceName* record = (VdoDeviceName*)argument;
      const VdotestDevice* devices = record->slot == VDO_SLOT_PLAYER ? g_players : g_overlays;
      call->a = record->device;
      call->b = record->slot;
      /* For a number outside 1 to 8 the caller's name field is left as it was. */
      if (record->device >= 1 && record->device <= VDOTEST_MAX_DEVICES) {
        memcpy(record->name, devices[record->device - 1].name, VDO_NAME_SIZE);
      }
      break;
    }
    case VDO_OPEN: vdotest_copy(call->text, (const char*)argument); break;
    case VDO_PROPERTIES: {
      VdoPlayerProperties* record = (VdoPlayerProperties*)argument;
      call->a = record->device;
      if (record->device >= 1 && record->device <= VDOTEST_MAX_DEVICES) {
        record->not_offered = g_players[record->device - 1].not_offered;
      }
      break;
    }
    case VDO_PLAY_TO: {
      const VdoPlayTo* record = (const VdoPlayTo*)argument;
      call->a = record->frame;
      call->b = record->normal_speed;
      call->c = record->reverse;
      g_playing = 1;
      break;
    }
    case VDO_SEEK: call->value = (int64_t)argument; g_frame = (int)argument; break;
    case VDO_STEP_BACK: --g_frame; break;
    case VDO_STEP_FORWARD: ++g_frame; break;
    case VDO_STOP: g_playing = 0; break;
    case VDO_SPEED:
    case VDO_DISPLAY:
    case VDO_FRAME_NUMBERS:
    case VDO_AUDIO: call->value = (int64_t)argument; break;
    case VDO_READY: if (argument) *(int32_t*)argument = 0; break;
    case VDO_GET_FRAME: if (argument) *(int32_t*)argument = g_frame; break;
    /* A nonzero result set by the test wins over the play state: with 5 set the answer is 5,
       otherwise 1 or 0. */
    case VDO_PLAYING: if (!g_results[command]) return (int16_t)(g_playing ? 1 : 0); break;
    case VDO_FRAME_COUNT: if (argument) *(int32_t*)argument = g_frames; break;
    case VDO_DRIVER_INFO: {
      VdoDriverInfo* record = (VdoDriverInfo*)argument;
      record->kind = (uint16_t)g_kind;
      record->players = (uint16_t)g_player_count;
      record->overlays = (uint16_t)g_overlay_count;
      break;
    }
    case VDO_TEXT: {
      const VdoText* record = (const VdoText*)argument;
      vdotest_copy(call->text, record->text);
      call->a = record->number;
      call->b = record->frame_numbers;
      break;
    }
    case VDO_SEND: {
      const VdoSend* record = (const VdoSend*)argument;
      vdotest_copy(call->text, record->text);
      call->a = record->value;
      strcpy(record->answer, "ack ");
      /* The prefix takes 4 bytes, the text at most VDO_ANSWER_SIZE - 8 and the terminator 1, so
         VDO_ANSWER_SIZE - 3 bytes are written at most. */
      strncat(record->answer, record->text, VDO_ANSWER_SIZE - 8);
      break;
    }
    case VDO_OVERLAY_PROPERTIES: {
      VdoOverlayProperties* record = (VdoOverlayProperties*)argument;
      call->a = record->device;
      /* Answered for every device number, unlike not_offered, which needs one from 1 to 8. */
      record->can_key = (uint32_t)g_can_key;
      if (record->device >= 1 && record->device <= VDOTEST_MAX_DEVICES) {
        record->not_offered = g_overlays[record->device - 1].not_offered;
      }
      break;
    }
    case VDO_KEY_COLOR: {
      const VdoKeyColor* record = (const VdoKeyColor*)argument;
      call->a = record->index;
      call->b = (int32_t)record->color;
      break;
    }
    case VDO_PLACE: {
      const VdoPlacement* record = (const VdoPlacement*)argument;
      call->a = record->left;
      call->b = record->top;
      call->c = record->right;
      call->d = record->bottom;
      /* The four numbers hold the rectangle, so the window goes into the value. */
      call->value = record->window;
      break;
    }
    default: call->value = (int64_t)argument; break;
  }
  /* A result set by the test changes only the answer: VDO_STOP with a nonzero result still clears
     g_playing. Commands from 32 up have no slot in the table and answer 0. */
  return command < 32 ? g_results[command] : 0;
}

#ifdef VDOTEST_NO_ENTRY
/* Keeps the hidden entry referenced. */
VDOTEST_EXPORT int16_t vdotest_hidden_entry(void) { return vdo_entry(0, VDO_CLOSE, 0); }
#endif
