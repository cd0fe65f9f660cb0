#pragma once
#include <QString>
#include <QStringList>
#include <string>

class ISettingsStore;

// The program's texts as the windows show them: the text table's translation of an English key, as a
// QString; and Qt's own texts (standard buttons, file dialogs) in the same language, from the
// translations Qt ships. User-interface thread only.

QString Tr(const wchar_t* text);
QString Tr(const QString& text);
// The English key whose translation in the current language is that text; empty when the text is
// none of the table's (a path, a number).
QString KeyOfText(const QString& text);
// The text table's FormatText: placeholders filled and plurals chosen by the numbers.
QString TrFormat(const wchar_t* key, const QStringList& values);

// One of ours ("English", "French", "German") for a list of the system's preferred languages
// ("fr-FR", "de", ...): the first one we speak; English when none is.
std::wstring LanguageForLocales(const QStringList& uiLanguages);
// The language a start uses: the stored choice, or, with none stored, the system's.
std::wstring StartLanguage(const ISettingsStore& settings);
// Switches the process to that language: the text table and Qt's own translations. Windows then
// retranslate themselves (CMainFrame::Retranslate).
void UseLanguage(const std::wstring& language);
// The language in use: "English", "French" or "German".
QString CurrentLanguage();

// Installs Qt's translation (qtbase_fr, qtbase_de) for the language setting ("French", "German"),
// replacing the one installed before; any other language removes it, so Qt speaks English. False
// when the language needs a file that cannot be loaded (Qt's texts then stay English). Words Qt's
// own files lack (the file dialog's "Folder") come from the text table.
bool InstallQtTranslations(const std::wstring& language);
