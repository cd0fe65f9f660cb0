/*
 * Tests the translation table and the in-memory settings store it reads. A CTextTable is built
 * from a store whose language entry selects French, German or no translation. TranslateText maps a
 * whole English key to the chosen language's text. FormatText translates a key, fills %1 to %9
 * from a list of values, and resolves {%n|singular|plural} choices by each language's count rule.
 * Other tests check the row-aligned English, French and German lists for length, alignment,
 * placeholders and well-formed choices. Some tests write m_languageTexts and m_englishTexts
 * directly to check escape handling and language switching.
 */
#include "TextTable.h"
#include "SettingsStore.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <regex>
#include <span>
#include <string>
#include <utility>
#include <vector>

namespace
{

// Builds a new table for each call, so no case sees another's state. An empty language leaves the
// store with no language entry, which exercises the default path of BuildTextTables.
CTextTable TableFor(const std::wstring& language)
{
    CMemorySettingsStore settings;
    if (!language.empty())
    {
        settings.SetString(kLanguageSection, kLanguageValue, language);
    }
    CTextTable table;
    // BuildTextTables reads the language from the store, so SetString must run before it.
    table.BuildTextTables(settings);
    return table;
}

// One exact-lookup case: the language stored, the text given to TranslateText and the result
// expected.
struct LookupCase
{
    const wchar_t* language; // empty: nothing stored
    const wchar_t* text;
    const wchar_t* expected;
};

// Lookup is whole-string and case-sensitive: under French, "Done " with a trailing space and
// lower-case "done" come back unchanged. The language name "french" in lower case acts like an
// unknown language.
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
    {L"French", L"Files finished: %1 of %2", L"Fichiers terminés : %1 sur %2"},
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
        // Each case builds its own table, and the index streamed on failure is the case's position
        // in kLookupCases.
        const CTextTable table = TableFor(c.language);
        EXPECT_EQ(table.TranslateText(c.text), c.expected) << "case " << (&c - kLookupCases);
    }
}

TEST(TextTable, ListsAreCompleteAndAligned)
{
    // Every list must hold exactly one entry per row of TextRows, and ASSERT stops the test before
    // the indexed spot checks below could read past a short list.
    const std::size_t rows = TextRows().size();
    ASSERT_EQ(EnglishTextList().size(), rows);
    ASSERT_EQ(FrenchTextList().size(), rows);
    ASSERT_EQ(GermanTextList().size(), rows);
    for (const auto* list : {&EnglishTextList(), &FrenchTextList(), &GermanTextList()})
    {
        for (const std::wstring& text : *list)
        {
            // No entry in any of the three lists may be empty.
            EXPECT_FALSE(text.empty());
        }
    }
    // Spot checks that a row slipped by one would break.
    EXPECT_EQ(EnglishTextList()[56], EnglishTextList()[0]);
    // Index 56 repeats row 0's English key but has a different French wording, which is why the
    // lookup case above expects row 0's text.
    EXPECT_EQ(FrenchTextList()[56], L"Le processus de réparation a été effectué avec succès.");
    // Indices are zero-based, so index 72 is row 73; a list shifted by one entry would put a
    // neighbouring text here.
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
// Each pair exempts one key in one language from the must-differ check. "%1 KB" is listed only for
// German, so French must still change it, and "Licence" is listed only for French.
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

// Linear scan that is true only when both the language and the key match a pair exactly.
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

// Collects each two-character token made of '%' and a digit from 1 to 9, so "%0", "%%" and a
// trailing lone '%' are ignored. For example, "%2 of %1 {%2|page|pages}" yields "%2", "%1", "%2",
// which is sorted and deduplicated to "%1", "%2".
std::vector<std::wstring> Placeholders(const std::wstring& text)
{
    std::vector<std::wstring> found;
    // The bound i + 1 < size never reads past the end, and empty text gives no iterations.
    for (std::size_t i = 0; i + 1 < text.size(); ++i)
    {
        if (text[i] == L'%' && text[i + 1] >= L'1' && text[i + 1] <= L'9')
        {
            found.push_back(text.substr(i, 2));
        }
    }
    // A plural choice "{%2|page|pages}" names its value again: each placeholder counts once.
    std::sort(found.begin(), found.end());
    // std::unique only removes adjacent repeats, which is why the sort comes first.
    found.erase(std::unique(found.begin(), found.end()), found.end());
    return found;
}

TEST(TextTable, EveryTranslationIsInItsLanguageAndKeepsTheKeysPlaceholders)
{
    for (const TextRow& row : TextRows())
    {
        // Each row is checked twice, once as French and once as German, with the language as a
        // wide string so IsSameWord can compare it.
        for (const auto& [language, translation] :
             {std::pair{std::wstring(L"French"), row.french}, std::pair{std::wstring(L"German"), row.german}})
        {
            const std::wstring english = row.english;
            // Only keys in kSameWords may come back identical to the English.
            if (!IsSameWord(language, english))
            {
                EXPECT_NE(english, translation) << "left in English in " << language << ": " << english;
            }
            // The sets of placeholders must match, so a translation may reorder or repeat them but
            // may neither drop one nor add a new one.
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
        // Each exempted key must be a real English key, so a mistyped entry cannot pass unnoticed.
        EXPECT_NE(std::find(EnglishTextList().begin(), EnglishTextList().end(), same.key),
                  EnglishTextList().end());
    }
}

TEST(TextTable, TextsShownByTheEngineTheRunAndTheWindowAreTranslated)
{
    // Texts shown outside the dialogs; each must have a translation that differs from its key in
    // both languages.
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
        L"Files finished: %1 of %2",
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
            // The wide string is compared with the wide C string by content, not by pointer.
            EXPECT_NE(table.TranslateText(key), key);
        }
    }
}

