// The operations behind the host's interface objects (see zoxhost): update
// callbacks of a display object, drawing contexts with Blit, the handle
// table, texts about the program, the presentation's drawing context and
// memory streams. Every operation checks what a plug-in passes: an unknown
// handle, kind, mode or type gets its code and changes nothing.
#pragma once

#include <cstdint>

#include "media/zoxabi.h"

extern const ZoxHandleServicesOps kZoxservHandleOps;
extern const ZoxPlayerServicesOps kZoxservPlayerOps;
extern const ZoxInfoServicesOps kZoxservInfoOps;
extern const ZoxDrawContextOps kZoxservDrawContextOps;
extern const ZoxDrawHelperOps kZoxservDrawHelperOps;
extern const ZoxStreamOps kZoxservStreamOps;
extern const ZoxStreamOpenerOps kZoxservStreamOpenerOps;
extern const ZoxChangeCallbackOps kZoxservChangeOps;
extern const ZoxOwnerCallbackOps kZoxservOwnerOps;

// Class initialisers and disposers.
ZoxResult zoxserv_init_host_app(ZoxUnknown* object);
void zoxserv_dispose_host_app(ZoxUnknown* object);
void zoxserv_dispose_draw_context(ZoxUnknown* object);
void zoxserv_dispose_stream(ZoxUnknown* object);

// Information text types.
constexpr int32_t kZoxservInfoUser = 1;
constexpr int32_t kZoxservInfoProgramFile = 4;
constexpr int32_t kZoxservInfoProduct = 5;
constexpr int32_t kZoxservInfoVersion = 6;
constexpr uint16_t kZoxservUserString = 7895;
