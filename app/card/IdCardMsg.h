// One card read: the card's text fields, dates and chip photo. Travels between threads inside a
// QVariant under the type name "IdCardMsg".
#pragma once

#include <QDate>
#include <QMetaType>
#include <QPixmap>
#include <QString>

struct IdCardMsg {
    QString name;
    QString gender;
    QString nation;
    QDate birthDate;
    QString address;
    QString number;
    QString signOffice;
    QDate validStart;
    QDate validEnd; // invalid for a card without an end date
    QString validDate; // "yyyy.MM.dd-yyyy.MM.dd", or "yyyy.MM.dd-" without an end date
    QString chipSerialNumber;
    QPixmap photo; // null when the card gave no photo
};

Q_DECLARE_METATYPE(IdCardMsg)
