// The open piece's service: a record of no piece until the shell installs
// its own.
#include "core/curpiece.h"

namespace {

// Keeps two function pointers through which the current piece's record and open state are reached.
// The queries below call through them each time, so an install or reset takes effect at the next
// call.
PieceRecord g_curpiece_none{};
PieceRecord* curpiece_no_piece() { return &g_curpiece_none; }
int curpiece_none_open() { return 0; }

constexpr OpenPieceService kCurpieceDefaults{curpiece_no_piece, curpiece_none_open};
OpenPieceService g_curpiece = kCurpieceDefaults;

}  // namespace

void curpiece_install(const OpenPieceService& service) {
  g_curpiece.current = service.current ? service.current : kCurpieceDefaults.current;
  g_curpiece.is_open = service.is_open ? service.is_open : kCurpieceDefaults.is_open;
}

void curpiece_reset() {
  g_curpiece = kCurpieceDefaults;
  // Callers get a writable pointer to this record, so a reset also clears what they stored in it.
  g_curpiece_none = PieceRecord{};
}

const OpenPieceService& curpiece_service() { return g_curpiece; }

PieceRecord* curpiece_record() { return g_curpiece.current(); }

int curpiece_is_open() { return g_curpiece.is_open(); }

SpecRoot* curpiece_spec() { return curpiece_is_open() ? curpiece_record()->spec : nullptr; }

int32_t curpiece_is_converted() { return curpiece_record()->converted != 0 ? 1 : 0; }
