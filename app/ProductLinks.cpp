#include "ProductLinks.h"

#include "SettingsStore.h"
#include "TextTable.h"

namespace
{

QString Setting(const ISettingsStore& settings, const wchar_t* name, const wchar_t* fallback)
{
    return QString::fromStdWString(settings.GetString(kProductSection, name, fallback));
}

} // namespace

QString ProductSite(const ISettingsStore& settings)
{
    QString site = Setting(settings, kProductSiteValue, L"https://www.sorvane.example");
    while (site.endsWith(QLatin1Char('/')))
        site.chop(1);
    return site;
}

QUrl ProductHomePage(const ISettingsStore& settings)
{
    return QUrl(ProductSite(settings) + QStringLiteral("/pdf-repair/"));
}

QUrl SalesMailLink(const ISettingsStore& settings)
{
    return QUrl(QStringLiteral("mailto:") + Setting(settings, kSalesMailValue, L"sales@sorvane.example"));
}

QUrl SupportMailLink(const ISettingsStore& settings)
{
    return QUrl(QStringLiteral("mailto:") + Setting(settings, kSupportMailValue, L"support@sorvane.example"));
}

QString MakerNotice(const ISettingsStore& settings)
{
    const std::wstring notice = TranslateText(L"\u00A9 Sorvane. Licensed under AGPL-3.0-or-later.");
    return Setting(settings, kMakerNoticeValue, notice.c_str());
}
