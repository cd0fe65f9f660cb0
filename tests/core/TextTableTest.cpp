#include "TextTable.h"
#include "SettingsStore.h"

#include <gtest/gtest.h>

#include <string>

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
    {L"French", L"Fail", L"Échouer"},
    {L"French", L"File", L"Déposer"},
    {L"French", L"View", L"Voir"},
    {L"French", L"Help", L"Aide"},
    {L"French", L"OK", L"D'ACCORD"},
    {L"French", L" already exist in the list.", L"existent déjà dans la liste."},
    {L"French", L" already exist in the list", L" already exist in the list"},
    {L"German", L"Office XP", L"Office XP"},
    {L"French", L"Office 2003", L"Bureau 200 et 3"},
    // The About box's links and caption.
    {L"German", L"Visit Home Page", L"Besuchen Sie die Homepage"},
    {L"German", L"Contact Sales", L"Kontaktieren Sie den Vertrieb"},
    {L"German", L"Contact Support", L"Kontaktieren Sie den Support"},
    {L"German", L"About Sorvane PDF Repair...", L"Über Tamrix für PDF-Reparatur ..."},
    // Row 1 and row 57 share their key: the first row's translation always wins.
    {L"French", L"The repairing process was completed successfully.",
     L"Le processus de réparation a été réalisé avec succès"},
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
    ASSERT_EQ(EnglishTextList().size(), 76u);
    ASSERT_EQ(FrenchTextList().size(), 76u);
    ASSERT_EQ(GermanTextList().size(), 76u);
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
    EXPECT_EQ(FrenchTextList()[66], L"Etape 3 de 5");
    EXPECT_EQ(GermanTextList()[69], L"Ausfahrt");
    EXPECT_EQ(EnglishTextList()[75], L"Please select the location to save the repaired file(s).");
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
