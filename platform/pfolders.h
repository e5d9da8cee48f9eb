// The standard folders, as host paths (UTF-8, no final slash).
// The Windows folder holds the settings, the log and the records folder: it is
// $KORVANA_HOME when set, else $XDG_CONFIG_HOME/korvana, else
// ~/.config/korvana. The System folder is its sub-folder "SYSTEM".
#pragma once

#include <string>

std::string pfolders_windows_dir();
std::string pfolders_system_dir();
