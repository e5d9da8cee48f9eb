// Per-icon branch data; see exbrdata.h.
#include "engine/exbrdata.h"

#include "engine/exmod.h"

int32_t exbrdata_module_message(EngineMessage* message) {
  (void)message;
  return 0;
}
int32_t exbrdata_get_count(NodeId icon) { (void)icon; return 0; }
void exbrdata_set_count(NodeId icon, int32_t count) { (void)icon; (void)count; }
void exbrdata_add_count(NodeId icon, int32_t delta) { (void)icon; (void)delta; }
int32_t exbrdata_get_path_count(NodeId icon) { (void)icon; return 0; }
NodeId exbrdata_get_last(NodeId icon) { (void)icon; return 0; }
void exbrdata_set_last(NodeId icon, NodeId last) { (void)icon; (void)last; }
int32_t exbrdata_get_status(NodeId icon) { (void)icon; return 0; }
void exbrdata_set_status(NodeId icon, int32_t status) { (void)icon; (void)status; }
int32_t exbrdata_get_erase_mask(NodeId icon) { (void)icon; return 0; }
void exbrdata_set_erase_mask(NodeId icon, int32_t mask) { (void)icon; (void)mask; }
int32_t exbrdata_get_interrupted(NodeId icon) { (void)icon; return 0; }
void exbrdata_set_interrupted(NodeId icon, int32_t on) { (void)icon; (void)on; }
int32_t exbrdata_get_force_caps(NodeId icon) { (void)icon; return 0; }
void exbrdata_set_force_caps(NodeId icon, int32_t on) { (void)icon; (void)on; }
int32_t exbrdata_get_rearm(NodeId icon) { (void)icon; return 1; }
void exbrdata_set_rearm(NodeId icon, int32_t on) { (void)icon; (void)on; }
int32_t exbrdata_get_time_expired(NodeId icon) { (void)icon; return 0; }
void exbrdata_set_time_expired(NodeId icon, int32_t on) { (void)icon; (void)on; }
int32_t exbrdata_get_icon_time(NodeId icon) { (void)icon; return 0; }
int32_t exbrdata_control_icon_time(NodeId icon, int32_t command) { (void)icon; (void)command; return 0; }
void exbrdata_restart_response_time(NodeId icon) { (void)icon; }
void exbrdata_record_response_time(NodeId icon) { (void)icon; }
int32_t exbrdata_get_response_time(NodeId icon) { (void)icon; return 0; }
MemHandle exbrdata_get_erase_set(NodeId icon) { (void)icon; return 0; }
void exbrdata_set_erase_set(NodeId icon, MemHandle set) { (void)icon; (void)set; }
NodeId exbrdata_get_object_matched(NodeId icon) { (void)icon; return 0; }
void exbrdata_set_object_matched(NodeId icon, NodeId object) { (void)icon; (void)object; }
void exbrdata_walk_erase_sets(ExbrdataSetFn routine, void* data) { (void)routine; (void)data; }
