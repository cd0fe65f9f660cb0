#include "TextTable.h"

#include "SettingsStore.h"

#include <algorithm>

namespace
{

// One row per text: the English key and its French and German translations. Rows 1 and 57 share their
// English text on purpose; only the first is ever found. A translation keeps every %1, %2 ... of its
// key: callers substitute them after the lookup. A text that speaks of a count words its plural in the
// row itself, "{%N|singular|plural}" for each word that agrees with the count %N, so that every language
// chooses its own words and its own rule (FormatText).
const TextRow kTextRows[] = {
    {L"The repairing process was completed successfully.",
     L"Le processus de réparation a été réalisé avec succès.",
     L"Der Reparaturvorgang wurde erfolgreich abgeschlossen."},
    {L"OK", L"OK", L"OK"},
    {L"Open folder", L"Ouvrir le dossier", L"Ordner öffnen"},
    {L"Please provide saving location.", L"Veuillez indiquer l'emplacement d'enregistrement.",
     L"Bitte geben Sie einen Speicherort an."},
    {L"Please provide file name.", L"Veuillez indiquer un nom de fichier.",
     L"Bitte geben Sie einen Dateinamen an."},
    {L"Please provide valid path.", L"Veuillez indiquer un chemin valide.",
     L"Bitte geben Sie einen gültigen Pfad an."},
    {L"Please provide valid file name.", L"Veuillez indiquer un nom de fichier valide.",
     L"Bitte geben Sie einen gültigen Dateinamen an."},
    {L"Please provide different file name.", L"Veuillez indiquer un autre nom de fichier.",
     L"Bitte geben Sie einen anderen Dateinamen an."},
    {L"Another Instance of Sorvane PDF Repair is running.",
     L"Une autre instance de Sorvane PDF Repair est déjà en cours d'exécution.",
     L"Eine andere Instanz von Sorvane PDF Repair wird bereits ausgeführt."},
    {L"Open the help page", L"Ouvrir la page d'aide", L"Hilfeseite öffnen"},
    {L"Read the licence", L"Lire la licence", L"Lizenz lesen"},
    {L"Copy path", L"Copier le chemin", L"Pfad kopieren"},
    {L"\nClick Add File(s) to list PDF file(s) for repair operation.\nClick Repair to repair the listed "
     L"file(s).",
     L"\r\nCliquez sur Ajouter des fichiers pour répertorier les fichiers PDF à réparer.\r\nCliquez sur "
     L"Réparer pour réparer le(s) fichier(s) répertorié(s).",
     L"\r\nKlicken Sie auf Datei(en) hinzufügen, um die zu reparierende(n) PDF-Datei(en) "
     L"aufzulisten.\r\nKlicken Sie auf Reparieren, um die aufgelisteten Dateien zu reparieren."},
    {L"\nPlease wait while the current process finishes\u2026",
     L"\r\nVeuillez patienter pendant que le processus en cours se termine...",
     L"\r\nBitte warten Sie, bis der aktuelle Vorgang abgeschlossen ist …"},
    {L"\nFile repair process is completed. Click Back button to repair more file(s) \nor click Finish button "
     L"to exit the software.",
     L"\r\nLa réparation du fichier est terminée. Cliquez sur le bouton Retour pour réparer d'autres "
     L"fichiers\r\nou cliquez sur le bouton Terminer pour quitter le logiciel.",
     L"\r\nDer Dateireparaturvorgang ist abgeschlossen. Klicken Sie auf die Schaltfläche Zurück, um weitere "
     L"Dateien zu reparieren,\r\noder klicken Sie auf die Schaltfläche Fertigstellen, um die Software zu "
     L"beenden."},
    {L"File Name", L"Nom de fichier", L"Dateiname"},
    {L"Repair", L"Réparer", L"Reparieren"},
    {L"Back", L"Retour", L"Zurück"},
    {L"Stop", L"Arrêter", L"Stoppen"},
    {L"Finish", L"Terminer", L"Fertigstellen"},
    {L"Remove File(s)", L"Retirer le(s) fichier(s)", L"Datei(en) entfernen"},
    {L"Remove All File(s)", L"Retirer tous les fichiers", L"Alle Dateien entfernen"},
    {L"Repair File(s)", L"Réparer le(s) fichier(s)", L"Datei(en) reparieren"},
    {L"Select File(s)", L"Sélectionner le(s) fichier(s)", L"Datei(en) auswählen"},
    {L"Source file location", L"Emplacement du fichier source", L"Speicherort der Quelldatei"},
    {L"Progress status", L"Statut d'avancement", L"Fortschrittsstatus"},
    {L"Progress indicator", L"Indicateur de progression", L"Fortschrittsanzeige"},
    {L"Target file name", L"Nom du fichier cible", L"Name der Zieldatei"},
    {L"Are you sure you want to stop the repair process?",
     L"Voulez-vous vraiment arrêter le processus de réparation ?",
     L"Möchten Sie den Reparaturvorgang wirklich abbrechen?"},
    {L"Select location to save repaired file(s)",
     L"Choisissez l'emplacement où enregistrer le(s) fichier(s) réparé(s)",
     L"Speicherort für die reparierte(n) Datei(en) auswählen"},
    {L"Please provide appropriate path for saving repaired file(s)",
     L"Veuillez indiquer un emplacement approprié pour enregistrer le(s) fichier(s) réparé(s)",
     L"Bitte geben Sie einen geeigneten Pfad zum Speichern der reparierten Datei(en) an"},
    {L"No file(s) added to repair.", L"Aucun fichier n'a été ajouté pour la réparation.",
     L"Es wurden keine Dateien zum Reparieren hinzugefügt."},
    {L"Select file(s) to repair", L"Sélectionnez le(s) fichier(s) à réparer",
     L"Zu reparierende Datei(en) auswählen"},
    {L"%1 is already in the list.", L"%1 figure déjà dans la liste.", L"%1 ist bereits in der Liste."},
    {L"You are selecting the file from network. It's advisable to copy the file to local computer for better "
     L"saving results.",
     L"Vous sélectionnez un fichier situé sur le réseau. Il est conseillé de le copier sur l'ordinateur "
     L"local pour un meilleur résultat d'enregistrement.",
     L"Sie wählen eine Datei aus dem Netzwerk aus. Es wird empfohlen, die Datei auf den lokalen Computer zu "
     L"kopieren, um bessere Ergebnisse beim Speichern zu erzielen."},
    {L"Please select the file(s) to remove from the list.",
     L"Veuillez sélectionner le(s) fichier(s) à retirer de la liste.",
     L"Bitte wählen Sie die Datei(en) aus, die aus der Liste entfernt werden sollen."},
    {L"Remove all files from the list? The files themselves stay where they are.",
     L"Retirer tous les fichiers de la liste ? Les fichiers eux-mêmes restent où ils sont.",
     L"Alle Dateien aus der Liste entfernen? Die Dateien selbst bleiben, wo sie sind."},
    {L"No file to remove.", L"Aucun fichier à retirer.", L"Keine Datei zum Entfernen vorhanden."},
    {L"Are you sure you want to stop the saving process ?",
     L"Voulez-vous vraiment arrêter le processus d'enregistrement ?",
     L"Möchten Sie den Speichervorgang wirklich abbrechen?"},
    {L"Pending\u2026", L"En attente\u2026", L"Ausstehend\u2026"},
    {L"Done", L"Fait", L"Erledigt"},
    {L"Fail", L"Échec", L"Fehlgeschlagen"},
    {L"The language can be changed once the repair run has ended.",
     L"La langue pourra être changée une fois la réparation terminée.",
     L"Die Sprache lässt sich ändern, sobald die Reparatur beendet ist."},
    {L"The help page %1 is missing; please reinstall Sorvane PDF Repair.",
     L"La page d'aide %1 est introuvable ; veuillez réinstaller Sorvane PDF Repair.",
     L"Die Hilfeseite %1 fehlt; bitte installieren Sie Sorvane PDF Repair neu."},
    {L"Please stop current process.", L"Veuillez arrêter le processus en cours.",
     L"Bitte beenden Sie zuerst den laufenden Vorgang."},
    {L"Do you want to close the software?", L"Voulez-vous fermer le logiciel ?",
     L"Möchten Sie die Software schließen?"},
    {L"Status Bar", L"Barre d'état", L"Statusleiste"},
    {L"Application Look and Feel", L"Apparence de l'application", L"Erscheinungsbild der Anwendung"},
    {L"Blue Style", L"Style bleu", L"Blauer Stil"},
    {L"Black Style", L"Style noir", L"Schwarzer Stil"},
    {L"Silver Style", L"Style argent", L"Silberner Stil"},
    {L"Aqua Style", L"Style aqua", L"Aqua-Stil"},
    {L"Help", L"Aide", L"Hilfe"},
    {L"Software Help", L"Aide du logiciel", L"Softwarehilfe"},
    {L"Licence", L"Licence", L"Lizenz"},
    {L"About Sorvane PDF Repair...", L"À propos de Sorvane PDF Repair...", L"Über Sorvane PDF Repair..."},
    {L"The repairing process was completed successfully.",
     L"Le processus de réparation a été effectué avec succès.",
     L"Der Reparaturvorgang wurde erfolgreich abgeschlossen."},
    {L"Cancel", L"Annuler", L"Abbrechen"},
    {L"Windows 2000", L"Windows 2000", L"Windows 2000"},
    {L"Office XP", L"Office XP", L"Office XP"},
    {L"Windows XP", L"Windows XP", L"Windows XP"},
    {L"Office 2003", L"Office 2003", L"Office 2003"},
    {L"Visual Studio.NET 2005", L"Visual Studio.NET 2005", L"Visual Studio.NET 2005"},
    {L"Office 2007", L"Office 2007", L"Office 2007"},
    {L"Step 1 of 5", L"Étape 1 sur 5", L"Schritt 1 von 5"},
    {L"Step 2 of 5", L"Étape 2 sur 5", L"Schritt 2 von 5"},
    {L"Step 3 of 5", L"Étape 3 sur 5", L"Schritt 3 von 5"},
    {L"Step 4 of 5", L"Étape 4 sur 5", L"Schritt 4 von 5"},
    {L"Step 5 of 5", L"Étape 5 sur 5", L"Schritt 5 von 5"},
    {L"Exit", L"Quitter", L"Beenden"},
    {L"File", L"Fichier", L"Datei"},
    {L"View", L"Affichage", L"Ansicht"},
    {L"File Size", L"Taille du fichier", L"Dateigröße"},
    {L"Add File(s)", L"Ajouter des fichiers", L"Datei(en) hinzufügen"},
    {L"File repair process is completed. Repaired file(s) have been saved to the following location:",
     L"La réparation est terminée. Le(s) fichier(s) réparé(s) a (ont) été enregistré(s) à l'emplacement "
     L"suivant :",
     L"Der Reparaturvorgang ist abgeschlossen. Die reparierte(n) Datei(en) wurde(n) an folgendem Ort "
     L"gespeichert:"},
    {L"Please select the location to save the repaired file(s).",
     L"Veuillez choisir l'emplacement où enregistrer le(s) fichier(s) réparé(s).",
     L"Bitte wählen Sie den Speicherort für die reparierte(n) Datei(en) aus."},
    {L"Opening File..", L"Ouverture du fichier..", L"Datei wird geöffnet.."},
    {L"Opening File done..", L"Fichier ouvert..", L"Datei geöffnet.."},
    {L"Unable to open source file", L"Impossible d'ouvrir le fichier source",
     L"Die Quelldatei kann nicht geöffnet werden"},
    {L"Unable to create target file", L"Impossible de créer le fichier cible",
     L"Die Zieldatei kann nicht erstellt werden"},
    {L"Unable to create target file : Long file name",
     L"Impossible de créer le fichier cible : nom de fichier trop long",
     L"Die Zieldatei kann nicht erstellt werden: Dateiname zu lang"},
    {L"Target file too large", L"Fichier cible trop volumineux", L"Zieldatei zu groß"},
    {L"No data found", L"Aucune donnée trouvée", L"Keine Daten gefunden"},
    {L"No readable pages could be recovered", L"Aucune page lisible n'a pu être récupérée",
     L"Es konnten keine lesbaren Seiten wiederhergestellt werden"},
    {L"Stopped", L"Arrêté", L"Angehalten"},
    {L"Not enough disk space", L"Espace disque insuffisant", L"Nicht genügend Speicherplatz"},
    {L"Files finished: %1 of %2", L"Fichiers terminés : %1 sur %2", L"Fertige Dateien: %1 von %2"},
    {L"File repair process is completed. %1 of %2 file(s) were repaired; the others could not be. The "
     L"results have been saved to the following location:",
     L"La réparation est terminée. %1 fichier(s) sur %2 ont été réparés ; les autres n'ont pas pu l'être. "
     L"Les résultats ont été enregistrés à l'emplacement suivant :",
     L"Der Reparaturvorgang ist abgeschlossen. %1 von %2 Datei(en) wurden repariert; die übrigen konnten "
     L"nicht repariert werden. Die Ergebnisse wurden an folgendem Ort gespeichert:"},
    {L"File repair process is completed. None of the file(s) could be repaired. The results have been saved "
     L"to the following location:",
     L"La réparation est terminée. Aucun fichier n'a pu être réparé. Les résultats ont été enregistrés à "
     L"l'emplacement suivant :",
     L"Der Reparaturvorgang ist abgeschlossen. Keine der Dateien konnte repariert werden. Die Ergebnisse "
     L"wurden an folgendem Ort gespeichert:"},
    {L"%1: %2 clean of %3 pages, %4 characters of text",
     L"%1 : %2 pages intactes sur %3, %4 caractères de texte",
     L"%1: %2 von %3 Seiten fehlerfrei, %4 Zeichen Text"},
    {L"(recommended)", L"(recommandé)", L"(empfohlen)"},
    {L"same as %1", L"identique à %1", L"identisch mit %1"},
    {L"Ready", L"Prêt", L"Bereit"},
    {L"Bring damaged PDF files back to life", L"Redonnez vie à vos fichiers PDF endommagés",
     L"Beschädigte PDF-Dateien wiederbeleben"},
    {L"Add file(s) to repair", L"Ajouter des fichiers à réparer", L"Zu reparierende Datei(en) hinzufügen"},
    {L"Remove selected file(s) from the list", L"Retirer les fichiers sélectionnés de la liste",
     L"Ausgewählte Datei(en) aus der Liste entfernen"},
    {L"Repair the listed file(s)", L"Réparer les fichiers de la liste", L"Die Dateien der Liste reparieren"},
    {L"Quit the application", L"Quitter l'application", L"Anwendung beenden"},
    {L"Show or hide the status bar", L"Afficher ou masquer la barre d'état",
     L"Statusleiste ein- oder ausblenden"},
    {L"Toggle Status Bar", L"Afficher/masquer la barre d'état", L"Statusleiste ein/aus"},
    {L"Display Software help", L"Afficher l'aide du logiciel", L"Softwarehilfe anzeigen"},
    {L"Show the licence of the program", L"Afficher la licence du programme",
     L"Lizenz des Programms anzeigen"},
    {L"View Program information", L"Afficher les informations sur le programme",
     L"Programminformationen anzeigen"},
    {L"CAP", L"MAJ", L"GROSS"},
    {L"NUM", L"NUM", L"NUM"},
    {L"SCRL", L"DÉFIL", L"ROLLEN"},
    {L"PDF File", L"Fichier PDF", L"PDF-Datei"},
    {L"%1 KB", L"%1 Ko", L"%1 KB"},
    // Verdicts, reasons and counts of a run's results.
    {L"The file is encrypted and needs a password", L"Le fichier est chiffré et demande un mot de passe",
     L"Die Datei ist verschlüsselt und braucht ein Passwort"},
    {L"The file is encrypted and its key cannot be rebuilt from what survives",
     L"Le fichier est chiffré et sa clé ne peut pas être reconstituée à partir de ce qui reste",
     L"Die Datei ist verschlüsselt, und ihr Schlüssel lässt sich aus dem Erhaltenen nicht wiederherstellen"},
    {L"The temporary folder cannot be written", L"Impossible d'écrire dans le dossier temporaire",
     L"In den temporären Ordner kann nicht geschrieben werden"},
    {L"%1 failed", L"%1 a échoué", L"%1 ist fehlgeschlagen"},
    {L"%1 crashed", L"%1 s'est arrêté brutalement", L"%1 ist abgestürzt"},
    {L"%1 ran out of time", L"%1 a dépassé son temps", L"%1 hat die Zeit überschritten"},
    {L"%1 ran out of memory", L"%1 a manqué de mémoire", L"%1 hatte nicht genug Speicher"},
    {L"%1 could not be started", L"%1 n'a pas pu être lancé", L"%1 konnte nicht gestartet werden"},
    {L"%1 could not be examined", L"%1 n'a pas pu être examiné", L"%1 konnte nicht geprüft werden"},
    {L"could not be examined", L"n'a pas pu être examiné", L"konnte nicht geprüft werden"},
    {L"%1: %2 {%2|page was|pages were} not examined (time or page limit)",
     L"%1 : %2 {%2|page n'a pas été examinée|pages n'ont pas été examinées} (limite de temps ou de pages)",
     L"%1: %2 {%2|Seite wurde|Seiten wurden} nicht geprüft (Zeit- oder Seitengrenze)"},
    {L"%1: the image rebuild stopped at %2 {%2|page|pages}",
     L"%1 : la reconstruction en images s'est arrêtée à %2 {%2|page|pages}",
     L"%1: der Neuaufbau aus Bildern endete nach %2 {%2|Seite|Seiten}"},
    {L"%1 holds %2 {%2|page|pages} of %3", L"%1 contient %2 {%2|page|pages} sur %3",
     L"%1 enthält %2 von %3 Seiten"},
    {L"%1: %2 {%2|page|pages} drawn from damaged content",
     L"%1 : %2 {%2|page dessinée|pages dessinées} à partir d'un contenu endommagé",
     L"%1: %2 {%2|Seite|Seiten} aus beschädigtem Inhalt gezeichnet"},
    {L"%1: pages were rebuilt from content that no page named",
     L"%1 : des pages ont été reconstruites à partir d'un contenu qu'aucune page ne citait",
     L"%1: Seiten wurden aus Inhalt neu erstellt, den keine Seite nannte"},
    {L"%1 of %2 {%2|page|pages} readable", L"%1 sur %2 {%2|page lisible|pages lisibles}",
     L"%1 von %2 {%2|Seite|Seiten} lesbar"},
    {L"%1 {%1|page|pages} not examined", L"%1 {%1|page non examinée|pages non examinées}",
     L"%1 {%1|Seite|Seiten} nicht geprüft"},
    {L"%1 {%1|character|characters} of text", L"%1 {%1|caractère|caractères} de texte", L"%1 Textzeichen"},
    {L"not written: same as %1", L"non écrit : identique à %1", L"nicht geschrieben: gleich wie %1"},
    {L"No damage found", L"Aucun dommage trouvé", L"Keine Beschädigung gefunden"},
    {L"Partly repaired", L"Réparé en partie", L"Teilweise repariert"},
    {L"Not started", L"Non commencé", L"Nicht begonnen"},
    {L"File repair process is completed.", L"La réparation des fichiers est terminée.",
     L"Die Reparatur der Dateien ist abgeschlossen."},
    {L"%1 {%1|file|files} repaired", L"%1 {%1|fichier réparé|fichiers réparés}",
     L"%1 {%1|Datei|Dateien} repariert"},
    {L"%1 {%1|file|files} partly repaired", L"%1 {%1|fichier réparé|fichiers réparés} en partie",
     L"%1 {%1|Datei|Dateien} teilweise repariert"},
    {L"%1 {%1|file|files} failed", L"%1 {%1|fichier|fichiers} en échec",
     L"%1 {%1|Datei|Dateien} fehlgeschlagen"},
    {L"%1 {%1|file|files} not started", L"%1 {%1|fichier non commencé|fichiers non commencés}",
     L"%1 {%1|Datei|Dateien} nicht begonnen"},
    {L"The results have been saved to the following location:",
     L"Les résultats ont été enregistrés à l'emplacement suivant :",
     L"Die Ergebnisse wurden an folgendem Ort gespeichert:"},
    {L"Checking the source", L"Examen de la source", L"Quelle wird geprüft"},
    {L"Repairing a copy", L"Réparation d'une copie", L"Eine Kopie wird repariert"},
    {L"Drawing page images", L"Dessin des images des pages", L"Seitenbilder werden gezeichnet"},
    {L"Checking the results", L"Examen des résultats", L"Ergebnisse werden geprüft"},
    {L"Assembling the best pages", L"Assemblage des meilleures pages",
     L"Beste Seiten werden zusammengestellt"},
    {L"The repairer", L"Le réparateur", L"Der Reparierer"},
    {L"The page-image helper", L"L'outil d'images des pages", L"Das Seitenbild-Hilfsprogramm"},
    {L"repair-report.json could not be written", L"repair-report.json n'a pas pu être écrit",
     L"repair-report.json konnte nicht geschrieben werden"},
    {L"\u00A9 Sorvane. Free software under the GNU Affero General Public License, version 3 or later.",
     L"\u00A9 Sorvane. Logiciel libre sous la licence publique générale GNU Affero, version 3 ou ultérieure.",
     L"\u00A9 Sorvane. Freie Software unter der GNU Affero General Public License, Version 3 oder später."},
    // The main window: links, the preview, plurals, the lock keys and Qt's own dialogs.
    {L"About Sorvane PDF Repair", L"À propos de Sorvane PDF Repair", L"Über Sorvane PDF Repair"},
    {L"Repaired copy", L"Copie réparée", L"Reparierte Kopie"},
    {L"Rebuilt from page images", L"Reconstruit à partir d'images", L"Aus Seitenbildern neu erstellt"},
    {L"Engine output", L"Sortie du moteur", L"Ausgabe der Engine"},
    {L"Best pages", L"Meilleures pages", L"Beste Seiten"},
    {L"%1: %2 clean of %3 {%3|page|pages}, %4 {%4|character|characters} of text",
     L"%1 : %2 {%2|page intacte|pages intactes} sur %3, %4 {%4|caractère|caractères} de texte",
     L"%1: %2 von %3 {%3|Seite|Seiten} fehlerfrei, %4 Zeichen Text"},
    {L"File repair process is completed. %1 of %2 {%2|file|files} {%1|was|were} repaired; the others could "
     L"not be. The results have been saved to the following location:",
     L"La réparation est terminée. %1 {%1|fichier|fichiers} sur %2 {%1|a été réparé|ont été réparés} ; les "
     L"autres n'ont pas pu l'être. Les résultats ont été enregistrés à l'emplacement suivant :",
     L"Der Reparaturvorgang ist abgeschlossen. %1 von %2 {%2|Datei|Dateien} {%1|wurde|wurden} repariert; die "
     L"übrigen konnten nicht repariert werden. Die Ergebnisse wurden an folgendem Ort gespeichert:"},
    {L"No program on this computer is set up to open\n%1",
     L"Aucun programme de cet ordinateur n'est configuré pour ouvrir\n%1",
     L"Auf diesem Computer ist kein Programm eingerichtet, das Folgendes öffnet:\n%1"},
    {L"Close", L"Fermer", L"Schließen"},
    {L"Caps Lock", L"Verrouillage des majuscules", L"Feststelltaste"},
    {L"Num Lock", L"Verrouillage du pavé numérique", L"Num-Taste"},
    {L"Scroll Lock", L"Arrêt du défilement", L"Rollen-Taste"},
    {L"First page of the recommended file", L"Première page du fichier recommandé",
     L"Erste Seite der empfohlenen Datei"},
    {L"Folder", L"Dossier", L"Ordner"},
    // The run off the window's thread, several files at once
    {L"Files at once:", L"Fichiers simultanés :", L"Dateien gleichzeitig:"},
    {L"How many files are repaired at the same time", L"Nombre de fichiers réparés en même temps",
     L"Wie viele Dateien gleichzeitig repariert werden"},
    {L"Building a PDF from the page images", L"Construction d'un PDF à partir des images des pages",
     L"PDF aus den Seitenbildern wird erstellt"},
    // A candidate that cannot keep the encryption of its source
    {L"%1 is not encrypted: the source's password and restrictions do not apply to it",
     L"%1 n'est pas chiffré : le mot de passe et les restrictions de la source ne s'y appliquent pas",
     L"%1 ist nicht verschlüsselt: Passwort und Einschränkungen der Quelle gelten dafür nicht"},
};

std::vector<std::wstring> Column(const wchar_t* TextRow::*column)
{
    std::vector<std::wstring> texts;
    texts.reserve(std::size(kTextRows));
    for (const TextRow& row : kTextRows)
        texts.emplace_back(row.*column);
    return texts;
}

} // namespace

