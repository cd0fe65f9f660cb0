#pragma once
#include <QString>
#include <string>

// The program's texts as the windows show them: the text table's translation of an English key, as a
// QString; and Qt's own texts (standard buttons, file dialogs) in the same language, from the
// translations Qt ships. User-interface thread only.

QString Tr(const wchar_t* text);
QString Tr(const QString& text);

// Installs Qt's translation (qtbase_fr, qtbase_de) for the language setting ("French", "German"),
// replacing the one installed before; any other language removes it, so Qt speaks English. False
// when the language needs a file that cannot be loaded (Qt's texts then stay English).
bool InstallQtTranslations(const std::wstring& language);
