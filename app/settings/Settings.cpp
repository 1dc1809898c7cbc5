/*
 * Reads and writes the station's settings in an ini file under the user's application-data folder,
 * using the Windows private-profile calls. Integers and strings live in the program's section, and
 * the reader library lives under one key of a section of its own. Getters built on intOr or
 * stringOr fall back to a built-in default when a key is missing. The others return -1 or an empty
 * string as they find them. Every write goes through writeString, which first creates the file's
 * folder; the only other state is the function-local statics that hold the default paths.
 */
#include "Settings.h"

#include "winshim.h"

#include <QByteArray>
#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

namespace {

// The program's section is looked up under one spelling and written under another; the ini
// engine compares names without case, so both reach the same section.
const char *const kReadSection = "Orvida set";
const char *const kWriteSection = "Orvida Set";
const char *const kReaderSection = "ZR";
const char *const kReaderKey = "idcard";

// Values longer than this buffer allows count as missing.
constexpr int kStringBufferSize = MAX_PATH;

// Rebuilt on every call, so a failure to find the config folder gives an empty result each time
// rather than a cached path.
QByteArray filePathBytes()
{
    return configFilePath().toUtf8();
}

// The ini engine never creates folders; the station makes its own on the first write.
bool ensureFolder(const QString &file)
{
    // mkpath also succeeds when the folder already exists, so this only fails when it cannot be
    // made.
    return QDir().mkpath(QFileInfo(file).absolutePath());
}

bool readString(const char *section, const char *key, char *buffer, int size)
{
    // No usable buffer: nothing is written and the read counts as failed.
    if (!buffer || size <= 0)
        return false;
    buffer[0] = '\0';
    const QByteArray file = filePathBytes();
    if (file.isEmpty())
        return true; // no settings file: the value is missing, not too long
    // The call answers the number of characters copied, without the terminator; a value too big
    // for the buffer is cut to size - 1 characters.
    const DWORD copied = GetPrivateProfileStringA(section, key, "", buffer, static_cast<DWORD>(size),
                                                  file.constData());
    const DWORD length = static_cast<DWORD>(size);
    // With size 260, a copy of 259 (cut) or 258 counts as too long, so the longest value read
    // whole is 257 bytes, the limit isStorableString applies. The buffer may still hold the cut
    // text.
    return !(copied + 1 == length || copied + 2 == length);
}

bool writeString(const char *section, const char *key, const char *text)
{
    const QString path = configFilePath();
    if (path.isEmpty() || !text || !ensureFolder(path))
        return false;
    // The folder is made before the write because the ini engine would fail on a missing folder.
    return WritePrivateProfileStringA(section, key, text, path.toUtf8().constData()) != FALSE;
}

// A string key through the fixed-size buffer; a value too long for it reads as empty.
QString stringValue(const char *section, const char *key)
{
    // A failed read discards whatever partial text the buffer holds.
    char buffer[kStringBufferSize];
    if (!readString(section, key, buffer, sizeof buffer))
        return QString();
    return QString::fromUtf8(buffer);
}

int intOr(const char *key, int fallback)
{
    const int value = readConfigInt(key);
    // A stored -1 cannot be told from a missing key and also reads as the fallback.
    return value == -1 ? fallback : value;
}

QString stringOr(const char *key, const QString &fallback)
{
    const QString value = stringValue(kReadSection, key);
    // A key present with an empty value also reads as the fallback.
    return value.isEmpty() ? fallback : value;
}

bool setString(const char *key, const QString &value)
{
    return writeConfigString(key, value.toUtf8().constData());
}

const QString &documentsFolder()
{
    // Computed once, on the first call, and shared by the default paths below.
    static const QString folder = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    return folder;
}

const QString &defaultDatabasePath()
{
    static const QString path = documentsFolder() + "/Orvida";
    return path;
}

const QString &defaultScreenshotPath()
{
    static const QString path = documentsFolder() + "/Orvida/Screenshot";
    return path;
}

const QString &defaultScreenshotPrefix()
{
    static const QString prefix = QStringLiteral("IMAGE");
    return prefix;
}

} // namespace

