// The card panel: five labelled read-only fields for the operator, and four more fields that
// hold the rest of the card data without being shown.
#pragma once

#include "IdCardMsg.h"

#include <QFrame>

class QLineEdit;

class IdCardMsgView : public QFrame {
    Q_OBJECT

public:
    IdCardMsgView();
    ~IdCardMsgView() override;

    void setIdCardMsg(const IdCardMsg &msg);
    void clear();

private:
    QLineEdit *addField(const char *objectName);

    QLineEdit *m_pNameEdit;
    QLineEdit *m_pGenderEdit;
    QLineEdit *m_pBirthDateEdit;
    QLineEdit *m_pNumberEdit;
    QLineEdit *m_pValidDateEdit;
    QLineEdit *m_pNationEdit;
    QLineEdit *m_pAddressEdit;
    QLineEdit *m_pSignOfficeEdit;
    QLineEdit *m_pChipSerialNumberEdit;
};
