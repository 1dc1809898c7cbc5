#include "IdCard.h"

#include "Helper.h"
#include "Log.h"
#include "Settings.h"
#include "winshim.h"
#include "zr.h"

#include <QImage>
#include <climits>
#include <cstdint>

namespace {

// Reader plug-ins in the order they are probed.
const char *const kReaderPlugins[] = {
    "idcard_alven.dll", "reader_bosk.dll", "reader_carem.dll", "reader_dutin.dll", "idcard_Dalmet.dll",
    "idcard_vantrel.dll",
};

void logInfo(const char *source, const QString &message)
{
    log_OutputEx(LOG_LEVEL_INFO, "(%s)  %s\r\n", source, message.toUtf8().constData());
}

// Leading blanks, an optional sign, then digits up to the first other character; no digits give
// 0. Values beyond int saturate instead of overflowing.
int parseNumber(const char *text)
{
    while (*text == ' ' || (*text >= '\t' && *text <= '\r'))
        ++text;
    bool negative = false;
    if (*text == '+' || *text == '-')
        negative = *text++ == '-';
    int64_t value = 0;
    for (; *text >= '0' && *text <= '9'; ++text) {
        value = value * 10 + (*text - '0');
        if (value > int64_t(INT_MAX) + 1)
            value = int64_t(INT_MAX) + 1;
    }
    if (negative)
        return int(-value);
    return value > INT_MAX ? INT_MAX : int(value);
}

// A date as a card gives it: year, month and day in three numeric fields.
struct CardDate {
    int year;
    int month;
    int day;

    // Three zeros: the card has no such date (a long-term card's end).
    bool isZero() const { return year == 0 && month == 0 && day == 0; }

    // A four-digit year and a day that exists, otherwise an invalid date.
    QDate toDate() const
    {
        if (year < 1 || year > 9999)
            return QDate();
        return QDate(year, month, day);
    }
};

class FieldReader {
public:
    QString text(int index) { return QString::fromUtf8(fetch(index)); }
    int number(int index) { return parseNumber(fetch(index)); }
    CardDate date(int firstIndex) { return {number(firstIndex), number(firstIndex + 1), number(firstIndex + 2)}; }

private:
    const char *fetch(int index)
    {
        m_buffer[0] = '\0';
        zrGetIdCardData(index, m_buffer);
        m_buffer[sizeof m_buffer - 1] = '\0';
        return m_buffer;
    }

    char m_buffer[ZR_FIELD_BUFFER_SIZE];
};

} // namespace

IdCard::IdCard()
{
    qRegisterMetaType<IdCardMsg>("IdCardMsg");
    logInfo("IdCard::IdCard", getReaderLibrary());
    startReader();
}

IdCard::~IdCard()
{
    releasePhoto();
    if (m_initSuccess)
        zrDeinitIdCard();
}

bool IdCard::IsInitSuccess() const
{
    return m_initSuccess;
}

const IdCardMsg &IdCard::idCardMsg() const
{
    return m_idCardMsg;
}

void IdCard::startReader()
{
    m_initSuccess = zrInitIdCard() == 0;
}

void IdCard::SetIdCardTraversal()
{
    const QString configured = getReaderLibrary();
    logInfo("IdCard::SetIdCardTraversal", configured);
    bool first = true;
    for (const char *plugin : kReaderPlugins) {
        // The first candidate is tried whatever the flag says; the others only until one starts.
        if (!first && m_initSuccess)
            break;
        first = false;
        const QString candidate = QString::fromLatin1(plugin);
        if (candidate == configured) // exact: a name differing in case is still tried
            continue;
        setReaderLibrary(candidate);
        startReader();
    }
}

bool IdCard::readIdcard()
{
    if (!m_initSuccess)
        return false;
    if (zrReadIdCard() != 0)
        return false;
    logInfo("IdCard::readIdcard", QStringLiteral("zrReadIdCard End."));

    FieldReader fields;
    IdCardMsg msg;
    msg.name = fields.text(ZR_FIELD_NAME);
    msg.gender = fields.text(ZR_FIELD_GENDER);
    msg.nation = fields.text(ZR_FIELD_NATION);
    msg.birthDate = fields.date(ZR_FIELD_BIRTH_YEAR).toDate();
    msg.address = fields.text(ZR_FIELD_ADDRESS);
    msg.number = fields.text(ZR_FIELD_NUMBER);
    msg.signOffice = fields.text(ZR_FIELD_OFFICE);
    msg.validStart = fields.date(ZR_FIELD_VALID_START_YEAR).toDate();
    const CardDate end = fields.date(ZR_FIELD_VALID_END_YEAR);

    const QString dateFormat = QStringLiteral("yyyy.MM.dd");
    if (end.isZero()) {
        msg.validEnd = QDate();
        msg.validDate = QStringLiteral("%1-").arg(msg.validStart.toString(dateFormat));
    } else {
        msg.validEnd = end.toDate();
        msg.validDate =
            QStringLiteral("%1-%2").arg(msg.validStart.toString(dateFormat), msg.validEnd.toString(dateFormat));
    }
    msg.chipSerialNumber = fields.text(ZR_FIELD_CHIP_SERIAL);

    // Each read starts without a photo, so a card that gives none never shows the previous
    // holder's.
    releasePhoto();
    if (HBITMAP bitmap = zrGetIdCardImage(ZR_IMAGE_PHOTO)) {
        m_pPhoto = zvCreateImageFromDDB(bitmap, 0);
        DeleteObject(bitmap);
        QImage image;
        if (m_pPhoto && Helper::zvImg2QImg(m_pPhoto, image))
            msg.photo = QPixmap::fromImage(image);
    }

    m_idCardMsg = msg;
    emit IdCardMsgChanged(QVariant::fromValue(m_idCardMsg));
    return true;
}

ZvImage IdCard::getCardImage()
{
    if (!readIdcard() || !m_pPhoto)
        return nullptr;
    ZvSize size{zvGetImageProperty(m_pPhoto, ZV_IMAGE_WIDTH), zvGetImageProperty(m_pPhoto, ZV_IMAGE_HEIGHT)};
    ZvImage copy = zvCreateImage(&size, 3, 0, -1, 0);
    if (!copy)
        return nullptr;
    if (zvCopyImage(copy, m_pPhoto) != 0) {
        zvReleaseImage(copy);
        return nullptr;
    }
    return copy;
}

void IdCard::releasePhoto()
{
    zvReleaseImage(m_pPhoto);
    m_pPhoto = nullptr;
}
