// The editor's side of the expressions embedded in display text: the edit
// record's text and runs in the form script/embed reads and changes them.
#pragma once

// Installs the editor as the embedded expressions' editor service
// (embed_install_editor), every operation at once; start-up calls it.
void edembed_install();
