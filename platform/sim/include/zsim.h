/*
 * zsim: control of the simulated devices behind zv, zd and zr, for tests and tools.
 *
 * The simulated backend runs when the environment variable ORVIDA_SIM names a scenario file
 * (platform/README.md describes the format) at the first call of any layer, or after zsimReset
 * with a path. A scenario file that cannot be read gives a clear error (zsimScenarioError, the
 * log, standard error) and a simulation without devices: no camera, no face functions, no card
 * reader.
 *
 * The journal holds one entry per call of zv, zd and zr, in call order:
 *     <function>(<arguments>) = <result>
 * for example  zvCreateDevice(1, 0) = dev#1  or  zdSetText(view#2, "Opening video", 0) = 0.
 * Handles are written as <kind>#<serial> (dev, img, view, video, font, bitmap) or NULL, texts in
 * double quotes with \" \\ and \xNN escapes, and a few entries end with notes in braces, such
 * as zrInitIdCard() = 0 {plugin "idcard_Dalmet.dll"}. When ORVIDA_SIM_JOURNAL names a file, each
 * entry is also appended to it as a line, prefixed with the milliseconds since the process
 * started. The journal in memory keeps the latest 100000 entries.
 */
#ifndef ORVIDA_ZSIM_H
#define ORVIDA_ZSIM_H

#if defined(__GNUC__)
#define ZSIM_API __attribute__((visibility("default")))
#else
#define ZSIM_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* 1 when the simulated backend is in use, 0 for the real one. */
ZSIM_API int zsimActive(void);

/* Starts over with the scenario file `path` (NULL: the one ORVIDA_SIM names, or the real backend
 * when it is unset): the scenario's clock, its scripted sequences, its cards and the cameras'
 * attached state begin again and the journal is emptied. Handles already made stay valid.
 * Call it while no device enumeration runs (before zdInitDevs or after zdDeinitDevs).
 * 0 when the scenario was loaded (or the real backend chosen), -1 when it could not be read. */
ZSIM_API int zsimReset(const char *path);

/* Checks a scenario file without using it: 0 when it is valid; -1 with the reason in `error`
 * (NUL-terminated within `size` bytes, may be NULL). */
ZSIM_API int zsimCheckScenario(const char *path, char *error, int size);

/* The reason the current scenario could not be read ("" when it was); returns its length. */
ZSIM_API int zsimScenarioError(char *buffer, int size);

/* Number of entries in the journal. */
ZSIM_API int zsimJournalCount(void);

/* Copies entry `index` (0 = oldest kept) NUL-terminated into `buffer`; returns its full length
 * (more than size - 1 when it was cut), or -1 when there is no such entry. */
ZSIM_API int zsimJournalEntry(int index, char *buffer, int size);

/* Number of entries of the function `name` (exact name, such as "zdCreateVideo"). */
ZSIM_API int zsimJournalCountOf(const char *name);

/* Empties the journal in memory (the file keeps its lines). */
ZSIM_API void zsimJournalClear(void);

#ifdef __cplusplus
}
#endif

#endif
