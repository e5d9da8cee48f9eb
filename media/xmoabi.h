/* The binary interface between the program and external movie drivers.
 *
 * A driver is a shared object named "*.xmo" in the program's folder, written
 * in C or C++ against this header alone: it links nothing of the program, and
 * draws, sounds and reads the clock only through the table of program
 * functions handed over when an instance opens (command 4).
 *
 * It exports one entry point, "xmo_entry" (XmoEntryFn). The instance is null
 * for commands 1 to 3 and otherwise points at the 6-byte instance area of the
 * program's instance record, where the driver keeps its own state (a 32-bit
 * number of its own table fits; a host pointer does not). The parameter is a
 * plain value for the commands whose argument is a number and the address of
 * the record below for the others. The answer is a 16-bit code, 0 for
 * success.
 *
 * Records carry 64-bit fields where the classic interface had pointers, and
 * fixed-width fields elsewhere; nothing here is ever stored in a file (the
 * descriptor the program stores is written field by field). */
#ifndef KORVANA_MEDIA_XMOABI_H
#define KORVANA_MEDIA_XMOABI_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define XMO_ENTRY_NAME "xmo_entry"

typedef uint16_t (*XmoEntryFn)(uint8_t* instance, uint16_t command, uintptr_t parameter);

/* Sizes of the fixed fields. */
#define XMO_INSTANCE_AREA 6
#define XMO_FORMAT_INFO_SIZE 22
#define XMO_FORMAT_NAME_SIZE 30
#define XMO_FILE_TYPE_SIZE 4

/* The kind a movie driver answers to command 1. */
#define XMO_KIND_MOVIE 2

/* Commands (the parameter each takes is in the comment). */
#define XMO_CMD_INFO 1           /* XmoDriverInfo* out */
#define XMO_CMD_SELECT_FORMAT 2  /* XmoFormatSelect* in/out */
#define XMO_CMD_FORMAT_NAME 3    /* XmoFormatName* out */
#define XMO_CMD_OPEN_INSTANCE 4  /* const XmoOpenInstance* */
#define XMO_CMD_CLOSE_MOVIE 5    /* 0 */
#define XMO_CMD_CLOSE_INSTANCE 6 /* 0 */
#define XMO_CMD_MOVIE_INFO 7     /* XmoMovieInfo* out */
#define XMO_CMD_CONTROLLER 8     /* XmoController* in/out */
#define XMO_CMD_INTERACTIVE 9    /* 0 or 1 */
#define XMO_CMD_OPEN_FILE 10     /* const XmoOpenFile* */
#define XMO_CMD_FEATURES 11      /* XmoFeatures* out */
#define XMO_CMD_SHOW 12          /* 1 show, 0 hide */
#define XMO_CMD_SOUND 13         /* 3 on, 0 off */
#define XMO_CMD_CURRENT_FRAME 14 /* int32_t* out */
#define XMO_CMD_RATE 15          /* const double* frames per second */
#define XMO_CMD_PLAY 16          /* const XmoPlayRange* */
#define XMO_CMD_SEEK 17          /* frame */
#define XMO_CMD_STEP 18          /* frame */
#define XMO_CMD_FREEZE 19        /* the kernel's frozen flag */
#define XMO_CMD_STOPPED 20       /* 0; answers non-zero when not playing */
#define XMO_CMD_FRAME_COUNT 21   /* int32_t* out */
#define XMO_CMD_PLACE 22         /* const XmoPlace* */
#define XMO_CMD_PAINT 23         /* const XmoPaint* */
#define XMO_CMD_KEY_COLOR 24     /* const XmoKeyColor* */
#define XMO_CMD_USE_PALETTE 25   /* 0 or 1 */
#define XMO_CMD_GET_INSTANCE 26  /* int32_t* out */
#define XMO_CMD_KEY 27           /* const XmoEvent* */
#define XMO_CMD_MOUSE_UP 28      /* const XmoPoint* */
#define XMO_CMD_OBJECT_51 29     /* const XmoPoint*: 29-32 and 34-35 pass object messages 51-56 */
#define XMO_CMD_KEY_DOWN 33      /* const XmoEvent* */
#define XMO_CMD_MOUSE_DOWN 36    /* const XmoPoint* */
#define XMO_CMD_EDIT_FIRST 37    /* const XmoEvent*: 37-40 edit commands */
#define XMO_CMD_PREPARE_OPEN 41  /* 0 */
#define XMO_CMD_ENGINE_FREEZE 42 /* the kernel's frozen flag */

