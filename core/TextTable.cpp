#include "TextTable.h"

#include "SettingsStore.h"

#include <algorithm>

// The three lists must stay the same length and in the same order: a translation belongs to the
// English text with the same index. Rows 1 and 57 are the same English text on purpose; only the first
// is ever found.

const std::vector<std::wstring>& EnglishTextList()
{
    static const std::vector<std::wstring> texts = {
        L"The repairing process was completed successfully.",
        L"OK",
        L"Please close and restart software.",
        L"Please provide saving location.",
        L"Please provide file name.",
        L"Please provide valid path.",
        L"Please provide valid file name.",
        L"Please provide different file name.",
        L"Another Instance of Sorvane PDF Repair is running.",
        L"Visit Home Page",
        L"Contact Sales",
        L"Contact Support",
        L"\nClick Add File(s) to list PDF file(s) for repair operation.\nClick Repair to repair the listed "
        L"file(s).",
        L"\nPlease wait while the current process finishes\u2026",
        L"\nFile repair process is completed. Click Back button to repair more file(s) \nor click Finish "
        L"button "
        L"to exit the software.",
        L"File Name",
        L"Repair",
        L"Back",
        L"Stop",
        L"Finish",
        L"Remove File(s)",
        L"Remove All File(s)",
        L"Repair File(s)",
        L"Select File(s)",
        L"Source file location",
        L"Progress status",
        L"Progress indicator",
        L"Target file name",
        L"Are you sure you want to stop the repair process?",
        L"Select location to save repaired file(s)",
        L"Please provide appropriate path for saving repaired file(s)",
        L"No file(s) added to repair.",
        L"Select file(s) to repair",
        L" already exist in the list.",
        L"You are selecting the file from network. It's advisable to copy the file to local computer for "
        L"better "
        L"saving results.",
        L"Please select file to remove.",
        L"Are you sure you want to remove all files?",
        L"No file to remove.",
        L"Are you sure you want to stop the saving process ?",
        L"Pending..",
        L"Done",
        L"Fail",
        L"Are you sure you want to switch tool language?",
        L"Sorvane PDF Repair. chm file does not exist, please reinstall software.",
        L"Please stop current process.",
        L"Do you want to close the software?",
        L"Status Bar",
        L"Application Look and Feel",
        L"Blue Style",
        L"Black Style",
        L"Silver Style",
        L"Aqua Style",
        L"Help",
        L"Software Help",
        L"Visit Software Homepage",
        L"About Sorvane PDF Repair...",
        L"The repairing process was completed successfully.",
        L"Cancel",
        L"Windows 2000",
        L"Office XP",
        L"Windows XP",
        L"Office 2003",
        L"Visual Studio.NET 2005",
        L"Office 2007",
        L"Step 1 of 5",
        L"Step 2 of 5",
        L"Step 3 of 5",
        L"Step 4 of 5",
        L"Step 5 of 5",
        L"Exit",
        L"File",
        L"View",
        L"File Size",
        L"Add File(s)",
        L"File repair process is completed. Repaired file(s) have been saved to the following location:",
        L"Please select the location to save the repaired file(s).",
    };
    return texts;
}

