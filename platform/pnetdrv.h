// The mapped network drives of the machine: pairs of a local name ("X:") and
// the network path it stands for ("\\server\share"), Windows-1252 text.
//
// Linux has no such mapping, so the list is empty unless a provider is set.
// Tests set one to stand in for a machine with mapped drives; the path layer
// (ppath) resolves network paths through the same list, so a file under a
// mapped network path is reached through the drive map of its letter.
#pragma once

#include <string>
#include <vector>

struct PnetDrive {
  std::string local;   // "X:"
  std::string remote;  // "\\server\share"
};

// Fills out with the connected drives; answers 0, or a Windows error number
// when the enumeration cannot be opened (the list is then empty).
using PnetdrvProvider = int (*)(std::vector<PnetDrive>* out);

int pnetdrv_enumerate(std::vector<PnetDrive>* out);
// Test hook: null goes back to the default, which has no drives.
void pnetdrv_set_provider(PnetdrvProvider provider);