std::span<const TextRow> TextRows()
{
    return kTextRows;
}

const std::vector<std::wstring>& EnglishTextList()
{
    static const std::vector<std::wstring> texts = Column(&TextRow::english);
    return texts;
}

const std::vector<std::wstring>& FrenchTextList()
{
    static const std::vector<std::wstring> texts = Column(&TextRow::french);
    return texts;
}

const std::vector<std::wstring>& GermanTextList()
{
    static const std::vector<std::wstring> texts = Column(&TextRow::german);
    return texts;
}

void CTextTable::BuildTextTables(const ISettingsStore& settings)
{
    m_englishTexts = EnglishTextList();
    m_languageTexts.clear();
    m_language = L"English";
    const std::wstring language = settings.GetString(kLanguageSection, kLanguageValue, L"English");
    if (language == L"French" || language == L"German")
    {
        LoadLanguageTexts(language);
    }
}

void CTextTable::LoadLanguageTexts(const std::wstring& language)
{
    m_languageTexts.clear();
    m_language = language == L"French" || language == L"German" ? language : L"English";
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

namespace
{

// Whether the singular fits that count in that language.
bool TakesSingular(const std::wstring& language, const std::wstring& value)
{
    if (value.empty() || value.size() > 18 || value.find_first_not_of(L"0123456789") != std::wstring::npos)
        return false;
    const long long count = std::stoll(value);
    return count == 1 || (count == 0 && language == L"French");
}

// Resolves every "{%N|one|other}" of text by values[N - 1]; a choice that is malformed or names no
// value stays as it is.
std::wstring ResolvePluralChoices(const std::wstring& language, const std::wstring& text,
                                  const std::vector<std::wstring>& values)
{
    std::wstring result;
    result.reserve(text.size());
    std::size_t at = 0;
    while (at < text.size())
    {
        const std::size_t open = text.find(L"{%", at);
        if (open == std::wstring::npos)
            break;
        const std::size_t firstBar = text.find(L'|', open);
        const std::size_t secondBar =
            firstBar == std::wstring::npos ? firstBar : text.find(L'|', firstBar + 1);
        const std::size_t close =
            secondBar == std::wstring::npos ? secondBar : text.find(L'}', secondBar + 1);
        const std::wstring number =
            firstBar == std::wstring::npos ? L"" : text.substr(open + 2, firstBar - open - 2);
        // The choice ends at its own first brace: "{%1|a} {%2|b|c}" is no choice of "a} {%2".
        const bool wellFormed = close != std::wstring::npos && text.find(L'}', open) == close &&
                                !number.empty() && number.size() <= 2 &&
                                number.find_first_not_of(L"0123456789") == std::wstring::npos;
        const std::size_t index = wellFormed ? std::stoul(number) : 0;
        if (!wellFormed || index < 1 || index > values.size())
        {
            result.append(text, at, open + 2 - at);
            at = open + 2;
            continue;
        }
        result.append(text, at, open - at);
        if (TakesSingular(language, values[index - 1]))
            result.append(text, firstBar + 1, secondBar - firstBar - 1);
        else
            result.append(text, secondBar + 1, close - secondBar - 1);
        at = close + 1;
    }
    result.append(text, std::min(at, text.size()), std::wstring::npos);
    return result;
}

} // namespace

std::wstring CTextTable::FormatText(const std::wstring& key, const std::vector<std::wstring>& values) const
{
    return ReplaceMarkers(ResolvePluralChoices(m_language, TranslateText(key), values), values);
}

std::wstring ReplaceMarkers(std::wstring text, const std::vector<std::wstring>& values)
{
    for (std::size_t i = values.size(); i-- > 0;) // %10 before %1
    {
        const std::wstring marker = L"%" + std::to_wstring(i + 1);
        for (std::size_t at = text.find(marker); at != std::wstring::npos;
             at = text.find(marker, at + values[i].size()))
            text.replace(at, marker.size(), values[i]);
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

std::wstring FormatText(const std::wstring& key, const std::vector<std::wstring>& values)
{
    return ProcessTextTable().FormatText(key, values);
}
