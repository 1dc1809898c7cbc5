/*
 * Log: the station's log lines.
 *
 * Each call of log_OutputEx appends one line to the day's file "<folder>/YYYY-MM-DD.log":
 *     2024-05-01 09:30:00.123 [4] <the formatted message>
 * A trailing line break of the message is dropped and any other control character is written
 * as \xNN, so that one call always makes exactly one line. The folder is the one given to
 * _log_SetLogPath; before that it is $XDG_STATE_HOME/<program name>/log (default
 * ~/.local/state/<program name>/log). The folder is created when missing. Lines are also echoed
 * to standard error while echo is on. Every function is safe from any thread, and a file that
 * cannot be written loses only its lines, never the caller's work.
 *
 * Outside text (names, paths, card data) must go in as an argument of the format, never as the
 * format itself.
 */
#ifndef ORVIDA_LOG_H
#define ORVIDA_LOG_H

#if defined(__GNUC__)
#define LOG_API __attribute__((visibility("default")))
#define LOG_PRINTF_FORMAT(f, a) __attribute__((format(printf, f, a)))
#else
#define LOG_API
#define LOG_PRINTF_FORMAT(f, a)
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* Levels the station uses. */
#define LOG_LEVEL_ERROR 2
#define LOG_LEVEL_WARNING 3
#define LOG_LEVEL_INFO 4
#define LOG_LEVEL_DEBUG 5

/* Later lines go into `folder` (UTF-8). Returns 0, or -1 for a NULL or empty folder (the
 * folder in use stays). */
LOG_API int _log_SetLogPath(const char *folder);

/* `fileOutput` non-zero writes lines to the file (the default); `maxLevel` > 0 drops lines whose
 * level is above it (0: keep every level, the default); `consoleEcho` non-zero echoes lines on
 * standard error (default off). Returns 0. */
LOG_API int _log_Conf(int fileOutput, int maxLevel, int consoleEcho);

/* Writes one line at `level`. Returns 0 when the line was written or dropped by the level
 * filter, -1 when the file could not be written. */
LOG_API int log_OutputEx(int level, const char *format, ...) LOG_PRINTF_FORMAT(2, 3);

/* The file the next line goes to (UTF-8, NUL-terminated within `size` bytes). Returns its
 * length, or -1 when it does not fit. */
LOG_API int log_CurrentFile(char *buffer, int size);

#ifdef __cplusplus
}
#endif

#endif
