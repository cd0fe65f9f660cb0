/*
 * Wraps the process text table in QString helpers, chooses the language a start uses, and switches
 * the whole process to a language. Tr and TrFormat convert to wide strings, ask the table, and
 * convert back; KeyOfText goes the other way, from a shown text to its English key. UseLanguage
 * first reloads the table and then replaces Qt's own translation, so the fallback translator reads
 * from the newly loaded table.
 */
#include "Translate.h"

#include "SettingsStore.h"
#include "TextTable.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>
#include <memory>

namespace
{

// Words of Qt's widgets that its shipped translations leave in English, answered from the text
// table. Installed before Qt's own translator, so Qt's answer wins wherever it has one.
class CMissingQtWords : public QTranslator
{
public:
    // Answers only "Folder" and "File" in two of Qt's contexts; an empty result lets Qt ask its
    // other translators.
    QString translate(const char* context, const char* sourceText, const char* disambiguation,
                      int n) const override
    {
        (void)disambiguation;
        (void)n;
        if (qstrcmp(context, "QAbstractFileIconProvider") != 0 && qstrcmp(context, "QFileSystemModel") != 0)
            return {};
        if (qstrcmp(sourceText, "Folder") != 0 && qstrcmp(sourceText, "File") != 0)
            return {};
        const QString english = QString::fromLatin1(sourceText);
        const QString translated = Tr(english);
        // When the table's text equals the English one, no translation exists, so an empty answer
        // is returned.
        return translated == english ? QString() : translated;
    }

    // Reports itself as not empty even though it loads no file.
    bool isEmpty() const override { return false; }
};

} // namespace

QString Tr(const wchar_t* text)
{
    return QString::fromStdWString(TranslateText(text));
}

QString Tr(const QString& text)
{
    return QString::fromStdWString(TranslateText(text.toStdWString()));
}

QString KeyOfText(const QString& text)
{
    if (text.isEmpty())
        return {};
    const std::wstring wide = text.toStdWString();
    const CTextTable& table = ProcessTextTable();
    // The translation of each English key is compared with the text, and the first key that
    // matches is returned; the loop stops at the shorter of the two lists.
    const std::vector<std::wstring>& shown =
        table.m_languageTexts.empty() ? table.m_englishTexts : table.m_languageTexts;
    for (std::size_t i = 0; i < shown.size() && i < table.m_englishTexts.size(); ++i)
        if (table.TranslateText(table.m_englishTexts[i]) == wide)
            return QString::fromStdWString(table.m_englishTexts[i]);
    return {};
}

QString TrFormat(const wchar_t* key, const QStringList& values)
{
    std::vector<std::wstring> wide;
    wide.reserve(static_cast<std::size_t>(values.size()));
    for (const QString& value : values)
        wide.push_back(value.toStdWString());
    return QString::fromStdWString(FormatText(key, wide));
}

std::wstring LanguageForLocales(const QStringList& uiLanguages)
{
    std::vector<std::string> names;
    for (const QString& name : uiLanguages)
        names.push_back(name.toStdString());
    return LanguageForLocaleNames(names);
}

std::wstring StartLanguage(const ISettingsStore& settings)
{
    const std::wstring stored = settings.GetString(kLanguageSection, kLanguageValue, L"");
    // A stored choice that is not empty is returned as it is, without checking it.
    if (!stored.empty())
        return stored;
    return LanguageForLocales(QLocale::system().uiLanguages());
}

void UseLanguage(const std::wstring& language)
{
    CTextTable& table = ProcessTextTable();
    table.m_englishTexts = EnglishTextList();
    table.LoadLanguageTexts(language);
    InstallQtTranslations(language);
}

QString CurrentLanguage()
{
    return QString::fromStdWString(ProcessTextTable().Language());
}

bool InstallQtTranslations(const std::wstring& language)
{
    // The translators are static so they outlive this call; QCoreApplication keeps only pointers
    // to them.
    static std::unique_ptr<QTranslator> installed;
    static std::unique_ptr<CMissingQtWords> missingWords;
    // The fallback translator is installed once, on the first call, and stays installed.
    if (!missingWords)
    {
        missingWords = std::make_unique<CMissingQtWords>();
        QCoreApplication::installTranslator(missingWords.get());
    }
    // The previous Qt translation is removed before the new one is loaded, so a failed load leaves
    // Qt speaking English.
    if (installed)
    {
        QCoreApplication::removeTranslator(installed.get());
        installed.reset();
    }
    // Only "French" and "German" map to a file; for any other language no Qt translation is
    // installed and the result is true.
    const QString code = language == L"French"   ? QStringLiteral("fr")
                         : language == L"German" ? QStringLiteral("de")
                                                 : QString();
    if (code.isEmpty())
        return true;
    auto translator = std::make_unique<QTranslator>();
    // If loading fails, the new translator is freed when the function returns false, and none
    // stays installed.
    if (!translator->load(QStringLiteral("qtbase_") + code,
                          QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
        return false;
    QCoreApplication::installTranslator(translator.get());
    installed = std::move(translator);
    return true;
}
