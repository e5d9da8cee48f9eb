// The standard folders, as host paths (UTF-8, no final slash).
// The Windows folder holds the settings, the log and the records folder: it is
// $KORVANA_HOME when set, else $XDG_CONFIG_HOME/korvana, else
// ~/.config/korvana. The System folder is its sub-folder "SYSTEM". The
// program folder is the folder of the running executable.
#pragma once

#include <string>

std::string pfolders_windows_dir();
std::string pfolders_system_dir();
// Empty when the executable's path cannot be had.
std::string pfolders_program_dir();
std::string pfolders_program_file();
// The program's data folder: $XDG_DATA_HOME/korvana, else
// ~/.local/share/korvana.
std::string pfolders_data_dir();
