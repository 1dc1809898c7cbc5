// The main window's layout: the face camera and the buttons on the left; the document camera
// or the card panel, the two pictures and the result on the right.
#include "Orvida.h"

#include "CameraView.h"
#include "CustomFrame.h"
#include "IdCardMsgView.h"
#include "ImageView.h"
#include "TextPictures.h"
#include "TitleBar.h"

#include <QFont>
#include <QGridLayout>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QStackedWidget>
#include <QVBoxLayout>
#include <QWindow>
#include <algorithm>

namespace {

// The buttons' pictures carry no words: the text is the button's own, translated, in white over
// the picture.
QPushButton *makePictureButton(QWidget *parent, const QString &text, const char *styleSheet)
{
    // The caller's sheet gives the picture for the normal, hover and pressed states. The appended
    // rule only adds the white bold text, so it does not undo any of those states.
    auto *button = new QPushButton(text, parent);
    button->setFixedSize(130, 40);
    button->setStyleSheet(QString::fromLatin1(styleSheet) +
                          QStringLiteral("QPushButton{color:white;font-weight:bold;font-size:16px;}"));
    return button;
}

} // namespace

// The widgets are made first, and the layouts are then nested into contentWidget(). The minimum
// size is set only at the end, because sizeHint() depends on the finished layout.
void Orvida::initUi()
{
    m_pAssistView = new CameraView(this);
    m_pMainView = new CameraView(this);
    // m_pIrView goes into m_pIrFrame, which no layout below takes.
    m_pIrView = new CameraView(this);

    // mainFrame has no parent until the stacked widget takes it below.
    auto *mainFrame = new CustomFrame(m_pMainView, tr("Main Device"), false, false, nullptr);
    // The infrared view is never shown: its video runs and faces are taken from it.
    m_pIrFrame = new CustomFrame(m_pIrView, tr("FaceLive Device"), false, false, nullptr);

    m_pConfigureBtn = makePictureButton(
        this, tr("Configure"),
        "QPushButton{border-image:url(:/images//configure);}QPushButton:hover{border-image: "
        "url(:/images/hover_configure);}QPushButton:pressed{border-image: url(:/images/pressed_configure);}");
    m_pRecordBtn = makePictureButton(
        this, tr("Records"),
        "QPushButton{border-image:url(:/images//record);}QPushButton:hover{border-image: "
        "url(:/images/hover_record);}QPushButton:pressed{border-image: url(:/images/pressed_record);}");

    m_pIdCardMsgView = new IdCardMsgView();
    auto *cardMsgFrame = new CustomFrame(m_pIdCardMsgView, tr("ID Card Message"), false, false, nullptr);

    m_pCardImageView = new ImageView(this);
    m_pFaceImageView = new ImageView(this);
    auto *cardImageFrame = new CustomFrame(m_pCardImageView, tr("Card Image"), false, true, nullptr);
    auto *faceImageFrame = new CustomFrame(m_pFaceImageView, tr("Face Image"), false, true, nullptr);

    // The picture sits between the card and face images, centred in their row without stretch.
    m_pVsLabel = new QLabel(this);
    m_pVsLabel->setPixmap(QPixmap(QStringLiteral(":/images/vs")));

    m_pResultLabel = new QLabel(this);
    m_pResultLabel->setMinimumWidth(400);
    QFont resultFont(QStringLiteral("Microsoft YaHei"), 20);
    resultFont.setLetterSpacing(QFont::PercentageSpacing, 110);
    m_pResultLabel->setFont(resultFont);
    m_pResultLabel->setAlignment(Qt::AlignCenter);
    m_pResultLabel->setWordWrap(true);
    // Under the result, while the last verification's record could not be stored.
    m_pRecordLostLabel = new QLabel(this);
    m_pRecordLostLabel->setObjectName(QStringLiteral("recordLostLabel"));
    m_pRecordLostLabel->setAlignment(Qt::AlignCenter);
    m_pRecordLostLabel->setWordWrap(true);
    m_pRecordLostLabel->setStyleSheet(QStringLiteral("QLabel{color:rgb(200,0,0);font-weight:bold;}"));
    // Hidden from the start, so the result column first holds the result label alone.
    m_pRecordLostLabel->hide();
    auto *resultArea = new QWidget;
    auto *resultColumn = new QVBoxLayout(resultArea);
    resultColumn->setContentsMargins(0, 0, 0, 0);
    // With stretch 1 the result label takes all spare height, and the record-lost label keeps only
    // its own height beneath it.
    resultColumn->addWidget(m_pResultLabel, 1);
    resultColumn->addWidget(m_pRecordLostLabel);
    auto *resultFrame = new CustomFrame(resultArea, tr("Result"), true, false, nullptr);

    m_pDividerLabel = new QLabel(this);
    m_pDividerLabel->setFixedWidth(3);
    m_pDividerLabel->setStyleSheet(QStringLiteral("QLabel{background-color:rgb(0,61,136);}"));

    // The order of addWidget sets the indexes: 0 is the document camera and 1 is the card panel.
    // The stack shows index 0 first.
    m_pStackedWidget = new QStackedWidget(this);
    m_pStackedWidget->addWidget(mainFrame);
    m_pStackedWidget->addWidget(cardMsgFrame);

    auto *buttonsRow = new QHBoxLayout;
    buttonsRow->addStretch(1);
    buttonsRow->addWidget(m_pRecordBtn);
    buttonsRow->addSpacing(50);
    buttonsRow->addWidget(m_pConfigureBtn);

    auto *leftColumn = new QVBoxLayout;
    leftColumn->addWidget(m_pAssistView);
    leftColumn->addLayout(buttonsRow);
    leftColumn->addSpacing(15);

    auto *imagesRow = new QHBoxLayout;
    imagesRow->addWidget(cardImageFrame);
    imagesRow->addWidget(m_pVsLabel, 0, Qt::AlignCenter);
    imagesRow->addWidget(faceImageFrame);

    auto *rightColumn = new QVBoxLayout;
    rightColumn->addWidget(m_pStackedWidget);
    rightColumn->addLayout(imagesRow);
    rightColumn->addWidget(resultFrame);

    auto *mainRow = new QHBoxLayout;
    // With stretches 6 to 3, the left column gets about two thirds of the spare width and the
    // right about one third; the 3 px divider and the 20 px spacing stay fixed. For example, 900
    // px spare gives roughly 600 to the left and 300 to the right.
    mainRow->addLayout(leftColumn, 6);
    mainRow->addWidget(m_pDividerLabel);
    mainRow->addLayout(rightColumn, 3);
    mainRow->addSpacing(20);

    auto *grid = new QGridLayout(contentWidget());
    grid->setSpacing(0);
    grid->addLayout(mainRow, 0, 0);

    // At least three quarters of the screen the window is on.
    const QSize hint = sizeHint();
    // Before the window is shown, windowHandle() can be null, so the primary screen is used. With
    // no screen at all, the empty QRect gives 0 and the hint alone decides.
    QScreen *screen = windowHandle() ? windowHandle()->screen() : QGuiApplication::primaryScreen();
    const QRect screenArea = screen ? screen->geometry() : QRect();
    // On a 1920x1080 screen with a 1200x700 hint, the minimum becomes 1440 (three quarters of
    // 1920) by 810 (three quarters of 1080).
    setMinimumSize(std::max(hint.width(), screenArea.width() * 3 / 4),
                   std::max(hint.height(), screenArea.height() * 3 / 4));

    titleBar()->setTitlePixmap(TextPictures::title(tr("Identity Verification Station")));
}
