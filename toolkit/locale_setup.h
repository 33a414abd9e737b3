#pragma once

// Puts the process into the POSIX locale once, so that collation and number
// formatting behave the same everywhere. Later calls do nothing.
void KtInitLocale();