const std::vector<std::wstring>& FrenchTextList()
{
    static const std::vector<std::wstring> texts = {
        L"Le processus de réparation a été réalisé avec succès",
        L"D'ACCORD",
        L"Veuillez fermer et redémarrer le logiciel.",
        L"Veuillez indiquer l'emplacement d'enregistrement.",
        L"Veuillez indiquer un nom de fichier.",
        L"Veuillez indiquer un chemin valide.",
        L"Veuillez indiquer un nom de fichier valide.",
        L"Veuillez indiquer un autre nom de fichier.",
        L"Une autre instance de Sorvane PDF Repair est déjà en cours d'exécution.",
        L"Visiter la page d'accueil",
        L"Contacter le service commercial",
        L"Contacter le support technique",
        L"\r\nCliquez sur Ajouter des fichiers pour répertorier les fichiers PDF à réparer.\r\nCliquez sur "
        L"Réparation pour réparer le(s) fichier(s) répertorié(s).",
        L"\r\nVeuillez patienter pendant que le processus en cours se termine...",
        L"\r\nLa réparation du fichier est terminée. Cliquez sur le bouton Retour pour réparer d'autres "
        L"fichiers "
        L"\r\nou Cliquez sur le bouton Finition pour quitter le logiciel.",
        L"Nom de fichier",
        L"Réparation",
        L"Retour",
        L"Arrêt",
        L"Finition",
        L"Supprimer le(s) fichier(s)",
        L"Supprimer tous les fichiers",
        L"Réparer le(s) fichier(s)",
        L"Sélectionner le(s) fichier(s)",
        L"Emplacement du fichier source",
        L"Statut d'avancement",
        L"Indicateur de progrès",
        L"Nom du fichier cible",
        L"Voulez-vous vraiment arrêter le processus de réparation ?",
        L"Choisissez l'emplacement où enregistrer le(s) fichier(s) réparé(s)",
        L"Veuillez indiquer un emplacement approprié pour enregistrer le(s) fichier(s) réparé(s)",
        L"Aucun fichier n'a été ajouté pour la réparation.",
        L"Sélectionnez le(s) fichier(s) à réparer",
        L"existent déjà dans la liste.",
        L"Vous sélectionnez un fichier situé sur le réseau. Il est conseillé de le copier sur l'ordinateur "
        L"local "
        L"pour un meilleur résultat d'enregistrement.",
        L"Veuillez sélectionner le fichier à supprimer.",
        L"Voulez-vous vraiment supprimer tous les fichiers ?",
        L"Aucun fichier à supprimer.",
        L"Voulez-vous vraiment arrêter le processus d'enregistrement ?",
        L"En attente..",
        L"Fait",
        L"Échouer",
        L"Voulez-vous vraiment changer la langue du logiciel ?",
        L"Tamrix pour la réparation PDF. Le fichier chm n'existe pas, Veuillez réinstaller le logiciel.",
        L"Veuillez arrêter le processus en cours.",
        L"Voulez-vous fermer le logiciel ?",
        L"Barre d'état",
        L"Apparence de l'application",
        L"Style bleu",
        L"Style noir",
        L"Style argent",
        L"Style aqua",
        L"Aide",
        L"Aide du logiciel",
        L"Visiter le site du logiciel",
        L"À propos de Tamrix pour la réparation PDF...",
        L"Le processus de réparation a été effectué avec succès.",
        L"Annuler",
        L"Windows 2000",
        L"Bureau XP",
        L"Windows XP",
        L"Bureau 200 et 3",
        L"«Visual Studio.NET 200 et 5",
        L"Bureau 200 et 7",
        L"Étape 1 de 5",
        L"Étape 2 de 5",
        L"Etape 3 de 5",
        L"Étape 4 de 5",
        L"Étape 5 de 5",
        L"Sortie",
        L"Déposer",
        L"Voir",
        L"Taille du fichier",
        L"Ajouter des fichiers",
        L"La réparation est terminée. Le(s) fichier(s) réparé(s) a (ont) été enregistré(s) à l'emplacement "
        L"suivant :",
        L"Veuillez choisir l'emplacement où enregistrer le(s) fichier(s) réparé(s).",
    };
    return texts;
}

