#include "TextTable.h"
#include "SettingsStore.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

namespace
{

CTextTable TableFor(const std::wstring& language)
{
    CMemorySettingsStore settings;
    if (!language.empty())
    {
        settings.SetString(kLanguageSection, kLanguageValue, language);
    }
    CTextTable table;
    table.BuildTextTables(settings);
    return table;
}

struct LookupCase
{
    const wchar_t* language; // empty: nothing stored
    const wchar_t* text;
    const wchar_t* expected;
};

const LookupCase kLookupCases[] = {
    // English and unknown languages give every text back unchanged, keys included.
    {L"", L"Done", L"Done"},
    {L"English", L"Done", L"Done"},
    {L"English", L"Step 1 of 5", L"Step 1 of 5"},
    {L"french", L"Done", L"Done"},
    {L"Spanish", L"Fail", L"Fail"},
    // Exact, whole-string, case-sensitive.
    {L"French", L"Done", L"Fait"},
    {L"French", L"Done ", L"Done "},
    {L"French", L"done", L"done"},
    {L"French", L"", L""},
    {L"German", L"Step 1 of 5", L"Schritt 1 von 5"},
    {L"German", L"Step 1 of 5 ", L"Step 1 of 5 "},
    {L"German", L"Done", L"Erledigt"},
    {L"French", L"Fail", L"Échec"},
    {L"German", L"Fail", L"Fehlgeschlagen"},
    {L"French", L"File", L"Fichier"},
    {L"French", L"View", L"Affichage"},
    {L"German", L"View", L"Ansicht"},
    {L"French", L"Exit", L"Quitter"},
    {L"German", L"Exit", L"Beenden"},
    {L"French", L"Repair", L"Réparer"},
    {L"French", L"Finish", L"Terminer"},
    {L"French", L"Help", L"Aide"},
    {L"French", L"OK", L"OK"},
    {L"French", L"%1 is already in the list.", L"%1 figure déjà dans la liste."},
    {L"French", L"%1 is already in the list", L"%1 is already in the list"},
    {L"German", L"Office XP", L"Office XP"},
    {L"French", L"Office 2003", L"Office 2003"},
    {L"French", L"Step 3 of 5", L"Étape 3 sur 5"},
    // The About box's links and caption.
    {L"German", L"Open the help page", L"Hilfeseite öffnen"},
    {L"German", L"Read the licence", L"Lizenz lesen"},
    {L"German", L"About Sorvane PDF Repair", L"Über Sorvane PDF Repair"},
    {L"German", L"About Sorvane PDF Repair...", L"Über Sorvane PDF Repair..."},
    {L"French", L"About Sorvane PDF Repair...", L"À propos de Sorvane PDF Repair..."},
    // Texts other parts of the program show: the engine, the run and the status bar.
    {L"German", L"No data found", L"Keine Daten gefunden"},
    {L"French", L"File %1 of %2", L"Fichier %1 sur %2"},
    {L"German", L"Ready", L"Bereit"},
    // Row 1 and row 57 share their key: the first row's translation always wins.
    {L"French", L"The repairing process was completed successfully.",
     L"Le processus de réparation a été réalisé avec succès."},
    // Captions: the key starts with a line feed, the translation with CR LF.
    {L"German", L"\nPlease wait while the current process finishes\u2026",
     L"\r\nBitte warten Sie, bis der aktuelle Vorgang abgeschlossen ist …"},
    {L"French", L"\nPlease wait while the current process finishes...",
     L"\nPlease wait while the current process finishes..."},
};

} // namespace

TEST(TextTable, LookupFollowsTheLanguageAndExactKeys)
{
    for (const LookupCase& c : kLookupCases)
    {
        const CTextTable table = TableFor(c.language);
        EXPECT_EQ(table.TranslateText(c.text), c.expected) << "case " << (&c - kLookupCases);
    }
}

TEST(TextTable, ListsAreCompleteAndAligned)
{
    const std::size_t rows = TextRows().size();
    ASSERT_EQ(EnglishTextList().size(), rows);
    ASSERT_EQ(FrenchTextList().size(), rows);
    ASSERT_EQ(GermanTextList().size(), rows);
    for (const auto* list : {&EnglishTextList(), &FrenchTextList(), &GermanTextList()})
    {
        for (const std::wstring& text : *list)
        {
            EXPECT_FALSE(text.empty());
        }
    }
    // Spot checks that a row slipped by one would break.
    EXPECT_EQ(EnglishTextList()[56], EnglishTextList()[0]);
    EXPECT_EQ(FrenchTextList()[56], L"Le processus de réparation a été effectué avec succès.");
    EXPECT_EQ(EnglishTextList()[72], L"File Size");
    EXPECT_EQ(GermanTextList()[72], L"Dateigröße");
    EXPECT_EQ(FrenchTextList()[66], L"Étape 3 sur 5");
    EXPECT_EQ(GermanTextList()[69], L"Beenden");
    EXPECT_EQ(EnglishTextList()[75], L"Please select the location to save the repaired file(s).");
}

