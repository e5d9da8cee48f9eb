// Video devices; see videos.h.
#include "media/videos.h"

int32_t videos_check_devices(int32_t) { return 1; }

NodeId videos_get_current_icon() { return 0; }

void videos_erase() {}

void videos_play_video_icon(NodeId, int32_t) {}

void videos_trigger_fired(NodeId, uint16_t, const ScriptValue*) {}

void videos_show_controller(NodeId) {}

WindowId videos_stop_player() { return 0; }