QString configFilePath()
{
    // The last argument asks the shell to create the application-data folder when it is missing.
    char folder[MAX_PATH];
    // Without a known config folder there is no settings file: a bare relative path would land
    // the file at the root of the file system.
    if (!SHGetSpecialFolderPathA(nullptr, folder, CSIDL_APPDATA, TRUE))
        return QString();
    return QString::fromUtf8(folder) + "/Vantrel/Orvida/Orvida.ini";
}

bool fileExists(const QString &path, unsigned attributeMask)
{
    if (path.isEmpty())
        return false;
    // A mask of 0 accepts any existing file or folder; otherwise at least one masked attribute bit
    // must be set.
    const DWORD attributes = GetFileAttributesA(path.toUtf8().constData());
    if (attributes == INVALID_FILE_ATTRIBUTES)
        return false;
    return attributeMask == 0 || (attributes & attributeMask) != 0;
}

int readConfigInt(const char *key)
{
    const QByteArray file = filePathBytes();
    if (file.isEmpty() || !key)
        return -1;
    // A missing file, key or name gives the -1 default through the unsigned return and the cast
    // back.
    return static_cast<int>(GetPrivateProfileIntA(kReadSection, key, -1, file.constData()));
}

bool writeConfigInt(const char *key, int value)
{
    // Stored as decimal text, so ints and strings share one write path.
    return writeConfigString(key, QByteArray::number(value).constData());
}

bool readConfigString(const char *key, char *buffer, int size)
{
    return readString(kReadSection, key, buffer, size);
}

bool writeConfigString(const char *key, const char *text)
{
    return writeString(kWriteSection, key, text);
}

bool isStorableString(const QString &value)
{
    // Mirrors readString's limit: with a 260-byte buffer, at most 257 bytes can be read back
    // whole.
    const QByteArray bytes = value.toUtf8();
    // readConfigString's rule: two characters short of the buffer or more count as not read.
    if (bytes.size() > kStringBufferSize - 3)
        return false;
    // NUL would cut the text, and line breaks would split the ini line.
    for (const char c : bytes) {
        if (c == '\0' || c == '\n' || c == '\r')
            return false;
    }
    const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\f' || c == '\v'; };
    // Leading or trailing blanks are refused so the value reads back exactly as written;
    // setLastDatabaseFile relies on that exact comparison.
    return bytes.isEmpty() || (!blank(bytes.front()) && !blank(bytes.back()));
}

bool isConfigValid()
{
    return fileExists(configFilePath(), 0);
}

bool writeDefaultConfig()
{
    // The chain stops at the first failed write and leaves the later keys as they were. Camera
    // subtypes and resolutions are written as -1, the value their getters give for missing.
    return setVerifyThreshold(60) && setVerifyTimeout(5) && setVerifyAutoResetTime(5) && setEnableFullScreen(0)
           && setEnableConsolePrint(0) && setEnableLivenessDetection(0) && setEnableImageModel(0)
           && setEnableModuleModel(0) && setVerifyModel(1) && setExportRecordDir(QString()) && setAssistSubtype(-1)
           && setAssistResolution(-1) && setMainSubtype(-1) && setMainResolution(-1)
           && setReaderLibrary(QStringLiteral("idcard_Dalmet.dll"));
}

