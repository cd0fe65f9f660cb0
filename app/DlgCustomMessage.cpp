#include "DlgCustomMessage.h"

#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QStyle>
#include <QUrl>
#include <QVBoxLayout>

#include "DialogService.h"
#include "TextTable.h"

CDlgCustomMessage::CDlgCustomMessage(QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("completionDialog"));
    setWindowTitle(QStringLiteral("Sorvane PDF Repair"));

    auto* icon = new QLabel(this);
    icon->setObjectName(QStringLiteral("informationIcon"));
    icon->setPixmap(style()->standardIcon(QStyle::SP_MessageBoxInformation).pixmap(32, 32));
    icon->setAlignment(Qt::AlignTop | Qt::AlignHCenter);

    m_message = new QLabel(QString::fromStdWString(TranslateText(
                               L"File repair process is completed. Repaired file(s) have been saved to the "
                               L"following location:")),
                           this);
    m_message->setObjectName(QStringLiteral("messageText"));
    m_message->setWordWrap(true);
    m_message->setAlignment(Qt::AlignCenter);

    m_locationLink = new QLabel(this);
    m_locationLink->setObjectName(QStringLiteral("locationLink"));
    m_locationLink->setTextFormat(Qt::PlainText);
    m_locationLink->setWordWrap(true);
    m_locationLink->setCursor(Qt::PointingHandCursor);
    QFont linkFont = m_locationLink->font();
    linkFont.setUnderline(true);
    m_locationLink->setFont(linkFont);
    QPalette linkPalette = m_locationLink->palette();
    linkPalette.setColor(QPalette::WindowText, QColor(0, 0, 255));
    m_locationLink->setPalette(linkPalette);
    m_locationLink->installEventFilter(this);

    QDialogButtonBox* buttons = MakeOkButtonBox(this);

    auto* texts = new QVBoxLayout;
    texts->addWidget(m_message);
    texts->addSpacing(8);
    texts->addWidget(m_locationLink);
    auto* top = new QHBoxLayout;
    top->addWidget(icon, 0, Qt::AlignTop);
    top->addLayout(texts, 1);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(top);
    layout->addSpacing(6);
    layout->addWidget(buttons);
    setMinimumWidth(520);
}

void CDlgCustomMessage::SetLocation(const QString& folder)
{
    m_location = folder;
    m_locationLink->setText(folder);
}

void CDlgCustomMessage::SetMessage(const QString& text)
{
    m_message->setText(text);
}

bool CDlgCustomMessage::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_locationLink && event->type() == QEvent::MouseButtonRelease &&
        static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton)
    {
        if (!m_location.isEmpty())
            CDialogService::Instance().OpenUrl(QUrl::fromLocalFile(m_location));
        return true;
    }
    return QDialog::eventFilter(watched, event);
}
