#pragma once
#include <span>
#include <string>
#include <vector>

class ISettingsStore;

// The user-interface texts in English, French and German, and the lookup that turns an English text
// into the current language. Keys and translations are matched by position; the lookup is an exact,
// whole-string comparison, so callers must pass the key text itself. The tables are built once at
// start-up and only read afterwards; nothing here throws except on allocation failure.
class CTextTable
{
public:
    // Fills m_englishTexts and, for "French" or "German" (case-sensitive), m_languageTexts.
    void BuildTextTables(const ISettingsStore& settings);
    void LoadLanguageTexts(const std::wstring& language);
    std::wstring TranslateText(const std::wstring& text) const;
    // The translation of key with %1, %2 ... replaced by values, and each plural choice
    // "{%N|one|other}" resolved by the number %N stands for, under this language's rule (French
    // takes the singular for 0 and 1, English and German for 1 only). A value that is no number
    // takes the plural.
    std::wstring FormatText(const std::wstring& key, const std::vector<std::wstring>& values) const;
    const std::wstring& Language() const { return m_language; } // "English", "French" or "German"

    std::wstring m_language = L"English";
    std::vector<std::wstring> m_englishTexts;
    std::vector<std::wstring> m_languageTexts; // empty, or as long as m_englishTexts
};

// One text in the three languages. French and German keep every %1, %2 ... of the English key.
struct TextRow
{
    const wchar_t* english;
    const wchar_t* french;
    const wchar_t* german;
};

// The compiled-in table, and each of its columns as a list in the table's order.
std::span<const TextRow> TextRows();
const std::vector<std::wstring>& EnglishTextList();
const std::vector<std::wstring>& FrenchTextList();
const std::vector<std::wstring>& GermanTextList();

// The process's table, owned for the whole process; the application builds it at start-up. Before
// that it is empty and every text comes back unchanged (English).
CTextTable& ProcessTextTable();

// TranslateText of the process's table: what the engine, the pipeline and the windows call.
std::wstring TranslateText(const std::wstring& text);
// Replaces %1, %2 ... of an already translated text by the values, %10 before %1.
std::wstring ReplaceMarkers(std::wstring text, const std::vector<std::wstring>& values);

// FormatText of the process's table, for texts that hold numbers.
std::wstring FormatText(const std::wstring& key, const std::vector<std::wstring>& values);

// The table's language ("English", "French" or "German") for the user's locale names, most wanted
// first ("de-DE", "fr_CA", "en"): the first French, German or English one decides; English otherwise.
std::wstring LanguageForLocaleNames(const std::vector<std::string>& names);

// Setting that holds the language name.
inline constexpr const wchar_t* kLanguageSection = L"LANGUAGE";
inline constexpr const wchar_t* kLanguageValue = L"LANGUAGE";