int getVerifyThreshold() { return intOr("VerifyThreshold", 60); }
bool setVerifyThreshold(int value) { return writeConfigInt("VerifyThreshold", value); }
int getVerifyTimeout() { return intOr("VerifyTimeout", 5); }
bool setVerifyTimeout(int value) { return writeConfigInt("VerifyTimeout", value); }
int getVerifyAutoResetTime() { return intOr("VerifyAutoResetTime", 5); }
bool setVerifyAutoResetTime(int value) { return writeConfigInt("VerifyAutoResetTime", value); }
int getEnableFullScreen() { return intOr("EnableFullScreen", 0); }
bool setEnableFullScreen(int value) { return writeConfigInt("EnableFullScreen", value); }
int getEnableConsolePrint() { return intOr("EnableConsolePrint", 0); }
bool setEnableConsolePrint(int value) { return writeConfigInt("EnableConsolePrint", value); }
int getEnableLivenessDetection() { return intOr("EnableLivenessDetection", 0); }
bool setEnableLivenessDetection(int value) { return writeConfigInt("EnableLivenessDetection", value); }
int getEnableImageModel() { return intOr("EnableImageModel", 0); }
bool setEnableImageModel(int value) { return writeConfigInt("EnableImageModel", value); }
int getEnableModuleModel() { return intOr("EnableModuleModel", 0); }
bool setEnableModuleModel(int value) { return writeConfigInt("EnableModuleModel", value); }
int getVerifyModel() { return intOr("VerifyModel", 1); }
bool setVerifyModel(int value) { return writeConfigInt("VerifyModel", value); }
QString getExportRecordDir() { return stringValue(kReadSection, "ExportRecordDir"); }
bool setExportRecordDir(const QString &value) { return setString("ExportRecordDir", value); }

// No fallback here: a missing key is answered as -1, the same value writeDefaultConfig stores.
int getAssistSubtype() { return readConfigInt("AssistSubtype"); }
bool setAssistSubtype(int value) { return writeConfigInt("AssistSubtype", value); }
int getAssistResolution() { return readConfigInt("AssistResolution"); }
bool setAssistResolution(int value) { return writeConfigInt("AssistResolution", value); }
int getMainSubtype() { return readConfigInt("MainSubtype"); }
bool setMainSubtype(int value) { return writeConfigInt("MainSubtype", value); }
int getMainResolution() { return readConfigInt("MainResolution"); }
bool setMainResolution(int value) { return writeConfigInt("MainResolution", value); }

QString getDatabasePath() { return stringOr("DatabasePath", defaultDatabasePath()); }
bool setDatabasePath(const QString &value) { return setString("DatabasePath", value); }
QString getLastDatabaseFile() { return stringValue(kReadSection, "LastDatabaseFile"); }
bool setLastDatabaseFile(const QString &value)
{
    // Asked at every start, move and close: the file is written only when it changes.
    if (!isStorableString(value))
        return false;
    // When the read-back equals the new value, nothing is written and the answer is true.
    return getLastDatabaseFile() == value || setString("LastDatabaseFile", value);
}

bool getIsDatabaseClone()
{
    const int value = readConfigInt("IsDatabaseClone");
    // Missing (-1) and 0 both read as false; any other number is true.
    return value != 0 && value != -1;
}

bool setIsDatabaseClone(bool value) { return writeConfigInt("IsDatabaseClone", value ? 1 : 0); }
int getEnableScreenshot() { return intOr("EnableScreenshot", 0); }
bool setEnableScreenshot(int value) { return writeConfigInt("EnableScreenshot", value); }
QString getScreenshotPath() { return stringOr("ScreenshotPath", defaultScreenshotPath()); }
bool setScreenshotPath(const QString &value) { return setString("ScreenshotPath", value); }
QString getScreenshotPrefix() { return stringOr("ScreenshotPrefix", defaultScreenshotPrefix()); }
bool setScreenshotPrefix(const QString &value) { return setString("ScreenshotPrefix", value); }
int getScreenshotName() { return readConfigInt("ScreenshotName"); }
bool setScreenshotName(int value) { return writeConfigInt("ScreenshotName", value); }

// Read from its own section, not the program's one; empty when missing, with no default applied
// here.
QString getReaderLibrary() { return stringValue(kReaderSection, kReaderKey); }

bool setReaderLibrary(const QString &value)
{
    return writeString(kReaderSection, kReaderKey, value.toUtf8().constData());
}
