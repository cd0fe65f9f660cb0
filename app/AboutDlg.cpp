/*
 * Builds the About box as a white page: a banner picture, the bold product name, a plain-text
 * version label with a notice, two label links and a centred OK button, stacked in one fixed-width
 * column. The links are plain QLabels styled blue and underlined. The dialog is their event
 * filter, and eventFilter tells them apart by object name and passes the chosen path to
 * CDialogService::OpenLocalPath. The object names set here are what the style sheet and the filter
 * match on, so renaming one breaks that match.
 */
#include "AboutDlg.h"

#include <QDialogButtonBox>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QVBoxLayout>

#include "Banner.h"
#include "DialogService.h"
#include "ProductLinks.h"
#include "TextTable.h"
#include "Translate.h"

namespace
{

// Gives a label the look of a web link: centred, pointing-hand cursor, underlined, pure blue
// through the palette's WindowText role. The label reacts to no click by itself, so the caller
// must install an event filter on it.
QLabel* MakeLink(const QString& name, const QString& text, QWidget* parent)
{
    auto* link = new QLabel(text, parent);
    link->setObjectName(name);
    link->setAlignment(Qt::AlignHCenter);
    link->setCursor(Qt::PointingHandCursor);
    QFont font = link->font();
    font.setUnderline(true);
    link->setFont(font);
    QPalette palette = link->palette();
    palette.setColor(QPalette::WindowText, QColor(0, 0, 255));
    link->setPalette(palette);
    return link;
}

} // namespace

CAboutDlg::CAboutDlg(QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("aboutDialog"));
    setWindowTitle(Tr(L"About Sorvane PDF Repair"));
    // Without autofill the palette's Window colour is never painted, so the white background would
    // not show.
    setAutoFillBackground(true);
    QPalette white = palette();
    white.setColor(QPalette::Window, Qt::white);
    setPalette(white);
    // Dark looks give light text, which would vanish on this white page; the look's style sheet
    // outranks a palette, so the colour is one too.
    setStyleSheet(QStringLiteral("QLabel#nameLabel, QLabel#versionLines { color: black; }"));

    auto* banner = new QLabel(this);
    banner->setObjectName(QStringLiteral("aboutBanner"));
    // Drawn at the widget's device pixel ratio so it stays sharp on high-density screens; it is
    // taken once, at construction.
    banner->setPixmap(AboutBannerPicture(devicePixelRatioF()));
    banner->setAlignment(Qt::AlignCenter);

    auto* name = new QLabel(QStringLiteral("Sorvane PDF Repair "), this);
    name->setObjectName(QStringLiteral("nameLabel"));
    name->setAlignment(Qt::AlignHCenter);
    QFont bold = name->font();
    bold.setBold(true);
    // 1.2 times the inherited size, e.g. a 9-point font becomes 10.8 points.
    bold.setPointSizeF(bold.pointSizeF() * 1.2);
    name->setFont(bold);

    m_versionLines = new QLabel(QStringLiteral("Version 25.01\n") + MakerNotice(), this);
    m_versionLines->setObjectName(QStringLiteral("versionLines"));
    m_versionLines->setAlignment(Qt::AlignHCenter);
    // Plain text, so characters in the notice are never read as rich-text markup.
    m_versionLines->setTextFormat(Qt::PlainText);
    m_versionLines->setWordWrap(true);

    QLabel* links[2] = {MakeLink(QStringLiteral("helpLink"), Tr(L"Open the help page"), this),
                        MakeLink(QStringLiteral("licenceLink"), Tr(L"Read the licence"), this)};
    // Each link's events reach this dialog's eventFilter before the label sees them.
    for (QLabel* link : links)
        link->installEventFilter(this);

    QDialogButtonBox* buttons = MakeOkButtonBox(this);

    auto* layout = new QVBoxLayout(this);
    // No top or side margin, so the banner reaches the dialog's edges; the inner body layout adds
    // side margins back for the text.
    layout->setContentsMargins(0, 0, 0, 12);
    layout->addWidget(banner);
    auto* body = new QVBoxLayout;
    body->setContentsMargins(16, 8, 16, 0);
    body->setSpacing(6);
    body->addWidget(name);
    body->addWidget(m_versionLines);
    body->addSpacing(6);
    for (QLabel* link : links)
        body->addWidget(link);
    body->addSpacing(8);
    body->addWidget(buttons);
    layout->addLayout(body);
    setFixedWidth(400);
}

bool CAboutDlg::eventFilter(QObject* watched, QEvent* event)
{
    // Only a left-button release counts as a click; presses, moves and other buttons pass on to
    // the base class.
    if (event->type() != QEvent::MouseButtonRelease ||
        static_cast<QMouseEvent*>(event)->button() != Qt::LeftButton)
        return QDialog::eventFilter(watched, event);
    const QString name = watched->objectName();
    if (name == QLatin1String("helpLink"))
        CDialogService::Instance().OpenLocalPath(this, HelpPagePath(CurrentLanguage()));
    else if (name == QLatin1String("licenceLink"))
        CDialogService::Instance().OpenLocalPath(this, LicencePath());
    else
        return QDialog::eventFilter(watched, event);
    // Returning true consumes the release, so the label does nothing more with it.
    return true;
}