// A text of the table, the values for its %1, %2 ..., and what a person reads.
struct PluralCase
{
    // values[0] fills %1, values[1] fills %2 and so on, as the expected outputs show.
    const wchar_t* key;
    std::vector<std::wstring> values;
    const wchar_t* expected;
};

// The noun after %3 follows %3's value and the noun after %4 follows %4's, so a single line can
// mix a singular and a plural.
const wchar_t kCandidateLine[] = L"%1: %2 clean of %3 {%3|page|pages}, %4 {%4|character|characters} of text";
const wchar_t kReadable[] = L"%1 of %2 {%2|page|pages} readable";
const wchar_t kRepaired[] = L"%1 {%1|file|files} repaired";
const wchar_t kNotExamined[] = L"%1: %2 {%2|page was|pages were} not examined (time or page limit)";
const wchar_t kFewerPages[] = L"%1 holds %2 {%2|page|pages} of %3";
// Two choices driven by different values: %2 picks the noun and %1 picks the verb, as in "1 of 2
// files was".
const wchar_t kSomeRepaired[] =
    L"File repair process is completed. %1 of %2 {%2|file|files} {%1|was|were} "
    L"repaired; the others could not be. The results have been saved to the following "
    L"location:";

// English: the singular for 1 only; a value that is no whole number (or a negative one) takes the plural.
const PluralCase kEnglishPlurals[] = {
    {kCandidateLine, {L"a.pdf", L"0", L"1", L"1"}, L"a.pdf: 0 clean of 1 page, 1 character of text"},
    {kCandidateLine, {L"a.pdf", L"0", L"0", L"0"}, L"a.pdf: 0 clean of 0 pages, 0 characters of text"},
    {kCandidateLine, {L"a.pdf", L"x", L"one", L"1"}, L"a.pdf: x clean of one pages, 1 character of text"},
    {kReadable, {L"1", L"1"}, L"1 of 1 page readable"},
    {kReadable, {L"1", L"21"}, L"1 of 21 pages readable"},
    {kRepaired, {L"1"}, L"1 file repaired"},
    {kRepaired, {L"-1"}, L"-1 files repaired"},
    {kNotExamined, {L"b.pdf", L"1", L"0"}, L"b.pdf: 1 page was not examined (time or page limit)"},
    {kNotExamined, {L"b.pdf", L"1000", L"0"}, L"b.pdf: 1000 pages were not examined (time or page limit)"},
    {kFewerPages, {L"c.pdf", L"4", L"6"}, L"c.pdf holds 4 pages of 6"},
};

