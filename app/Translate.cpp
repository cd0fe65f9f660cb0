#include "Translate.h"

#include "TextTable.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QTranslator>
#include <memory>

QString Tr(const wchar_t* text)
{
    return QString::fromStdWString(TranslateText(text));
}

QString Tr(const QString& text)
{
    return QString::fromStdWString(TranslateText(text.toStdWString()));
}

bool InstallQtTranslations(const std::wstring& language)
{
    static std::unique_ptr<QTranslator> installed;
    if (installed)
    {
        QCoreApplication::removeTranslator(installed.get());
        installed.reset();
    }
    const QString code = language == L"French"   ? QStringLiteral("fr")
                         : language == L"German" ? QStringLiteral("de")
                                                 : QString();
    if (code.isEmpty())
        return true;
    auto translator = std::make_unique<QTranslator>();
    if (!translator->load(QStringLiteral("qtbase_") + code,
                          QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
        return false;
    QCoreApplication::installTranslator(translator.get());
    installed = std::move(translator);
    return true;
}