// Keys that keep their English form in a language: product names, and words spelt alike.
struct SameWord
{
    const wchar_t* language;
    const wchar_t* key;
};
const SameWord kSameWords[] = {
    {L"French", L"OK"},
    {L"German", L"OK"},
    {L"French", L"Windows 2000"},
    {L"German", L"Windows 2000"},
    {L"French", L"Office XP"},
    {L"German", L"Office XP"},
    {L"French", L"Windows XP"},
    {L"German", L"Windows XP"},
    {L"French", L"Office 2003"},
    {L"German", L"Office 2003"},
    {L"French", L"Office 2007"},
    {L"German", L"Office 2007"},
    {L"French", L"Visual Studio.NET 2005"},
    {L"German", L"Visual Studio.NET 2005"},
    {L"French", L"NUM"},
    {L"German", L"NUM"},
    {L"German", L"%1 KB"},
    {L"French", L"Licence"},
};

bool IsSameWord(const std::wstring& language, const std::wstring& key)
{
    for (const SameWord& same : kSameWords)
    {
        if (language == same.language && key == same.key)
        {
            return true;
        }
    }
    return false;
}

std::vector<std::wstring> Placeholders(const std::wstring& text)
{
    std::vector<std::wstring> found;
    for (std::size_t i = 0; i + 1 < text.size(); ++i)
    {
        if (text[i] == L'%' && text[i + 1] >= L'1' && text[i + 1] <= L'9')
        {
            found.push_back(text.substr(i, 2));
        }
    }
    // A plural choice "{%2|page|pages}" names its value again: each placeholder counts once.
    std::sort(found.begin(), found.end());
    found.erase(std::unique(found.begin(), found.end()), found.end());
    return found;
}

TEST(TextTable, EveryTranslationIsInItsLanguageAndKeepsTheKeysPlaceholders)
{
    for (const TextRow& row : TextRows())
    {
        for (const auto& [language, translation] :
             {std::pair{std::wstring(L"French"), row.french}, std::pair{std::wstring(L"German"), row.german}})
        {
            const std::wstring english = row.english;
            if (!IsSameWord(language, english))
            {
                EXPECT_NE(english, translation) << "left in English in " << language << ": " << english;
            }
            EXPECT_EQ(Placeholders(english), Placeholders(translation));
            // One product, one name.
            EXPECT_EQ(std::wstring(translation).find(L"Tamrix"), std::wstring::npos);
            if (english.find(L"Sorvane PDF Repair") != std::wstring::npos)
            {
                EXPECT_NE(std::wstring(translation).find(L"Sorvane PDF Repair"), std::wstring::npos);
            }
        }
    }
    // The list holds only words that really are keys.
    for (const SameWord& same : kSameWords)
    {
        EXPECT_NE(std::find(EnglishTextList().begin(), EnglishTextList().end(), same.key),
                  EnglishTextList().end());
    }
}

TEST(TextTable, TextsShownByTheEngineTheRunAndTheWindowAreTranslated)
{
    const wchar_t* keys[] = {
        L"Opening File..",
        L"Unable to open source file",
        L"Unable to create target file",
        L"Unable to create target file : Long file name",
        L"Target file too large",
        L"No data found",
        L"Fail",
        L"No readable pages could be recovered",
        L"Stopped",
        L"Not enough disk space",
        L"File %1 of %2",
        L"File repair process is completed. %1 of %2 file(s) were repaired; the others could not be. The "
        L"results have been saved to the following location:",
        L"File repair process is completed. None of the file(s) could be repaired. The results have been "
        L"saved to the following location:",
        L"%1: %2 clean of %3 pages, %4 characters of text",
        L"(recommended)",
        L"same as %1",
        L"Ready",
        L"Bring damaged PDF files back to life",
    };
    for (const wchar_t* language : {L"French", L"German"})
    {
        const CTextTable table = TableFor(language);
        for (const wchar_t* key : keys)
        {
            EXPECT_NE(table.TranslateText(key), key);
        }
    }
}

struct PluralCase
{
    const wchar_t* language;
    std::vector<std::wstring> values;
    const wchar_t* expected;
};

const wchar_t kCandidateLine[] = L"%1: %2 clean of %3 {%3|page|pages}, %4 {%4|character|characters} of text";

