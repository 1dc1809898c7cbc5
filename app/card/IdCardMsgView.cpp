/*
 * Builds the card panel. addField makes nine focusless line edits owned by the frame, a grid shows
 * five of them beside translated labels, and the other four stay hidden. setIdCardMsg copies one
 * IdCardMsg into all nine fields, formatting the birth date as yyyy.MM.dd, and clear empties them
 * all. The fields must exist before the layout's row table reads their pointers.
 */
#include "IdCardMsgView.h"

#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <utility>

IdCardMsgView::IdCardMsgView()
{
    // Every edit is created here, ahead of the rows table below, which would otherwise take
    // uninitialised pointers into the layout.
    m_pNameEdit = addField("nameEdit");
    m_pGenderEdit = addField("genderEdit");
    m_pBirthDateEdit = addField("birthDateEdit");
    m_pNumberEdit = addField("numberEdit");
    m_pValidDateEdit = addField("validDateEdit");
    m_pNationEdit = addField("nationEdit");
    m_pAddressEdit = addField("addressEdit");
    m_pSignOfficeEdit = addField("signOfficeEdit");
    m_pChipSerialNumberEdit = addField("chipSerialNumberEdit");

    auto *layout = new QGridLayout(this);
    layout->setColumnMinimumWidth(0, 70);
    layout->setSpacing(5);
    layout->setContentsMargins(15, 5, 15, 2);
    // The table's order is the on-screen order from top to bottom: the label goes in column 0, at
    // least 70 px wide, and the edit in column 1.
    const std::pair<QString, QLineEdit *> rows[] = {
        {tr("Name"), m_pNameEdit},
        {tr("Gender"), m_pGenderEdit},
        {tr("BirthDate"), m_pBirthDateEdit},
        {tr("IdCardNumber"), m_pNumberEdit},
        {tr("ExpiryDate"), m_pValidDateEdit},
    };
    int row = 0;
    for (const auto &[label, edit] : rows) {
        layout->addWidget(new QLabel(label, this), row, 0);
        layout->addWidget(edit, row, 1);
        ++row;
    }
    // The rest of the card data belongs to the panel but is not shown.
    for (QLineEdit *hidden : {m_pNationEdit, m_pAddressEdit, m_pSignOfficeEdit, m_pChipSerialNumberEdit})
        hidden->hide();

    // The leading dot in ".QLineEdit" and ".QLabel" matches only those exact classes, not their
    // subclasses.
    setStyleSheet(".QLineEdit{background: rgb(211, 222, 237); border:1px; min-height:25px; font-family: Arial; "
                  "font-size:16px;}.QLabel{font-family: Microsoft YaHei; font-size:16px;}");
}

IdCardMsgView::~IdCardMsgView() = default;

QLineEdit *IdCardMsgView::addField(const char *objectName)
{
    auto *edit = new QLineEdit(this);
    edit->setObjectName(QString::fromLatin1(objectName));
    // Shown, never typed into.
    edit->setFocusPolicy(Qt::NoFocus);
    return edit;
}

void IdCardMsgView::setIdCardMsg(const IdCardMsg &msg)
{
    m_pNameEdit->setText(msg.name);
    m_pGenderEdit->setText(msg.gender);
    // An invalid birthDate gives an empty field here. IdCard produces one when the card's year
    // lies outside 1 to 9999 or its day does not exist.
    m_pBirthDateEdit->setText(msg.birthDate.toString(QStringLiteral("yyyy.MM.dd")));
    m_pNumberEdit->setText(msg.number);
    m_pValidDateEdit->setText(msg.validDate);
    m_pNationEdit->setText(msg.nation);
    m_pAddressEdit->setText(msg.address);
    m_pSignOfficeEdit->setText(msg.signOffice);
    m_pChipSerialNumberEdit->setText(msg.chipSerialNumber);
}

void IdCardMsgView::clear()
{
    for (QLineEdit *edit : {m_pNameEdit, m_pGenderEdit, m_pBirthDateEdit, m_pNumberEdit, m_pValidDateEdit,
                            m_pNationEdit, m_pAddressEdit, m_pSignOfficeEdit, m_pChipSerialNumberEdit})
        edit->clear();
}
