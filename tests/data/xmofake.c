/* An external movie driver of the tests' own: one format ("fak") whose
 * movies are 40 x 30, 5 frames at 10 per second, with a controller 16 high
 * under user control. Built with XMOFAKE_KIND other than 2 it declares
 * another kind of driver, which the program ignores. Nothing is drawn. */
#include <stdint.h>
#include <string.h>

#include "media/xmoabi.h"

#ifndef XMOFAKE_KIND
#define XMOFAKE_KIND XMO_KIND_MOVIE
#endif

__attribute__((visibility("default"))) uint16_t xmo_entry(uint8_t* instance, uint16_t command, uintptr_t parameter) {
  (void)instance;
  switch (command) {
    case XMO_CMD_INFO: {
      XmoDriverInfo* info = (XmoDriverInfo*)parameter;
      memset(info, 0, sizeof *info);
      info->kind = XMOFAKE_KIND;
      info->format_count = 1;
      return 0;
    }
    case XMO_CMD_SELECT_FORMAT: return ((XmoFormatSelect*)parameter)->format == 1 ? 0 : 1;
    case XMO_CMD_FORMAT_NAME: {
      XmoFormatName* name = (XmoFormatName*)parameter;
      memset(name, 0, sizeof *name);
      strcpy(name->name, "Fake Movie");
      memcpy(name->type, "fak", 3);
      return 0;
    }
    case XMO_CMD_MOVIE_INFO: {
      XmoMovieInfo* info = (XmoMovieInfo*)parameter;
      memset(info, 0, sizeof *info);
      info->right = 40;
      info->bottom = 30;
      info->frame_count = 5;
      info->frames_per_second = 10;
      return 0;
    }
    case XMO_CMD_FEATURES: {
      XmoFeatures* f = (XmoFeatures*)parameter;
      memset(f, 0, sizeof *f);
      f->words[XMO_FEATURE_CONTROLLER / 4] = 1;
      return 0;
    }
    case XMO_CMD_CONTROLLER: {
      XmoController* c = (XmoController*)parameter;
      c->height = c->user_control ? 16 : 0;
      return 0;
    }
    case XMO_CMD_STOPPED: return 1;
    case XMO_CMD_CURRENT_FRAME: *(int32_t*)parameter = 0; return 0;
    case XMO_CMD_FRAME_COUNT: *(int32_t*)parameter = 5; return 0;
    case XMO_CMD_GET_INSTANCE: *(int32_t*)parameter = 77; return 0;
    default: return 0;
  }
}
