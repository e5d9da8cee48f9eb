// The page search of a running piece over the find engine: one search at a
// time as the engine asks for it (engine/exhylk.h, PageSearchSettings), its
// matches one by one, its progress and the texts of its matches.
//
// Invariants: a search owns its FindState and FindSettings until
// fndpage_end; a scope icon is searched with all below it; the root's own
// texts are never reported.
#pragma once

#include <cstdint>

#include "engine/exhylk.h"

void* fndpage_begin(const PageSearchSettings* settings);
int32_t fndpage_next(void* search, PageSearchMatch* match);
void fndpage_progress(void* search, int32_t* searched, int32_t* total);
void fndpage_end(void* search);
int32_t fndpage_text(uint32_t icon, int32_t member, char* buffer, int32_t size);

// Installs the page search above whole as the engine's (exhylk_set_page_search);
// called once at start-up.
void fndpage_install();
