// The card reader: starts the card library with the plug-in named in the settings, probes the
// known plug-ins when that one does not start, and reads cards into IdCardMsg values.
//
// Created and probed on the GUI thread; afterwards only one thread (the verification loop)
// reads, so the card data and the kept photo need no lock. IdCardMsgChanged is emitted on the
// reading thread and reaches GUI receivers queued.
#pragma once

#include "IdCardMsg.h"
#include "zv.h"

#include <QObject>
#include <QVariant>

class IdCard : public QObject {
    Q_OBJECT

public:
    IdCard();
    ~IdCard() override;

    bool IsInitSuccess() const;

    // Tries the known plug-ins in their fixed order, skipping the configured one, until one
    // starts. The key keeps the name that started, or the last one tried.
    void SetIdCardTraversal();

    // One full card read; true when a card was read and IdCardMsgChanged was emitted.
    bool readIdcard();

    // Reads a card and returns a three-channel copy of its chip photo, owned by the caller
    // (zvReleaseImage); null when no card was read or the card gave no photo.
    ZvImage getCardImage();

    // The card read last.
    const IdCardMsg &idCardMsg() const;

signals:
    void IdCardMsgChanged(QVariant data);

private:
    void startReader();
    void releasePhoto();

    bool m_initSuccess = false;
    IdCardMsg m_idCardMsg;
    ZvImage m_pPhoto = nullptr;
};