const PluralCase kPluralCases[] = {
    {L"English", {L"a.pdf", L"0", L"1", L"1"}, L"a.pdf: 0 clean of 1 page, 1 character of text"},
    {L"English", {L"a.pdf", L"0", L"0", L"0"}, L"a.pdf: 0 clean of 0 pages, 0 characters of text"},
    {L"English", {L"a.pdf", L"1", L"2", L"2"}, L"a.pdf: 1 clean of 2 pages, 2 characters of text"},
    // French takes the singular for 0 as well, and agrees with the clean pages.
    {L"French", {L"a.pdf", L"0", L"1", L"1"}, L"a.pdf : 0 page intacte sur 1, 1 caractère de texte"},
    {L"French", {L"a.pdf", L"1", L"2", L"0"}, L"a.pdf : 1 page intacte sur 2, 0 caractère de texte"},
    {L"French", {L"a.pdf", L"2", L"2", L"12"}, L"a.pdf : 2 pages intactes sur 2, 12 caractères de texte"},
    {L"German", {L"a.pdf", L"0", L"1", L"1"}, L"a.pdf: 0 von 1 Seite fehlerfrei, 1 Zeichen Text"},
    {L"German", {L"a.pdf", L"0", L"0", L"0"}, L"a.pdf: 0 von 0 Seiten fehlerfrei, 0 Zeichen Text"},
    {L"German", {L"a.pdf", L"2", L"2", L"2"}, L"a.pdf: 2 von 2 Seiten fehlerfrei, 2 Zeichen Text"},
    // A value that is no number takes the plural; a value the text does not name leaves it alone.
    {L"English", {L"a.pdf", L"x", L"one", L"1"}, L"a.pdf: x clean of one pages, 1 character of text"},
};

TEST(TextTable, FormatFillsValuesAndChoosesPluralsByTheLanguage)
{
    for (const PluralCase& c : kPluralCases)
    {
        const CTextTable table = TableFor(c.language);
        EXPECT_EQ(table.FormatText(kCandidateLine, c.values), c.expected) << "case " << (&c - kPluralCases);
    }
    const CTextTable english = TableFor(L"English");
    // Choices that name no value, or are cut off, are shown as written.
    EXPECT_EQ(english.FormatText(L"{%3|one|other} {%1|x", {L"1"}), L"{%3|one|other} {1|x");
    EXPECT_EQ(english.FormatText(L"%1 of %2 {%2|file|files} {%1|was|were} repaired", {L"1", L"2"}),
              L"1 of 2 files was repaired");
    EXPECT_EQ(english.FormatText(L"{%1|", {L"1"}), L"{1|");
    EXPECT_EQ(english.FormatText(L"{%1|a} {%1|b|c}", {L"1"}), L"{1|a} b");
}

TEST(TextTable, EveryKeyOfEachLanguageTranslatesToItsOwnRowOrAnEarlierDuplicate)
{
    for (const wchar_t* language : {L"French", L"German"})
    {
        const CTextTable table = TableFor(language);
        const auto& translations = std::wstring(language) == L"French" ? FrenchTextList() : GermanTextList();
        for (std::size_t i = 0; i < EnglishTextList().size(); ++i)
        {
            const std::size_t first = i == 56 ? 0 : i;
            EXPECT_EQ(table.TranslateText(EnglishTextList()[i]), translations[first]) << "row " << i + 1;
        }
    }
}

TEST(TextTable, TranslationEscapesBecomeLineFeedsAndQuotesAreDropped)
{
    CTextTable table = TableFor(L"German");
    table.m_languageTexts[1] = L"Zeile eins\\nZeile \"zwei\"";
    EXPECT_EQ(table.TranslateText(L"OK"), L"Zeile eins\nZeile zwei");
    // The key itself is never rewritten: an English text with the same characters comes back as it is.
    table.m_englishTexts[2] = L"a\\n\"b\"";
    table.m_languageTexts[2] = L"c";
    EXPECT_EQ(table.TranslateText(L"x\\n\"y\""), L"x\\n\"y\"");
}

TEST(TextTable, SwitchingLanguageReplacesTheWholeList)
{
    CTextTable table = TableFor(L"French");
    table.LoadLanguageTexts(L"German");
    EXPECT_EQ(table.TranslateText(L"Done"), L"Erledigt");
    table.LoadLanguageTexts(L"English");
    EXPECT_TRUE(table.m_languageTexts.empty());
    EXPECT_EQ(table.TranslateText(L"Done"), L"Done");
}

TEST(SettingsStore, DefaultsWhenMissingAndValuesWhenStored)
{
    CMemorySettingsStore settings;
    EXPECT_EQ(settings.GetString(L"LANGUAGE", L"LANGUAGE", L"English"), L"English");
    EXPECT_EQ(settings.GetInt(L"Workspace", L"ApplicationLook", 215), 215);
    settings.SetString(L"LANGUAGE", L"LANGUAGE", L"German");
    settings.SetInt(L"Workspace", L"ApplicationLook", 212);
    EXPECT_EQ(settings.GetString(L"LANGUAGE", L"LANGUAGE", L"English"), L"German");
    EXPECT_EQ(settings.GetInt(L"Workspace", L"ApplicationLook", 215), 212);
    EXPECT_EQ(settings.GetInt(L"LANGUAGE", L"LANGUAGE", 7), 7);
}
