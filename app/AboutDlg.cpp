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

CAboutDlg::CAboutDlg(const ISettingsStore& settings, QWidget* parent) : QDialog(parent), m_settings(settings)
{
    setObjectName(QStringLiteral("aboutDialog"));
    setWindowTitle(Tr(L"About Sorvane PDF Repair..."));
    setAutoFillBackground(true);
    QPalette white = palette();
    white.setColor(QPalette::Window, Qt::white);
    setPalette(white);

    auto* banner = new QLabel(this);
    banner->setObjectName(QStringLiteral("aboutBanner"));
    banner->setPixmap(AboutBannerPicture(devicePixelRatioF()));
    banner->setAlignment(Qt::AlignCenter);

    auto* name = new QLabel(QStringLiteral("Sorvane PDF Repair "), this);
    name->setObjectName(QStringLiteral("nameLabel"));
    name->setAlignment(Qt::AlignHCenter);
    QFont bold = name->font();
    bold.setBold(true);
    bold.setPointSizeF(bold.pointSizeF() * 1.2);
    name->setFont(bold);

    m_versionLines = new QLabel(QStringLiteral("Version 25.01\n") + MakerNotice(m_settings), this);
    m_versionLines->setObjectName(QStringLiteral("versionLines"));
    m_versionLines->setAlignment(Qt::AlignHCenter);
    m_versionLines->setTextFormat(Qt::PlainText);
    m_versionLines->setWordWrap(true);
    m_versionLines->installEventFilter(this);

    QLabel* links[3] = {MakeLink(QStringLiteral("homePageLink"), Tr(L"Visit Home Page"), this),
                        MakeLink(QStringLiteral("salesLink"), Tr(L"Contact Sales"), this),
                        MakeLink(QStringLiteral("supportLink"), Tr(L"Contact Support"), this)};
    for (QLabel* link : links)
        link->installEventFilter(this);

    QDialogButtonBox* buttons = MakeOkButtonBox(this);

    auto* layout = new QVBoxLayout(this);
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
    if (event->type() != QEvent::MouseButtonRelease)
        return QDialog::eventFilter(watched, event);
    const Qt::MouseButton button = static_cast<QMouseEvent*>(event)->button();
    const QString name = watched->objectName();
    CDialogService& service = CDialogService::Instance();
    if (name == QLatin1String("versionLines") && (button == Qt::LeftButton || button == Qt::RightButton))
        service.OpenUrl(ProductHomePage(m_settings));
    else if (button != Qt::LeftButton)
        return QDialog::eventFilter(watched, event);
    else if (name == QLatin1String("homePageLink"))
        service.OpenUrl(ProductHomePage(m_settings));
    else if (name == QLatin1String("salesLink"))
        service.OpenUrl(SalesMailLink(m_settings));
    else if (name == QLatin1String("supportLink"))
        service.OpenUrl(SupportMailLink(m_settings));
    else
        return QDialog::eventFilter(watched, event);
    return true;
}