const std::vector<std::wstring>& GermanTextList()
{
    static const std::vector<std::wstring> texts = {
        L"Der Reparaturvorgang wurde erfolgreich abgeschlossen.",
        L"OK",
        L"Bitte schließen Sie die Software und starten Sie sie neu.",
        L"Bitte geben Sie einen Speicherort an.",
        L"Bitte geben Sie einen Dateinamen an.",
        L"Bitte geben Sie einen gültigen Pfad an.",
        L"Bitte geben Sie einen gültigen Dateinamen an.",
        L"Bitte geben Sie einen anderen Dateinamen an.",
        L"Eine andere Instanz von Sorvane PDF Repair wird bereits ausgeführt.",
        L"Besuchen Sie die Homepage",
        L"Kontaktieren Sie den Vertrieb",
        L"Kontaktieren Sie den Support",
        L"\r\nKlicken Sie auf Datei(en) hinzufügen um die zu reparierende(n) PDF-Datei(en) aufzulisten.\r\n"
        L"Klicken Sie auf Reparieren um die aufgelisteten Dateien zu reparieren.",
        L"\r\nBitte warten Sie, bis der aktuelle Vorgang abgeschlossen ist …",
        L"\r\nDer Dateireparaturvorgang ist abgeschlossen. Klicken Sie auf die Schaltfläche Zurück um "
        L"weitere "
        L"Dateien zu \r\nreparieren. oder Klicken Sie auf die Schaltfläche Fertigstellen um die Software zu "
        L"beenden.",
        L"Dateiname",
        L"Reparieren",
        L"Zurück",
        L"Stoppen",
        L"Fertigstellen",
        L"Datei(en) entfernen",
        L"Alle Dateien entfernen",
        L"Datei(en) reparieren",
        L"Datei(en) auswählen",
        L"Speicherort der Quelldatei",
        L"Fortschrittsstatus",
        L"Fortschrittsanzeige",
        L"Name der Zieldatei",
        L"Möchten Sie den Reparaturvorgang wirklich abbrechen?",
        L"Speicherort für die reparierte(n) Datei(en) auswählen",
        L"Bitte geben Sie einen geeigneten Pfad zum Speichern der reparierten Datei(en) an",
        L"Es wurden keine Dateien zum Reparieren hinzugefügt.",
        L"Zu reparierende Datei(en) auswählen",
        L"sind bereits in der Liste vorhanden.",
        L"Sie wählen eine Datei aus dem Netzwerk aus. Es wird empfohlen, die Datei auf den lokalen Computer "
        L"zu "
        L"kopieren, um bessere Ergebnisse beim Speichern zu erzielen.",
        L"Bitte wählen Sie die zu entfernende Datei aus.",
        L"Möchten Sie wirklich alle Dateien entfernen?",
        L"Keine Datei zum Entfernen vorhanden.",
        L"Möchten Sie den Speichervorgang wirklich abbrechen?",
        L"Ausstehend..",
        L"Erledigt",
        L"Scheitern",
        L"Möchten Sie die Sprache der Software wirklich wechseln?",
        L"Tamrix für PDF-Reparatur. CHM-Datei existiert nicht, bitte installieren Sie die Software neu.",
        L"Bitte beenden Sie zuerst den laufenden Vorgang.",
        L"Möchten Sie die Software schließen?",
        L"Statusleiste",
        L"Erscheinungsbild der Anwendung",
        L"Blauer Stil",
        L"Schwarzer Stil",
        L"Silberner Stil",
        L"Aqua-Stil",
        L"Hilfe",
        L"Softwarehilfe",
        L"Website der Software besuchen",
        L"Über Tamrix für PDF-Reparatur ...",
        L"Der Reparaturvorgang wurde erfolgreich abgeschlossen.",
        L"Abbrechen",
        L"Windows 2000",
        L"Office XP",
        L"Windows XP",
        L"Office 2003",
        L"Visual Studio.NET 2005",
        L"Office 2007",
        L"Schritt 1 von 5",
        L"Schritt 2 von 5",
        L"Schritt 3 von 5",
        L"Schritt 4 von 5",
        L"Schritt 5 von 5",
        L"Ausfahrt",
        L"Datei",
        L"Sicht",
        L"Dateigröße",
        L"Datei(en) hinzufügen",
        L"Der Reparaturvorgang ist abgeschlossen. Die reparierte(n) Datei(en) wurde(n) an folgendem Ort "
        L"gespeichert:",
        L"Bitte wählen Sie den Speicherort für die reparierte(n) Datei(en) aus.",
    };
    return texts;
}

void CTextTable::BuildTextTables(const ISettingsStore& settings)
{
    m_englishTexts = EnglishTextList();
    m_languageTexts.clear();
    const std::wstring language = settings.GetString(kLanguageSection, kLanguageValue, L"English");
    if (language == L"French" || language == L"German")
    {
        LoadLanguageTexts(language);
    }
}

void CTextTable::LoadLanguageTexts(const std::wstring& language)
{
    m_languageTexts.clear();
    if (language == L"French")
    {
        m_languageTexts = FrenchTextList();
    }
    else if (language == L"German")
    {
        m_languageTexts = GermanTextList();
    }
}

std::wstring CTextTable::TranslateText(const std::wstring& text) const
{
    // The language list is never longer than the key list; the bound keeps a mismatch harmless.
    const std::size_t count = std::min(m_languageTexts.size(), m_englishTexts.size());
    for (std::size_t i = 0; i < count; ++i)
    {
        if (m_englishTexts[i] != text)
        {
            continue;
        }
        std::wstring result;
        const std::wstring& translated = m_languageTexts[i];
        result.reserve(translated.size());
        for (std::size_t j = 0; j < translated.size(); ++j)
        {
            if (translated[j] == L'\\' && j + 1 < translated.size() && translated[j + 1] == L'n')
            {
                result += L'\n';
                ++j;
            }
            else if (translated[j] != L'"')
            {
                result += translated[j];
            }
        }
        return result;
    }
    return text;
}

CTextTable& ProcessTextTable()
{
    static CTextTable table;
    return table;
}

std::wstring TranslateText(const std::wstring& text)
{
    return ProcessTextTable().TranslateText(text);
}
