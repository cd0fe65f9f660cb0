#include "DlgCustomMessage.h"

#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QStyle>
#include <QUrl>
#include <QVBoxLayout>

#include "DialogService.h"
#include "TextTable.h"

// Builds the end-of-run notice: an information icon beside a word-wrapped message and a focusable
// link label showing the target folder, above a centred OK button. SetLocation stores and shows
// the folder, and SetMessage replaces the default completion text. eventFilter turns a left click,
// or Return, Enter or Space on the focused link, into CDialogService::OpenLocalPath on the stored
// folder. It consumes the event, so the dialog stays open.
CDlgCustomMessage::CDlgCustomMessage(QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("completionDialog"));
    setWindowTitle(QStringLiteral("Sorvane PDF Repair"));

    auto* icon = new QLabel(this);
    icon->setObjectName(QStringLiteral("informationIcon"));
    // 32 by 32 pixels from the current style's standard information icon.
    icon->setPixmap(style()->standardIcon(QStyle::SP_MessageBoxInformation).pixmap(32, 32));
    icon->setAlignment(Qt::AlignTop | Qt::AlignHCenter);

    m_message = new QLabel(QString::fromStdWString(TranslateText(
                               L"File repair process is completed. The repaired files have been saved to "
                               L"the following location:")),
                           this);
    m_message->setObjectName(QStringLiteral("messageText"));
    m_message->setWordWrap(true);
    m_message->setAlignment(Qt::AlignCenter);

    m_locationLink = new QLabel(this);
    m_locationLink->setObjectName(QStringLiteral("locationLink"));
    // Plain text, so a folder name with markup-like characters shows as it stands.
    m_locationLink->setTextFormat(Qt::PlainText);
    m_locationLink->setWordWrap(true);
    m_locationLink->setCursor(Qt::PointingHandCursor);
    QFont linkFont = m_locationLink->font();
    linkFont.setUnderline(true);
    m_locationLink->setFont(linkFont);
    QPalette linkPalette = m_locationLink->palette();
    linkPalette.setColor(QPalette::WindowText, QColor(0, 0, 255));
    m_locationLink->setPalette(linkPalette);
    // The dialog sees the link's mouse and key events before the label does.
    m_locationLink->installEventFilter(this);
    // Reached by Tab and opened with Enter or Space, as a link of a web page is.
    m_locationLink->setFocusPolicy(Qt::StrongFocus);
    m_locationLink->setAccessibleDescription(QString::fromStdWString(TranslateText(L"Open folder")));
    // A dotted border is the only sign that the label has keyboard focus.
    m_locationLink->setStyleSheet(QStringLiteral("QLabel:focus { border: 1px dotted black; }"));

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
    // Screen readers give the folder as the link's name and "Open folder" as its description.
    m_locationLink->setAccessibleName(folder);
}

void CDlgCustomMessage::SetMessage(const QString& text)
{
    m_message->setText(text);
}

bool CDlgCustomMessage::eventFilter(QObject* watched, QEvent* event)
{
    const bool clicked = event->type() == QEvent::MouseButtonRelease &&
                         static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton;
    const bool keyed = event->type() == QEvent::KeyPress &&
                       (static_cast<QKeyEvent*>(event)->key() == Qt::Key_Return ||
                        static_cast<QKeyEvent*>(event)->key() == Qt::Key_Enter ||
                        static_cast<QKeyEvent*>(event)->key() == Qt::Key_Space);
    // Events on other watched objects, or of other kinds, go to the base class.
    if (watched == m_locationLink && (clicked || keyed))
    {
        // As the grid's links: without a file manager the user is told the path and offered a copy.
        if (!m_location.isEmpty())
            CDialogService::Instance().OpenLocalPath(this, m_location);
        // Consumed even with no location, so Return or Enter on the focused link never reaches the
        // dialog's default OK button and closes it.
        return true;
    }
    return QDialog::eventFilter(watched, event);
}