// French: the singular for 0 and 1, and every word that agrees with the count follows it.
const PluralCase kFrenchPlurals[] = {
    {kCandidateLine, {L"a.pdf", L"0", L"1", L"1"}, L"a.pdf : 0 page intacte sur 1, 1 caractère de texte"},
    {kCandidateLine, {L"a.pdf", L"1", L"2", L"0"}, L"a.pdf : 1 page intacte sur 2, 0 caractère de texte"},
    {kCandidateLine,
     {L"a.pdf", L"2", L"2", L"12"},
     L"a.pdf : 2 pages intactes sur 2, 12 caractères de texte"},
    {kReadable, {L"0", L"0"}, L"0 sur 0 page lisible"},
    {kReadable, {L"1", L"21"}, L"1 sur 21 pages lisibles"},
    {kRepaired, {L"0"}, L"0 fichier réparé"},
    {kRepaired, {L"2"}, L"2 fichiers réparés"},
    {kNotExamined,
     {L"b.pdf", L"0", L"0"},
     L"b.pdf : 0 page n'a pas été examinée (limite de temps ou de pages)"},
    {kNotExamined,
     {L"b.pdf", L"3", L"0"},
     L"b.pdf : 3 pages n'ont pas été examinées (limite de temps ou de pages)"},
    {kFewerPages, {L"c.pdf", L"1", L"6"}, L"c.pdf contient 1 page sur 6"},
    {kSomeRepaired,
     {L"1", L"2"},
     L"La réparation est terminée. 1 fichier sur 2 a été réparé ; les autres n'ont pas pu l'être. Les "
     L"résultats "
     L"ont été enregistrés à l'emplacement suivant :"},
};

// German: the singular for 1 only; where the words do not change, the row names no choice.
const PluralCase kGermanPlurals[] = {
    {kCandidateLine, {L"a.pdf", L"0", L"1", L"1"}, L"a.pdf: 0 von 1 Seite fehlerfrei, 1 Zeichen Text"},
    {kCandidateLine, {L"a.pdf", L"0", L"0", L"0"}, L"a.pdf: 0 von 0 Seiten fehlerfrei, 0 Zeichen Text"},
    {kReadable, {L"1", L"1"}, L"1 von 1 Seite lesbar"},
    {kReadable, {L"0", L"0"}, L"0 von 0 Seiten lesbar"},
    {kRepaired, {L"1"}, L"1 Datei repariert"},
    {kRepaired, {L"0"}, L"0 Dateien repariert"},
    {kNotExamined, {L"b.pdf", L"1", L"0"}, L"b.pdf: 1 Seite wurde nicht geprüft (Zeit- oder Seitengrenze)"},
    {kNotExamined, {L"b.pdf", L"2", L"0"}, L"b.pdf: 2 Seiten wurden nicht geprüft (Zeit- oder Seitengrenze)"},
    {kFewerPages, {L"c.pdf", L"1", L"6"}, L"c.pdf enthält 1 von 6 Seiten"},
};

TEST(TextTable, PluralsFollowEachLanguagesRule)
{
    // FormatText translates the key before filling it, since the same English key gives French or
    // German text depending on the table.
    for (const auto& [language, cases] : {std::pair{L"English", std::span<const PluralCase>(kEnglishPlurals)},
                                          std::pair{L"French", std::span<const PluralCase>(kFrenchPlurals)},
                                          std::pair{L"German", std::span<const PluralCase>(kGermanPlurals)}})
    {
        const CTextTable table = TableFor(language);
        for (const PluralCase& c : cases)
            EXPECT_EQ(table.FormatText(c.key, c.values), c.expected)
                << language << " case " << (&c - cases.data());
    }
}

// Choices that name no value, or are cut off, are shown as written.
TEST(TextTable, MalformedPluralChoicesStayAsWritten)
{
    const CTextTable english = TableFor(L"English");
    // %3 has no value, so neither the choice nor the placeholder changes. The cut-off "{%1|x" gets
    // its %1 filled but keeps its braces.
    EXPECT_EQ(english.FormatText(L"{%3|one|other} {%1|x", {L"1"}), L"{%3|one|other} {1|x");
    // Each choice is resolved by its own value: %2 = 2 gives "files" and %1 = 1 gives "was".
    EXPECT_EQ(english.FormatText(L"%1 of %2 {%2|file|files} {%1|was|were} repaired", {L"1", L"2"}),
              L"1 of 2 files was repaired");
    EXPECT_EQ(english.FormatText(L"{%1|", {L"1"}), L"{1|");
    // A choice with only one option stays as written apart from its filled %1, while "{%1|b|c}"
    // with the value 1 resolves to "b".
    EXPECT_EQ(english.FormatText(L"{%1|a} {%1|b|c}", {L"1"}), L"{1|a} b");
}

