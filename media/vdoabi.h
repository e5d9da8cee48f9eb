/* The binary interface between the program and video driver libraries.
 *
 * A video driver is a shared object whose file name ends in ".vdr", in the
 * program's folder, written in C or C++ against this header alone: it never
 * links the program. It exports one entry point, VDO_EXPORT_ENTRY, and may
 * serve several player and overlay devices.
 *
 * The entry takes the slot's private area (VDO_AREA_SIZE bytes, bytes 4-5 the
 * 16-bit device number within the driver; null when the program only asks
 * about the driver's devices), a command code and one argument that is a
 * value or the address of a record, and answers 0 for success, anything else
 * for failure. The records are those of the classic 32-bit interface with
 * every pointer widened to the host's size; a record without pointers keeps
 * its byte offsets (the packed ones below). Nothing of this reaches a file. */
#ifndef KORVANA_MEDIA_VDOABI_H
#define KORVANA_MEDIA_VDOABI_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define VDO_EXPORT_ENTRY "vdo_entry"

/* The slot's private area and where the device number lies in it. */
#define VDO_AREA_SIZE 10
#define VDO_AREA_DEVICE 4

/* Device and driver names are at most 21 characters and a terminating zero. */
#define VDO_NAME_SIZE 22
/* Command 20's answer buffer. */
#define VDO_ANSWER_SIZE 256
/* Command 17's driver kind of a video driver. */
#define VDO_KIND_VIDEO 2
/* Command 0's slots. */
#define VDO_SLOT_PLAYER 1
#define VDO_SLOT_OVERLAY 2

typedef int16_t (*VdoEntryFn)(uint8_t* area, uint16_t command, uintptr_t argument);

/* Commands: 0 to 20 for the player slot, 0, 17 and 25 to 29 for the overlay
 * slot. "out" marks what the driver fills. */
enum {
  VDO_DEVICE_NAME = 0,    /* VdoDeviceName* */
  VDO_OPEN = 1,           /* const char* port ("Com1" ... "Com4") */
  VDO_CLOSE = 2,          /* 0 */
  VDO_PROPERTIES = 3,     /* VdoPlayerProperties* */
  VDO_PLAY_TO = 4,        /* VdoPlayTo* */
  VDO_SEEK = 5,           /* frame number, at least 1 */
  VDO_STEP_BACK = 6,      /* 0 */
  VDO_STEP_FORWARD = 7,   /* 0 */
  VDO_STOP = 8,           /* 0 */
  VDO_SPEED = 9,          /* 0 pause ... 3 normal ... 5 fastest */
  VDO_DISPLAY = 10,       /* 0 picture off, 1 on */
  VDO_FRAME_NUMBERS = 11, /* 0 off, 1 on */
  VDO_AUDIO = 12,         /* channel bits: 1 channel 1, 2 channel 2 */
  VDO_READY = 13,         /* 0 or int32_t* out; 0 when the device answers */
  VDO_GET_FRAME = 14,     /* int32_t* out: the current frame */
  VDO_PLAYING = 15,       /* 0; answers 0 when not playing */
  VDO_FRAME_COUNT = 16,   /* int32_t* out */
  VDO_DRIVER_INFO = 17,   /* VdoDriverInfo* out */
  VDO_TEXT = 18,          /* VdoText* */
  VDO_RESET = 19,         /* 0 */
  VDO_SEND = 20,          /* VdoSend* */
  VDO_OVERLAY_OPEN = 25,  /* 0 */
  VDO_OVERLAY_CLOSE = 26, /* 0 */
  VDO_OVERLAY_PROPERTIES = 27, /* VdoOverlayProperties* */
  VDO_KEY_COLOR = 28,     /* VdoKeyColor* */
  VDO_PLACE = 29          /* VdoPlacement* */
};

#pragma pack(push, 1)

/* Command 0: device number (1-based) and slot in, name out. */
typedef struct VdoDeviceName {
  uint16_t device;
  uint16_t slot;
  char name[VDO_NAME_SIZE];
} VdoDeviceName;

/* Command 3 (46 bytes): device number in at byte 2; at byte 32 the driver
 * sets a non-zero word for a device that is not offered for selection. */
typedef struct VdoPlayerProperties {
  uint16_t reserved0;
  uint16_t device;
  uint8_t reserved4[28];
  uint32_t not_offered;
  uint8_t reserved36[10];
} VdoPlayerProperties;

/* Command 4: play up to a frame (1 to 65535). */
typedef struct VdoPlayTo {
  int32_t frame;
  int32_t normal_speed;
  int32_t reverse;
} VdoPlayTo;

/* Command 17, out. */
typedef struct VdoDriverInfo {
  uint16_t kind;
  uint16_t spare;
  uint16_t players;
  uint16_t overlays;
} VdoDriverInfo;

/* Command 27 (26 bytes): device number in at byte 0; out at byte 2 a word
 * that is 0 when the overlay cannot key colours, at byte 18 a non-zero word
 * for a device that is not offered for selection. */
typedef struct VdoOverlayProperties {
  uint16_t device;
  uint32_t can_key;
  uint8_t reserved6[12];
  uint32_t not_offered;
  uint8_t reserved22[4];
} VdoOverlayProperties;

/* Command 28: the key colour (0x00BBGGRR) and its system palette index. */
typedef struct VdoKeyColor {
  uint16_t index;
  uint32_t color;
} VdoKeyColor;

/* Command 29: where the overlay window goes, in screen coordinates (an empty
 * rectangle hides it), over which window of which program instance. */
typedef struct VdoPlacement {
  int32_t left;
  int32_t top;
  int32_t right;
  int32_t bottom;
  uint32_t window;
  uint32_t instance;
} VdoPlacement;

#pragma pack(pop)

/* Command 18: a text shown on the video. */
typedef struct VdoText {
  const char* text;
  int16_t number;
  int32_t frame_numbers;
} VdoText;

/* Command 20: a command string for the player, its answer out. */
typedef struct VdoSend {
  const char* text;
  int32_t value;
  char* answer; /* VDO_ANSWER_SIZE characters */
} VdoSend;

#ifdef __cplusplus
}  /* extern "C" */
static_assert(sizeof(VdoDeviceName) == 26, "command 0's record");
static_assert(sizeof(VdoPlayerProperties) == 46 && offsetof(VdoPlayerProperties, device) == 2 &&
                  offsetof(VdoPlayerProperties, not_offered) == 32,
              "command 3's record");
static_assert(sizeof(VdoPlayTo) == 12, "command 4's record");
static_assert(sizeof(VdoDriverInfo) == 8, "command 17's record");
static_assert(sizeof(VdoOverlayProperties) == 26 && offsetof(VdoOverlayProperties, can_key) == 2 &&
                  offsetof(VdoOverlayProperties, not_offered) == 18,
              "command 27's record");
static_assert(sizeof(VdoKeyColor) == 6, "command 28's record");
static_assert(sizeof(VdoPlacement) == 24, "command 29's record");
#endif

#endif /* KORVANA_MEDIA_VDOABI_H */
