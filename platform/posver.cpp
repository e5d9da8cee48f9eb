/*
 * Answers the version last given to posver_set, kept as a copy, or kDefault when none is set.
 */
#include "platform/posver.h"

namespace {

constexpr PosVersion kDefault{true, POSVER_NT, 4, 0, 4};

bool g_overridden = false;
PosVersion g_version = kDefault;

}  // namespace

PosVersion posver_query() { return g_overridden ? g_version : kDefault; }

void posver_set(const PosVersion* version) {
  g_overridden = version != nullptr;
  if (version) g_version = *version;
}
