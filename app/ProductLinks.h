#pragma once
#include <QString>
#include <QUrl>

class ISettingsStore;

// Where the program's links lead: the product's web site, its sales and support mail addresses and
// the maker's notice shown in the About box. Each is a setting (section "Product") with a default of
// ours, so a distributor can point them elsewhere without a rebuild.
inline constexpr const wchar_t* kProductSection = L"Product";
inline constexpr const wchar_t* kProductSiteValue = L"WebSite"; // scheme and host, no path
inline constexpr const wchar_t* kSalesMailValue = L"SalesMail";
inline constexpr const wchar_t* kSupportMailValue = L"SupportMail";
inline constexpr const wchar_t* kMakerNoticeValue = L"MakerNotice";

QString ProductSite(const ISettingsStore& settings);  // e.g. "https://www.sorvane.example"
QUrl ProductHomePage(const ISettingsStore& settings); // the site + "/pdf-repair/"
QUrl SalesMailLink(const ISettingsStore& settings);   // mailto:
QUrl SupportMailLink(const ISettingsStore& settings); // mailto:
QString MakerNotice(const ISettingsStore& settings);  // names the licence
