// A slow disk for the record store's long steps: SQLite's reads in this process take longer, so
// that a test sees them in progress on a small file.
#pragma once

namespace recordtest {

// From now on each read SQLite makes in this process waits `microseconds` first (0: none).
// Connections opened before keep their speed.
void slowReads(int microseconds);

} // namespace recordtest