// Every plural choice of every row, in each language, is whole and chooses by one of the row's own
// placeholders, so none is ever shown as written.
TEST(TextTable, EveryPluralChoiceIsWellFormed)
{
    // Matches "{%n|a|b}" where neither option contains '|', '{' or '}'. match_continuous anchors
    // the match at the "{%" that was found.
    const std::wregex choice(LR"(\{%([1-9])\|[^|{}]*\|[^|{}]*\})");
    for (const TextRow& row : TextRows())
        for (const wchar_t* text : {row.english, row.french, row.german})
        {
            const std::wstring translation = text;
            // Placeholders come from the English text, so a translation's choice must be driven by
            // a value the English key also supplies.
            const std::vector<std::wstring> placeholders = Placeholders(row.english);
            for (std::size_t at = translation.find(L"{%"); at != std::wstring::npos;
                 at = translation.find(L"{%", at + 1))
            {
                std::wsmatch match;
                const std::wstring rest = translation.substr(at);
                ASSERT_TRUE(std::regex_search(rest, match, choice, std::regex_constants::match_continuous))
                    << "in " << std::string(rest.begin(), rest.end());
                EXPECT_NE(std::find(placeholders.begin(), placeholders.end(), L"%" + match[1].str()),
                          placeholders.end());
            }
        }
}

// Only index 56 has an earlier row with the same key, so it must get row 0's translation. Every
// other key must get its own row's text, which shows lookup returns the first matching row.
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
    // Index 1 holds the key "OK". A backslash followed by n in the stored translation becomes a
    // real line feed, and double quotes are dropped.
    table.m_languageTexts[1] = L"Zeile eins\\nZeile \"zwei\"";
    EXPECT_EQ(table.TranslateText(L"OK"), L"Zeile eins\nZeile zwei");
    // The key itself is never rewritten: an English text with the same characters comes back as it is.
    table.m_englishTexts[2] = L"a\\n\"b\"";
    table.m_languageTexts[2] = L"c";
    // Text with no matching key comes back with its backslash, n and quotes untouched, so
    // rewriting applies only to a translation that was found.
    EXPECT_EQ(table.TranslateText(L"x\\n\"y\""), L"x\\n\"y\"");
}

TEST(TextTable, SwitchingLanguageReplacesTheWholeList)
{
    CTextTable table = TableFor(L"French");
    // Loading German replaces the French list rather than merging with it.
    table.LoadLanguageTexts(L"German");
    EXPECT_EQ(table.TranslateText(L"Done"), L"Erledigt");
    table.LoadLanguageTexts(L"English");
    // English leaves the language list empty, which makes lookup return every text unchanged.
    EXPECT_TRUE(table.m_languageTexts.empty());
    EXPECT_EQ(table.TranslateText(L"Done"), L"Done");
}

TEST(SettingsStore, DefaultsWhenMissingAndValuesWhenStored)
{
    CMemorySettingsStore settings;
    EXPECT_EQ(settings.GetString(L"LANGUAGE", L"LANGUAGE", L"English"), L"English");
    // A missing entry returns the default given by the caller.
    EXPECT_EQ(settings.GetInt(L"Workspace", L"ApplicationLook", 215), 215);
    settings.SetString(L"LANGUAGE", L"LANGUAGE", L"German");
    settings.SetInt(L"Workspace", L"ApplicationLook", 212);
    EXPECT_EQ(settings.GetString(L"LANGUAGE", L"LANGUAGE", L"English"), L"German");
    EXPECT_EQ(settings.GetInt(L"Workspace", L"ApplicationLook", 215), 212);
    // An entry stored as a string gives the default when read with GetInt, so string and integer
    // values are not converted into each other.
    EXPECT_EQ(settings.GetInt(L"LANGUAGE", L"LANGUAGE", 7), 7);
}
