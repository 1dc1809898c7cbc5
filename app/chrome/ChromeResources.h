// The program's pictures live in a Qt resource compiled into this static library; a static
// library's resources must be registered once before the first ":/images/..." lookup.
#pragma once

// Registers the pictures; safe to call any number of times, from the GUI thread.
void initChromeResources();
