/*
 * Finds the help pages and licence that ship with the program, and gives the About box its notice
 * in the current language. HelpFolder picks the folder the other paths are built on.
 */
#include "ProductLinks.h"

#include "Translate.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

#ifndef SORVANE_HELP_FROM_PROGRAM
// The installed help folder, as a path relative to the executable's folder; a build can define it
// before this point.
#define SORVANE_HELP_FROM_PROGRAM "../../share/sorvane-pdf-repair/help"
#endif

QString HelpFolder()
{
    const QDir programFolder(QCoreApplication::applicationDirPath());
    const QString beside = programFolder.filePath(QStringLiteral("help"));
    const QString installed =
        QDir::cleanPath(programFolder.filePath(QStringLiteral(SORVANE_HELP_FROM_PROGRAM)));
    // The English page marks a usable folder, so a folder that lacks it is passed over.
    for (const QString& folder : {beside, installed})
        if (QFileInfo::exists(folder + QStringLiteral("/help-en.html")))
            return folder;
    return installed;
}

QString HelpPagePath(const QString& language)
{
    const QString code = language == QLatin1String("French")   ? QStringLiteral("fr")
                         : language == QLatin1String("German") ? QStringLiteral("de")
                                                               : QStringLiteral("en");
    return HelpFolder() + QStringLiteral("/help-") + code + QStringLiteral(".html");
}

QString LicencePath()
{
    return HelpFolder() + QStringLiteral("/LICENSE.txt");
}

QString MakerNotice()
{
    return Tr(
        L"\u00A9 Sorvane. Free software under the GNU Affero General Public License, version 3 or later.");
}
