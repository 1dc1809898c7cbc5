// The station's settings: one ini file, read afresh by every getter and written at once by every
// setter, so a value set anywhere is seen by the next read anywhere else. No state is kept in
// memory except the computed defaults of three string keys.
//
// The file is <config folder>/Vantrel/Orvida/Orvida.ini, where the config folder is
// $XDG_CONFIG_HOME (default ~/.config). Its folder is created by the first write that needs it.
// Each single read or write is atomic (the shared ini engine holds one lock and replaces the
// file whole), so getters may run on any thread.
#pragma once

#include <QString>

// ---- Primitives on the program's section --------------------------------------------------

// The settings file path (UTF-8), built afresh at each call.
QString configFilePath();

// True when `path` exists; with a non-zero mask it must also carry one of those attribute bits
// (FILE_ATTRIBUTE_... of winshim.h).
bool fileExists(const QString &path, unsigned attributeMask);

// The key's value as a decimal integer (a leading sign is allowed, parsing stops at the first
// other character, no digits read as 0, out of range saturates); -1 when the key or the file is
// missing or the value is empty.
int readConfigInt(const char *key);
bool writeConfigInt(const char *key, int value);

// Copies the value ("" when missing) into `buffer` of `size` bytes. False when it did not fit,
// in which case the caller treats it as missing.
bool readConfigString(const char *key, char *buffer, int size);
bool writeConfigString(const char *key, const char *text);

// True when a string value reads back exactly as it is written: it fits the read buffer (at most
// 257 bytes of UTF-8), holds no line break or NUL, and has no blanks at either end (the file
// keeps values trimmed). A value that fails this is written but reads back otherwise.
bool isStorableString(const QString &value);

// ---- Start-up -----------------------------------------------------------------------------

// True when the settings file exists, whatever it holds.
bool isConfigValid();

// Writes the fifteen default values in their fixed order, stopping at the first failed write.
bool writeDefaultConfig();

// ---- One getter and one setter per key ----------------------------------------------------
// Setters return whether the write succeeded.

int getVerifyThreshold(); // 60
bool setVerifyThreshold(int value);
int getVerifyTimeout(); // seconds, 5
bool setVerifyTimeout(int value);
int getVerifyAutoResetTime(); // seconds, 5
bool setVerifyAutoResetTime(int value);
int getEnableFullScreen(); // 1 = start maximised, 0
bool setEnableFullScreen(int value);
int getEnableConsolePrint(); // non-zero = echo log lines, 0
bool setEnableConsolePrint(int value);
int getEnableLivenessDetection(); // non-zero = liveness step on, 0
bool setEnableLivenessDetection(int value);
int getEnableImageModel(); // 1 = image model may be chosen, 0
bool setEnableImageModel(int value);
int getEnableModuleModel(); // 1 = card module verification supported, 0
bool setEnableModuleModel(int value);
int getVerifyModel(); // 1 image model, 2 module model; 1
bool setVerifyModel(int value);
QString getExportRecordDir(); // path of the workbook exported last, ""
bool setExportRecordDir(const QString &value);

// Camera choices: the raw value, -1 when missing.
int getAssistSubtype();
bool setAssistSubtype(int value);
int getAssistResolution();
bool setAssistResolution(int value);
int getMainSubtype();
bool setMainSubtype(int value);
int getMainResolution();
bool setMainResolution(int value);

QString getDatabasePath(); // folder of the record database; documents folder + "/Orvida"
bool setDatabasePath(const QString &value);
// The record database file the station had open at its last start, move or close; "" before the
// first. A start that cannot find that file says so before it makes a new one there. Written only
// when it changes; a name the settings cannot keep is not written (false).
QString getLastDatabaseFile();
bool setLastDatabaseFile(const QString &value);
bool getIsDatabaseClone(); // stored as an int; true unless 0 or missing
bool setIsDatabaseClone(bool value);
int getEnableScreenshot(); // 0
bool setEnableScreenshot(int value);
QString getScreenshotPath(); // documents folder + "/Orvida/Screenshot"
bool setScreenshotPath(const QString &value);
QString getScreenshotPrefix(); // "IMAGE"
bool setScreenshotPrefix(const QString &value);
int getScreenshotName(); // 0 custom + serial number, 1 date + time; -1 when missing
bool setScreenshotName(int value);

// The reader plug-in name, key "idcard" of section "ZR", which the card library reads too;
// "" when missing.
QString getReaderLibrary();
bool setReaderLibrary(const QString &value);
