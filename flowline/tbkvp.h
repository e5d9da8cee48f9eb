// The toolbox's links to the main window.
//
// Until the main window has a toolbar, asking it to refresh its button
// states does nothing.
#pragma once

void tbkvp_request_toolbar_update();