typedef struct XmoDriverInfo {
  uint16_t kind;
  uint16_t reserved;
  uint16_t format_count;
  uint16_t reserved2;
} XmoDriverInfo;

typedef struct XmoFormatSelect {
  uint16_t format; /* 1 to the format count */
  uint8_t info[XMO_FORMAT_INFO_SIZE];
} XmoFormatSelect;

typedef struct XmoFormatName {
  char name[XMO_FORMAT_NAME_SIZE];
  char type[XMO_FILE_TYPE_SIZE]; /* the extension, not terminated when 4 long */
} XmoFormatName;

/* The program's functions a driver uses; valid from command 4 until the
 * instance closes. Every pointer is set. */
typedef struct XmoHostFunctions {
  uint32_t size; /* sizeof(XmoHostFunctions) */
  /* The program's millisecond clock (frozen and moved by hand in tests). */
  uint32_t (*clock_ms)(void);
  /* Draws 32-bit pixels (blue, green, red, unused; top row first) of
   * width x height, stride bytes a row, stretched into the rectangle of the
   * device context; 0 on success. */
  int32_t (*draw_pixels)(uint32_t dc, int32_t left, int32_t top, int32_t right, int32_t bottom,
                         const uint8_t* pixels, int32_t width, int32_t height, int32_t stride);
  /* Queues interleaved signed 16-bit stereo samples at the rate (Hz) to the
   * program's sound output; 0 on success. */
  int32_t (*queue_sound)(uint64_t owner, const int16_t* samples, int32_t frames, int32_t rate);
  /* Stops and drops what the owner queued. */
  void (*stop_sound)(uint64_t owner);
} XmoHostFunctions;

typedef struct XmoOpenInstance {
  uint64_t process;  /* the program instance */
  uint64_t owner;    /* owner window */
  uint64_t icon;
  int32_t (*notify)(int32_t code, uint32_t icon);
  int32_t flag1; /* 1 (0 from the import) */
  int32_t flag2; /* 0 */
  const XmoHostFunctions* host;
} XmoOpenInstance;

typedef struct XmoMovieInfo {
  int32_t left, top, right, bottom;
  int32_t frame_count;
  int32_t reserved;
  double frames_per_second;
  int32_t flags; /* bit 0: the driver hit-tests and draws its own handles */
  int32_t reserved2;
} XmoMovieInfo;

typedef struct XmoController {
  int32_t user_control; /* in */
  int16_t height;       /* out */
  int16_t reserved;
} XmoController;

typedef struct XmoOpenFile {
  const char* path;        /* full path, Windows form, Windows-1252 */
  const char* second_form; /* the same file as the host names it (UTF-8) */
} XmoOpenFile;

/* The movie information block of command 11: 32-bit words, the program reads
 * those at the byte offsets named. */
typedef struct XmoFeatures {
  int32_t words[12];
} XmoFeatures;
#define XMO_FEATURE_PALETTE 8
#define XMO_FEATURE_CONTROLLER 20
#define XMO_FEATURE_INTERACTIVE 28
#define XMO_FEATURE_MOUSE_KEYS 32
#define XMO_FEATURE_EDIT 36
#define XMO_FEATURE_DIRECT 40

typedef struct XmoPlayRange {
  int32_t last;
  int32_t forward; /* first < last */
} XmoPlayRange;

typedef struct XmoPlace {
  int32_t left, top, right, bottom; /* window coordinates */
  int32_t ticking;
} XmoPlace;

typedef struct XmoPaint {
  uint32_t dc;
  int32_t left, top, right, bottom;
} XmoPaint;

typedef struct XmoKeyColor {
  int16_t marker; /* -1 */
  int16_t reserved;
  uint32_t color;
} XmoKeyColor;

typedef struct XmoPoint {
  int32_t x, y;
} XmoPoint;

typedef struct XmoEvent {
  int32_t message;
  int32_t down;
  int32_t x, y;
  int32_t key;
  int32_t result;
} XmoEvent;

#ifdef __cplusplus
}
#endif

#endif
