/*
 * Turns the English texts the program shows into French or German and fills in their counts and
 * values. The table below gives each text one row; Column splits it into one list per language,
 * each built once, and a CTextTable keeps the English list beside the list of the language in use,
 * chosen by BuildTextTables or LoadLanguageTexts. TranslateText finds the first row whose English
 * text equals a key and returns that row's translation, or the key itself. FormatText runs a key
 * through TranslateText, then settles its plural choices and only then fills its %N markers. One
 * table per process (ProcessTextTable) serves the free TranslateText and FormatText, and
 * LanguageForLocaleNames picks one of the three languages from a list of locale names.
 */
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
    // What the source's own bytes tell about its damage.
    {L"%1 of at least %2 {%2|page|pages} readable", L"%1 sur au moins %2 {%2|page lisible|pages lisibles}",
     L"%1 von mindestens %2 {%2|Seite|Seiten} lesbar"},
    {L"%1 of %2 {%2|page|pages} readable, %3 damaged",
     L"%1 sur %2 {%2|page lisible|pages lisibles}, %3 {%3|endommagée|endommagées}",
     L"%1 von %2 {%2|Seite|Seiten} lesbar, %3 beschädigt"},
    {L"The file was cut short at about %2 %: pages after page %3 may be lost",
     L"Le fichier a été tronqué à environ %2 % : les pages après la page %3 ont pu être perdues",
     L"Die Datei wurde bei etwa %2 % abgeschnitten: Seiten nach Seite %3 können verloren sein"},
    {L"The file was cut short: pages after page %3 may be lost",
     L"Le fichier a été tronqué : les pages après la page %3 ont pu être perdues",
     L"Die Datei wurde abgeschnitten: Seiten nach Seite %3 können verloren sein"},
    {L"The file was cut short, but every page it names was recovered",
     L"Le fichier a été tronqué, mais toutes les pages qu'il annonce ont été récupérées",
     L"Die Datei wurde abgeschnitten, aber alle Seiten, die sie nennt, wurden wiederhergestellt"},
    {L"The file was cut short", L"Le fichier a été tronqué", L"Die Datei wurde abgeschnitten"},
    {L"%2 bytes of the file were overwritten with zeros", L"%2 octets du fichier ont été remplacés par des zéros",
     L"%2 Byte der Datei wurden mit Nullen überschrieben"},
    {L"The file names at least %3 {%3|page|pages}; %2 could be recovered",
     L"Le fichier annonce au moins %3 {%3|page|pages} ; %2 {%2|a pu être récupérée|ont pu être récupérées}",
     L"Die Datei nennt mindestens %3 {%3|Seite|Seiten}; %2 {%2|konnte|konnten} wiederhergestellt werden"},
    {L"%2 {%2|page has|pages have} lost content",
     L"%2 {%2|page a perdu son contenu|pages ont perdu leur contenu}",
     L"%2 {%2|Seite hat|Seiten haben} Inhalt verloren"},
    {L"%2 {%2|page has|pages have} lost fonts, images or other resources",
     L"%2 {%2|page a perdu|pages ont perdu} des polices, des images ou d'autres ressources",
     L"%2 {%2|Seite hat|Seiten haben} Schriften, Bilder oder andere Ressourcen verloren"},
    {L"The file's header is missing or damaged", L"L'en-tête du fichier est absent ou endommagé",
     L"Der Dateikopf fehlt oder ist beschädigt"},
    {L"The file has stray data before its header", L"Le fichier contient des données parasites avant son en-tête",
     L"Die Datei enthält fremde Daten vor ihrem Dateikopf"},
    {L"Readers must rebuild the file's cross-reference table",
     L"Les lecteurs doivent reconstruire la table des références croisées du fichier",
     L"Leseprogramme müssen die Querverweistabelle der Datei neu aufbauen"},
    {L"%2 {%2|object|objects} the pages name {%2|is|are} missing",
     L"%2 {%2|objet cité par les pages est absent|objets cités par les pages sont absents}",
     L"%2 {%2|Objekt|Objekte}, die die Seiten nennen, {%2|fehlt|fehlen}"},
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
    // The command-line tool: its help, usage errors, notes on inputs and the summary.
    {L"Usage: sorvane-repair [OPTION]... -o TARGET_FOLDER FILE...\n"
     L"       sorvane-repair [OPTION]... -o TARGET_FOLDER --files-from LIST [FILE]...\n"
     L"       sorvane-repair --engine-only SOURCE TARGET\n",
     L"Usage : sorvane-repair [OPTION]... -o DOSSIER_CIBLE FICHIER...\n"
     L"        sorvane-repair [OPTION]... -o DOSSIER_CIBLE --files-from LISTE [FICHIER]...\n"
     L"        sorvane-repair --engine-only SOURCE CIBLE\n",
     L"Aufruf: sorvane-repair [OPTION]... -o ZIELORDNER DATEI...\n"
     L"        sorvane-repair [OPTION]... -o ZIELORDNER --files-from LISTE [DATEI]...\n"
     L"        sorvane-repair --engine-only QUELLE ZIEL\n"},
    {L"Repairs damaged PDF files.\n"
     L"\n"
     L"Each FILE gets a folder of its own inside TARGET_FOLDER, named after the file and numbered\n"
     L"(1)NAME, (2)NAME ... when the name is taken. It holds the repaired file under the source's\n"
     L"name and, when the helper programs are installed beside this tool, up to four further candidates\n"
     L"(NAME_image_Rep.pdf, NAME_Rep1.pdf, NAME_image2_Rep.pdf, NAME_Rep2.pdf), and repair-report.json.\n"
     L"When the inspector (sorvane-inspect) is installed too, every candidate is measured and the best\n"
     L"one is recommended: it is printed with its clean pages and its page count. The source files are\n"
     L"only read.\n"
     L"\n"
     L"With --engine-only and no -o, SOURCE is repaired by the engine alone straight into the file\n"
     L"TARGET; its steps and percentages are shown on standard error.\n"
     L"\n"
     L"Options:\n"
     L"  -o, --output=FOLDER   the target folder (made when missing)\n"
     L"      --engine-only     the program's own engine only, no helper programs\n"
     L"      --images=WHEN     image rebuilds: always, when-needed (only when no text candidate\n"
     L"                        has every page clean) or never; default: %1\n"
     L"      --json            one JSON object per input on standard output (its report, its\n"
     L"                        output folder, or why it was not repaired), the summary on\n"
     L"                        standard error; the fields are described in json-reference.md\n"
     L"      --order=ORDER     input: results in the order of the list, whatever order the files\n"
     L"                        finish in; finish: each as soon as it is done; default: input\n"
     L"  -j, --jobs=N          repair N files at once (1 to %2), each in a process of its own;\n"
     L"                        default: one per core, %3 here; folders are numbered as in a run of\n"
     L"                        one file at a time\n"
     L"      --files-from=LIST also repair the files named in LIST, one per line (- reads\n"
     L"                        standard input); a carriage return just before a line break is\n"
     L"                        dropped, an entry longer than the system's path limit is refused\n"
     L"  -0, --null            entries of LIST end with a NUL byte instead of a line break, every\n"
     L"                        other byte kept\n"
     L"  -r, --recursive       a FOLDER argument stands for every *.pdf beneath it (links not\n"
     L"                        followed; TARGET_FOLDER and folders holding a repair-report.json\n"
     L"                        left out)\n"
     L"      --skip-done       leave out files whose folder in TARGET_FOLDER already holds a finished\n"
     L"                        report for the same path and content: a stopped run continues\n"
     L"      --shard=K/N       repair only the files at positions K, K+N, K+2N ... of the sorted\n"
     L"                        list, to spread one job over N machines sharing TARGET_FOLDER\n"
     L"  -h, --help            show this help\n"
     L"  -V, --version         show the version\n"
     L"Short options may be bundled (-rj2), a value may follow its option directly (-oDIR) or after\n"
     L"= (--output=DIR), and -- ends the options. A FILE of - is refused.\n"
     L"\n"
     L"Ctrl+C, SIGTERM and SIGHUP stop the run: helper programs are ended, the file being repaired\n"
     L"is finished as far as it got, the files after it are left as they are. With several files at\n"
     L"once, the first Ctrl+C lets the running files finish and starts no more; a second one (or\n"
     L"SIGTERM, SIGHUP) stops them and removes their unfinished folders. The tool then ends by the\n"
     L"signal it was sent (exit status 130 for Ctrl+C, 143 for SIGTERM in a shell), so loops stop.\n"
     L"Exit status: 0 when every file has a recommended result, 1 when any has none (a file that\n"
     L"is missing, is no regular file, or lies in a folder that cannot be read counts as one), 2 on a\n"
     L"usage error or a temporary folder (TMPDIR) that cannot be written.\n"
     L"Texts follow LANG and LC_MESSAGES (English, French or German); the --json fields and codes are\n"
     L"always English.\n",
     L"Répare des fichiers PDF endommagés.\n"
     L"\n"
     L"Chaque FICHIER reçoit son propre dossier dans DOSSIER_CIBLE, nommé d'après le fichier et numéroté\n"
     L"(1)NOM, (2)NOM ... quand le nom est pris. Il contient le fichier réparé sous le nom de la source\n"
     L"et, quand les programmes auxiliaires sont installés à côté de cet outil, jusqu'à quatre autres\n"
     L"candidats (NOM_image_Rep.pdf, NOM_Rep1.pdf, NOM_image2_Rep.pdf, NOM_Rep2.pdf), ainsi que\n"
     L"repair-report.json. Quand l'inspecteur (sorvane-inspect) est installé lui aussi, chaque candidat\n"
     L"est mesuré et le meilleur est recommandé : il est affiché avec ses pages intactes et son nombre de\n"
     L"pages. Les fichiers sources sont seulement lus.\n"
     L"\n"
     L"Avec --engine-only et sans -o, SOURCE est réparé par le moteur seul, directement dans le fichier\n"
     L"CIBLE ; ses étapes et pourcentages s'affichent sur la sortie d'erreur.\n"
     L"\n"
     L"Options :\n"
     L"  -o, --output=DOSSIER  le dossier cible (créé s'il manque)\n"
     L"      --engine-only     le moteur du programme seul, sans programme auxiliaire\n"
     L"      --images=QUAND    reconstructions en images : always (toujours), when-needed (seulement\n"
     L"                        quand aucun candidat texte n'a toutes ses pages intactes) ou never\n"
     L"                        (jamais) ; par défaut : %1\n"
     L"      --json            un objet JSON par entrée sur la sortie standard (son rapport, son\n"
     L"                        dossier de sortie, ou pourquoi elle n'a pas été réparée), le bilan sur\n"
     L"                        la sortie d'erreur ; les champs sont décrits dans json-reference.md\n"
     L"      --order=ORDRE     input : les résultats dans l'ordre de la liste, quel que soit l'ordre\n"
     L"                        où les fichiers se terminent ; finish : chacun dès qu'il est terminé ;\n"
     L"                        par défaut : input\n"
     L"  -j, --jobs=N          réparer N fichiers à la fois (1 à %2), chacun dans son propre processus ;\n"
     L"                        par défaut : un par cœur, %3 ici ; les dossiers sont numérotés comme\n"
     L"                        pour un fichier à la fois\n"
     L"      --files-from=LISTE réparer aussi les fichiers nommés dans LISTE, un par ligne (- lit\n"
     L"                        l'entrée standard) ; un retour chariot juste avant un saut de ligne est\n"
     L"                        ignoré, une entrée plus longue que la limite de chemin du système est\n"
     L"                        refusée\n"
     L"  -0, --null            les entrées de LISTE se terminent par un octet NUL au lieu d'un saut de\n"
     L"                        ligne, tous les autres octets sont gardés\n"
     L"  -r, --recursive       un DOSSIER en argument vaut pour chaque *.pdf qu'il contient (liens non\n"
     L"                        suivis ; DOSSIER_CIBLE et les dossiers contenant un repair-report.json\n"
     L"                        sont exclus)\n"
     L"      --skip-done       laisser de côté les fichiers dont le dossier dans DOSSIER_CIBLE contient\n"
     L"                        déjà un rapport terminé pour le même chemin et le même contenu : une\n"
     L"                        exécution arrêtée reprend\n"
     L"      --shard=K/N       ne réparer que les fichiers aux positions K, K+N, K+2N ... de la liste\n"
     L"                        triée, pour répartir un travail sur N machines partageant DOSSIER_CIBLE\n"
     L"  -h, --help            afficher cette aide\n"
     L"  -V, --version         afficher la version\n"
     L"Les options courtes peuvent être groupées (-rj2), une valeur peut suivre directement son option\n"
     L"(-oDOSSIER) ou un = (--output=DOSSIER), et -- termine les options. Un FICHIER - est refusé.\n"
     L"\n"
     L"Ctrl+C, SIGTERM et SIGHUP arrêtent l'exécution : les programmes auxiliaires sont arrêtés, le\n"
     L"fichier en cours est terminé aussi loin qu'il est allé, les fichiers suivants restent tels quels.\n"
     L"Avec plusieurs fichiers à la fois, le premier Ctrl+C laisse finir les fichiers en cours et n'en\n"
     L"commence plus ; un second (ou SIGTERM, SIGHUP) les arrête et supprime leurs dossiers inachevés.\n"
     L"L'outil se termine ensuite par le signal reçu (code 130 pour Ctrl+C, 143 pour SIGTERM dans un\n"
     L"shell), pour que les boucles s'arrêtent.\n"
     L"Code de sortie : 0 quand chaque fichier a un résultat recommandé, 1 quand l'un n'en a pas (un\n"
     L"fichier manquant, qui n'est pas un fichier ordinaire, ou dans un dossier illisible compte comme\n"
     L"tel), 2 pour une erreur d'utilisation ou un dossier temporaire (TMPDIR) où l'on ne peut écrire.\n"
     L"Les textes suivent LANG et LC_MESSAGES (anglais, français ou allemand) ; les champs et codes de\n"
     L"--json restent en anglais.\n",
     L"Repariert beschädigte PDF-Dateien.\n"
     L"\n"
     L"Jede DATEI erhält einen eigenen Ordner in ZIELORDNER, nach der Datei benannt und als (1)NAME,\n"
     L"(2)NAME ... nummeriert, wenn der Name vergeben ist. Er enthält die reparierte Datei unter dem\n"
     L"Namen der Quelle und, wenn die Hilfsprogramme neben diesem Werkzeug installiert sind, bis zu vier\n"
     L"weitere Kandidaten (NAME_image_Rep.pdf, NAME_Rep1.pdf, NAME_image2_Rep.pdf, NAME_Rep2.pdf) sowie\n"
     L"repair-report.json. Ist auch der Prüfer (sorvane-inspect) installiert, wird jeder Kandidat\n"
     L"vermessen und der beste empfohlen: Er wird mit seinen fehlerfreien Seiten und seiner Seitenzahl\n"
     L"ausgegeben. Die Quelldateien werden nur gelesen.\n"
     L"\n"
     L"Mit --engine-only und ohne -o wird QUELLE allein von der Engine direkt in die Datei ZIEL\n"
     L"repariert; ihre Schritte und Prozentwerte erscheinen auf der Standardfehlerausgabe.\n"
     L"\n"
     L"Optionen:\n"
     L"  -o, --output=ORDNER   der Zielordner (wird angelegt, wenn er fehlt)\n"
     L"      --engine-only     nur die eigene Engine des Programms, keine Hilfsprogramme\n"
     L"      --images=WANN     Neuaufbau aus Bildern: always (immer), when-needed (nur wenn kein\n"
     L"                        Textkandidat alle Seiten fehlerfrei hat) oder never (nie);\n"
     L"                        Vorgabe: %1\n"
     L"      --json            ein JSON-Objekt je Eingabe auf der Standardausgabe (ihr Bericht, ihr\n"
     L"                        Ausgabeordner oder warum sie nicht repariert wurde), die Bilanz auf\n"
     L"                        der Standardfehlerausgabe; die Felder beschreibt json-reference.md\n"
     L"      --order=REIHENF.  input: Ergebnisse in der Reihenfolge der Liste, gleich in welcher\n"
     L"                        Reihenfolge die Dateien fertig werden; finish: jede, sobald sie fertig\n"
     L"                        ist; Vorgabe: input\n"
     L"  -j, --jobs=N          N Dateien gleichzeitig reparieren (1 bis %2), jede in einem eigenen\n"
     L"                        Prozess; Vorgabe: eine je Kern, hier %3; die Ordner werden wie bei\n"
     L"                        einer Datei nach der anderen nummeriert\n"
     L"      --files-from=LISTE auch die in LISTE genannten Dateien reparieren, eine je Zeile (-\n"
     L"                        liest die Standardeingabe); ein Wagenrücklauf direkt vor einem\n"
     L"                        Zeilenumbruch wird entfernt, ein Eintrag über der Pfadgrenze des\n"
     L"                        Systems abgelehnt\n"
     L"  -0, --null            Einträge der LISTE enden mit einem NUL-Byte statt mit einem\n"
     L"                        Zeilenumbruch, alle anderen Bytes bleiben erhalten\n"
     L"  -r, --recursive       ein ORDNER als Argument steht für jede *.pdf darunter (Links werden\n"
     L"                        nicht verfolgt; ZIELORDNER und Ordner mit einer repair-report.json\n"
     L"                        werden ausgelassen)\n"
     L"      --skip-done       Dateien auslassen, deren Ordner in ZIELORDNER schon einen\n"
     L"                        abgeschlossenen Bericht für denselben Pfad und Inhalt enthält: ein\n"
     L"                        angehaltener Lauf wird fortgesetzt\n"
     L"      --shard=K/N       nur die Dateien an den Positionen K, K+N, K+2N ... der sortierten Liste\n"
     L"                        reparieren, um eine Arbeit auf N Rechner mit gemeinsamem ZIELORDNER zu\n"
     L"                        verteilen\n"
     L"  -h, --help            diese Hilfe anzeigen\n"
     L"  -V, --version         die Version anzeigen\n"
     L"Kurze Optionen lassen sich bündeln (-rj2), ein Wert kann direkt auf seine Option folgen\n"
     L"(-oORDNER) oder nach = (--output=ORDNER), und -- beendet die Optionen. Eine DATEI - wird\n"
     L"abgelehnt.\n"
     L"\n"
     L"Strg+C, SIGTERM und SIGHUP halten den Lauf an: Hilfsprogramme werden beendet, die Datei in\n"
     L"Arbeit wird so weit fertiggestellt, wie sie gekommen ist, die folgenden Dateien bleiben, wie sie\n"
     L"sind. Mit mehreren Dateien gleichzeitig lässt das erste Strg+C die laufenden Dateien fertig\n"
     L"werden und beginnt keine weitere; ein zweites (oder SIGTERM, SIGHUP) hält sie an und entfernt\n"
     L"ihre unfertigen Ordner. Danach endet das Werkzeug durch das erhaltene Signal (Status 130 für\n"
     L"Strg+C, 143 für SIGTERM in einer Shell), damit Schleifen anhalten.\n"
     L"Exit-Status: 0, wenn jede Datei ein empfohlenes Ergebnis hat, 1, wenn einer keines hat (eine\n"
     L"fehlende Datei, eine, die keine reguläre Datei ist, oder eine in einem unlesbaren Ordner zählt\n"
     L"dazu), 2 bei einem Aufruffehler oder einem nicht beschreibbaren temporären Ordner (TMPDIR).\n"
     L"Die Texte folgen LANG und LC_MESSAGES (Englisch, Französisch oder Deutsch); die Felder und Codes\n"
     L"von --json bleiben englisch.\n"},
    {L"Try 'sorvane-repair --help'.", L"Essayez 'sorvane-repair --help'.",
     L"Versuchen Sie 'sorvane-repair --help'."},
    {L"unknown option %1", L"option inconnue %1", L"unbekannte Option %1"},
    {L"-o needs a folder", L"-o demande un dossier", L"-o braucht einen Ordner"},
    {L"-o given twice", L"-o donné deux fois", L"-o zweimal angegeben"},
    {L"-j takes a number of files from 1 to %1", L"-j prend un nombre de fichiers de 1 à %1",
     L"-j nimmt eine Anzahl Dateien von 1 bis %1"},
    {L"--images takes always, when-needed or never", L"--images prend always, when-needed ou never",
     L"--images nimmt always, when-needed oder never"},
    {L"--order takes input or finish", L"--order prend input ou finish", L"--order nimmt input oder finish"},
    {L"--files-from needs a file (- for standard input)",
     L"--files-from demande un fichier (- pour l'entrée standard)",
     L"--files-from braucht eine Datei (- für die Standardeingabe)"},
    {L"--shard takes K/N with 0 <= K < N", L"--shard prend K/N avec 0 <= K < N",
     L"--shard nimmt K/N mit 0 <= K < N"},
    {L"- is no file here: a repair reads and writes files, not standard input or output (write ./- for a "
     L"file of that name)",
     L"- n'est pas un fichier ici : une réparation lit et écrit des fichiers, pas l'entrée ou la sortie "
     L"standard (écrivez ./- pour un fichier de ce nom)",
     L"- ist hier keine Datei: eine Reparatur liest und schreibt Dateien, nicht die Standardein- oder "
     L"-ausgabe (schreiben Sie ./- für eine Datei dieses Namens)"},
    {L"no file to repair", L"aucun fichier à réparer", L"keine Datei zu reparieren"},
    {L"--engine-only without -o takes exactly SOURCE and TARGET",
     L"--engine-only sans -o prend exactement SOURCE et CIBLE",
     L"--engine-only ohne -o nimmt genau QUELLE und ZIEL"},
    {L"no target folder and no file", L"ni dossier cible ni fichier", L"weder Zielordner noch Datei"},
    {L"no target folder (-o)", L"pas de dossier cible (-o)", L"kein Zielordner (-o)"},
    {L"Source is missing or not a regular file: %1", L"La source manque ou n'est pas un fichier ordinaire : %1",
     L"Die Quelle fehlt oder ist keine reguläre Datei: %1"},
    {L"Target exists and is not a regular file: %1", L"La cible existe et n'est pas un fichier ordinaire : %1",
     L"Das Ziel existiert und ist keine reguläre Datei: %1"},
    {L"not inspected", L"non examiné", L"nicht geprüft"},
    {L"No such file", L"Fichier introuvable", L"Datei nicht gefunden"},
    {L"Not a regular file", L"Pas un fichier ordinaire", L"Keine reguläre Datei"},
    {L"Cannot be examined", L"Ne peut pas être examiné", L"Kann nicht untersucht werden"},
    {L"The folder cannot be read", L"Le dossier ne peut pas être lu", L"Der Ordner kann nicht gelesen werden"},
    {L"The path is longer than the system takes", L"Le chemin est plus long que ce que le système accepte",
     L"Der Pfad ist länger, als das System zulässt"},
    {L"The entry is longer than the system's path limit",
     L"L'entrée dépasse la limite de chemin du système", L"Der Eintrag überschreitet die Pfadgrenze des Systems"},
    {L"The entry holds a NUL byte", L"L'entrée contient un octet NUL", L"Der Eintrag enthält ein NUL-Byte"},
    {L"Already done", L"Déjà fait", L"Bereits erledigt"},
    {L"not repaired, no such file: %1", L"non réparé, fichier introuvable : %1",
     L"nicht repariert, Datei nicht gefunden: %1"},
    {L"not repaired, not a regular file: %1", L"non réparé, pas un fichier ordinaire : %1",
     L"nicht repariert, keine reguläre Datei: %1"},
    {L"not repaired, cannot be examined: %1", L"non réparé, ne peut pas être examiné : %1",
     L"nicht repariert, kann nicht untersucht werden: %1"},
    {L"files left out, the folder cannot be read: %1", L"fichiers laissés de côté, le dossier est illisible : %1",
     L"Dateien ausgelassen, der Ordner kann nicht gelesen werden: %1"},
    {L"not repaired, the path is longer than the system takes: %1",
     L"non réparé, le chemin est plus long que ce que le système accepte : %1",
     L"nicht repariert, der Pfad ist länger, als das System zulässt: %1"},
    {L"not repaired, entry %1 of the list is longer than the system's path limit",
     L"non réparé, l'entrée %1 de la liste dépasse la limite de chemin du système",
     L"nicht repariert, Eintrag %1 der Liste überschreitet die Pfadgrenze des Systems"},
    {L"not repaired, entry %1 of the list holds a NUL byte (lists of such names need -0)",
     L"non réparé, l'entrée %1 de la liste contient un octet NUL (les listes de tels noms demandent -0)",
     L"nicht repariert, Eintrag %1 der Liste enthält ein NUL-Byte (Listen solcher Namen brauchen -0)"},
    {L"left out, a folder of repaired files: %1", L"laissé de côté, un dossier de fichiers réparés : %1",
     L"ausgelassen, ein Ordner reparierter Dateien: %1"},
    {L"listed again, repaired once: %1", L"listé de nouveau, réparé une fois : %1",
     L"erneut aufgeführt, einmal repariert: %1"},
    {L"not read, not a regular file of at most 1 MiB (its file is repaired again): %1",
     L"non lu, pas un fichier ordinaire d'au plus 1 Mio (son fichier est réparé de nouveau) : %1",
     L"nicht gelesen, keine reguläre Datei von höchstens 1 MiB (ihre Datei wird erneut repariert): %1"},
    {L"cannot read the list %1: %2", L"impossible de lire la liste %1 : %2",
     L"die Liste %1 kann nicht gelesen werden: %2"},
    {L"%1 is a folder (add -r to repair the PDF files in it)",
     L"%1 est un dossier (ajoutez -r pour réparer les fichiers PDF qu'il contient)",
     L"%1 ist ein Ordner (fügen Sie -r hinzu, um die PDF-Dateien darin zu reparieren)"},
    {L"the temporary folder cannot be written (%1); set TMPDIR to a folder with room: %2",
     L"impossible d'écrire dans le dossier temporaire (%1) ; donnez à TMPDIR un dossier avec de la place : %2",
     L"in den temporären Ordner kann nicht geschrieben werden (%1); setzen Sie TMPDIR auf einen Ordner mit "
     L"Platz: %2"},
    {L"the target folder %1 cannot be made", L"le dossier cible %1 ne peut pas être créé",
     L"der Zielordner %1 kann nicht angelegt werden"},
    {L"stopped while reading the list; nothing was repaired",
     L"arrêté pendant la lecture de la liste ; rien n'a été réparé",
     L"beim Lesen der Liste angehalten; nichts wurde repariert"},
    {L"the results could not be written to standard output",
     L"les résultats n'ont pas pu être écrits sur la sortie standard",
     L"die Ergebnisse konnten nicht auf die Standardausgabe geschrieben werden"},
    {L"Stopping: the current file is finished, the rest are left.",
     L"Arrêt : le fichier en cours est terminé, les autres sont laissés.",
     L"Anhalten: die aktuelle Datei wird fertiggestellt, die übrigen bleiben liegen."},
    {L"%1 of %2 file(s) repaired", L"%1 fichier(s) sur %2 réparé(s)", L"%1 von %2 Datei(en) repariert"},
    {L", %1 partly", L", %1 en partie", L", %1 teilweise"},
    {L" (%1 already done)", L" (%1 déjà fait(s))", L" (%1 bereits erledigt)"},
    {L", %1 left when the run was stopped", L", %1 laissé(s) à l'arrêt de l'exécution",
     L", %1 beim Anhalten des Laufs ausgelassen"},
    {L". Output folder: %1", L". Dossier de sortie : %1", L". Ausgabeordner: %1"},
    // The window for keyboard and screen-reader users, the notice after Stop, words without "(s)"
    {L"Add Files", L"Ajouter des fichiers", L"Dateien hinzufügen"},
    {L"Remove Files", L"Retirer des fichiers", L"Dateien entfernen"},
    {L"Remove All Files", L"Retirer tous les fichiers", L"Alle Dateien entfernen"},
    {L"Add files to repair", L"Ajouter des fichiers à réparer", L"Zu reparierende Dateien hinzufügen"},
    {L"Remove the selected files from the list", L"Retirer les fichiers sélectionnés de la liste",
     L"Die ausgewählten Dateien aus der Liste entfernen"},
    {L"Repair the listed files", L"Réparer les fichiers de la liste", L"Die Dateien der Liste reparieren"},
    {L"Stop the repair run", L"Arrêter la réparation en cours", L"Die laufende Reparatur stoppen"},
    {L"Show the program in this language", L"Afficher le programme dans cette langue",
     L"Das Programm in dieser Sprache anzeigen"},
    {L"Status", L"État", L"Statusmeldung"},
    {L"Back to the list of files", L"Retour à la liste des fichiers", L"Zurück zur Dateiliste"},
    {L"Close the program", L"Fermer le programme", L"Das Programm schließen"},
    {L"Remove every file from the list", L"Retirer tous les fichiers de la liste",
     L"Alle Dateien aus der Liste entfernen"},
    {L"Hint", L"Conseil", L"Hinweis"},
    {L"Files to repair", L"Fichiers à réparer", L"Zu reparierende Dateien"},
    {L"Repair progress", L"Avancement de la réparation", L"Reparaturfortschritt"},
    {L"Files finished", L"Fichiers terminés", L"Fertige Dateien"},
    {L"Click Add Files to list the PDF files to repair.\nClick Repair to repair the listed files.",
     L"Cliquez sur Ajouter des fichiers pour lister les fichiers PDF à réparer.\nCliquez sur Réparer pour "
     L"réparer les fichiers de la liste.",
     L"Klicken Sie auf Dateien hinzufügen, um die zu reparierenden PDF-Dateien aufzulisten.\nKlicken Sie auf "
     L"Reparieren, um die aufgelisteten Dateien zu reparieren."},
    {L"File repair process is completed. Click Back to repair more files,\nor click Finish to close the "
     L"program.",
     L"La réparation des fichiers est terminée. Cliquez sur Retour pour réparer d'autres fichiers,\nou sur "
     L"Terminer pour fermer le programme.",
     L"Die Reparatur der Dateien ist abgeschlossen. Klicken Sie auf Zurück, um weitere Dateien zu "
     L"reparieren,\noder auf Fertigstellen, um das Programm zu schließen."},
    {L"The repair run was stopped. Click Back to repair more files,\nor click Finish to close the program.",
     L"La réparation a été arrêtée. Cliquez sur Retour pour réparer d'autres fichiers,\nou sur Terminer pour "
     L"fermer le programme.",
     L"Die Reparatur wurde gestoppt. Klicken Sie auf Zurück, um weitere Dateien zu reparieren,\noder auf "
     L"Fertigstellen, um das Programm zu schließen."},
    {L"Stopping: the files being repaired end in a moment\u2026",
     L"Arrêt en cours : les fichiers en réparation s'arrêtent dans un instant\u2026",
     L"Wird gestoppt: Die Dateien in Arbeit enden in einem Augenblick\u2026"},
    {L"%1 {%1|byte|bytes}", L"%1 {%1|octet|octets}", L"%1 Byte"},
    {L"Select files to repair", L"Sélectionnez les fichiers à réparer", L"Zu reparierende Dateien auswählen"},
    {L"Please select the files to remove from the list.",
     L"Veuillez sélectionner les fichiers à retirer de la liste.",
     L"Bitte wählen Sie die Dateien aus, die aus der Liste entfernt werden sollen."},
    {L"Please select the location to save the repaired files.",
     L"Veuillez choisir l'emplacement où enregistrer les fichiers réparés.",
     L"Bitte wählen Sie den Speicherort für die reparierten Dateien."},
    {L"No files added to repair.", L"Aucun fichier n'a été ajouté pour la réparation.",
     L"Es wurden keine Dateien zum Reparieren hinzugefügt."},
    {L"No files listed", L"Aucun fichier dans la liste", L"Keine Dateien in der Liste"},
    {L"%1 {%1|file|files} listed", L"%1 {%1|fichier|fichiers} dans la liste", L"%1 {%1|Datei|Dateien} in der Liste"},
    {L"%1 of %2 {%2|file|files} finished", L"%1 sur %2 {%2|fichier terminé|fichiers terminés}",
     L"%1 von %2 {%2|Datei|Dateien} fertig"},
    {L"about %1 {%1|second|seconds} left", L"encore environ %1 {%1|seconde|secondes}",
     L"noch etwa %1 {%1|Sekunde|Sekunden}"},
    {L"about %1 {%1|minute|minutes} left", L"encore environ %1 {%1|minute|minutes}",
     L"noch etwa %1 {%1|Minute|Minuten}"},
    {L"Rebuilt by Sorvane", L"Reconstruit par Sorvane", L"Von Sorvane neu aufgebaut"},
    {L"Page pictures", L"Images des pages", L"Seitenbilder"},
    {L"Not repaired", L"Non réparé", L"Nicht repariert"},
    {L"A helper program", L"Un programme auxiliaire", L"Ein Hilfsprogramm"},
    {L"%1 rebuilt pages from content that no page named",
     L"%1 a reconstruit des pages à partir d'un contenu qu'aucune page ne désignait",
     L"%1 hat Seiten aus Inhalt neu erstellt, den keine Seite nannte"},
    {L"The repair run was stopped.", L"La réparation a été arrêtée.", L"Die Reparatur wurde gestoppt."},
    {L"A repair run is working: stop it first with Stop or Esc.",
     L"Une réparation est en cours : arrêtez-la d'abord avec Arrêter ou Échap.",
     L"Eine Reparatur läuft: Stoppen Sie sie zuerst mit Stoppen oder Esc."},
    {L"%1 {%1|file|files} stopped", L"%1 {%1|fichier arrêté|fichiers arrêtés}",
     L"%1 {%1|Datei|Dateien} gestoppt"},
    {L"File repair process is completed. The repaired files have been saved to the following location:",
     L"La réparation est terminée. Les fichiers réparés ont été enregistrés à l'emplacement suivant :",
     L"Der Reparaturvorgang ist abgeschlossen. Die reparierten Dateien wurden an folgendem Ort gespeichert:"},
    // A candidate that cannot keep the encryption of its source
    {L"%1 is not encrypted: the source's password and restrictions do not apply to it",
     L"%1 n'est pas chiffré : le mot de passe et les restrictions de la source ne s'y appliquent pas",
     L"%1 ist nicht verschlüsselt: Passwort und Einschränkungen der Quelle gelten dafür nicht"},
    // The window's command line (sorvane-pdf-repair --help) and files handed over by a later start.
    {L"Usage: sorvane-pdf-repair [OPTION]... [FILE|FOLDER]...\n",
     L"Usage : sorvane-pdf-repair [OPTION]... [FICHIER|DOSSIER]...\n",
     L"Aufruf: sorvane-pdf-repair [OPTION]... [DATEI|ORDNER]...\n"},
    {L"Opens the window of Sorvane PDF Repair with the given PDF files in its list; a FOLDER\n"
     L"stands for every *.pdf file beneath it. When the window is open already, the files are\n"
     L"added to its list and it comes to the front; no second window opens.\n"
     L"\n"
     L"Options:\n"
     L"  -h, --help      show this help\n"
     L"  -V, --version   show the version\n"
     L"Qt's own options (-platform, -style ...) are taken too, and -- ends the options.\n"
     L"\n"
     L"Exit status: 0 when the window was opened or was handed the files, 1 when another\n"
     L"window runs but could not be reached, 2 on a usage error.\n"
     L"The window speaks the language last chosen in it; this help follows LANG and LC_MESSAGES\n"
     L"(English, French or German). Repairs from a terminal: sorvane-repair.\n",
     L"Ouvre la fenêtre de Sorvane PDF Repair avec les fichiers PDF donnés dans sa liste ; un\n"
     L"DOSSIER représente tous les fichiers *.pdf qu'il contient. Quand la fenêtre est déjà ouverte,\n"
     L"les fichiers sont ajoutés à sa liste et elle passe au premier plan ; aucune seconde fenêtre\n"
     L"ne s'ouvre.\n"
     L"\n"
     L"Options :\n"
     L"  -h, --help      affiche cette aide\n"
     L"  -V, --version   affiche la version\n"
     L"Les options propres à Qt (-platform, -style ...) sont acceptées aussi, et -- termine les options.\n"
     L"\n"
     L"Code de sortie : 0 quand la fenêtre s'est ouverte ou a reçu les fichiers, 1 quand une autre\n"
     L"fenêtre tourne mais n'a pas pu être jointe, 2 en cas d'erreur d'utilisation.\n"
     L"La fenêtre parle la dernière langue choisie en elle ; cette aide suit LANG et LC_MESSAGES\n"
     L"(anglais, français ou allemand). Réparations depuis un terminal : sorvane-repair.\n",
     L"Öffnet das Fenster von Sorvane PDF Repair mit den angegebenen PDF-Dateien in seiner Liste;\n"
     L"ein ORDNER steht für alle *.pdf-Dateien darin. Ist das Fenster schon offen, werden die\n"
     L"Dateien seiner Liste hinzugefügt und es kommt nach vorn; kein zweites Fenster öffnet sich.\n"
     L"\n"
     L"Optionen:\n"
     L"  -h, --help      diese Hilfe anzeigen\n"
     L"  -V, --version   die Version anzeigen\n"
     L"Qts eigene Optionen (-platform, -style ...) werden ebenfalls angenommen, -- beendet die\n"
     L"Optionen.\n"
     L"\n"
     L"Rückgabewert: 0, wenn das Fenster geöffnet wurde oder die Dateien übernommen hat, 1, wenn ein\n"
     L"anderes Fenster läuft, aber nicht erreicht werden konnte, 2 bei einem Aufruffehler.\n"
     L"Das Fenster spricht die zuletzt darin gewählte Sprache; diese Hilfe folgt LANG und LC_MESSAGES\n"
     L"(Englisch, Französisch oder Deutsch). Reparaturen im Terminal: sorvane-repair.\n"},
    {L"%1 file(s) not added: files can be added only before a repair starts.",
     L"%1 fichier(s) non ajouté(s) : on ne peut ajouter des fichiers qu'avant le début d'une réparation.",
     L"%1 Datei(en) nicht hinzugefügt: Dateien können nur vor dem Start einer Reparatur hinzugefügt werden."},
};

// Copies one column of kTextRows into a list of its own, the member pointer choosing the column:
// Column(&TextRow::french) gives the French text of every row. Each list keeps the table's row
// order and length, so index i names the same row in every list; TranslateText relies on that to
// pair a matching English key with the translation at the same index.
std::vector<std::wstring> Column(const wchar_t* TextRow::*column)
{
    // Each const wchar_t* of the row is turned into a wstring of its own, so the lists can be
    // compared and copied like any other strings.
    std::vector<std::wstring> texts;
    // One entry per row, so the reserved capacity is exactly the final size and the loop below
    // never has to grow the vector.
    texts.reserve(std::size(kTextRows));
    for (const TextRow& row : kTextRows)
        texts.emplace_back(row.*column);
    // Returned by value; each caller below keeps the result in a function-local static, so this
    // runs once per column and process.
    return texts;
}

} // namespace

// Read-only view of every row in table order, with no copy made; it stays valid for the whole run
// because it views the static array itself.
std::span<const TextRow> TextRows()
{
    // The array converts to a span of its full length, so a caller sees every row, the duplicate
    // English key included.
    return kTextRows;
}

// The English column, built on the first call and kept for the rest of the process. Every later
// call returns the same list, so references taken from it stay valid. These are the keys
// TranslateText compares against, and their order decides which row wins when a key appears twice.
const std::vector<std::wstring>& EnglishTextList()
{
    // C++ initialises a function-local static once, even when several threads make the first call
    // together, so the list is never built twice.
    static const std::vector<std::wstring> texts = Column(&TextRow::english);
    return texts;
}

// The French column, built on the first call like the English one; its entries line up index by
// index with EnglishTextList.
const std::vector<std::wstring>& FrenchTextList()
{
    // Column walks the same array in the same order, so this list has as many entries as the
    // English one.
    static const std::vector<std::wstring> texts = Column(&TextRow::french);
    return texts;
}

// The German column, built on the first call like the others and aligned with EnglishTextList by
// index.
const std::vector<std::wstring>& GermanTextList()
{
    // Kept until the process ends; LoadLanguageTexts copies from it each time German is chosen.
    static const std::vector<std::wstring> texts = Column(&TextRow::german);
    return texts;
}

// Sets the table up from the stored language: the English keys every time, French or German texts
// only when the setting names one of them exactly. Any other stored value, a misspelt or
// unsupported name included, leaves the table in English with no language list, and TranslateText
// then returns every key unchanged. Called again, it rebuilds the whole state, so nothing of an
// earlier language survives.
void CTextTable::BuildTextTables(const ISettingsStore& settings)
{
    // Refilled on every call, so keys and translations always come from the same table and keep
    // the same row order.
    m_englishTexts = EnglishTextList();
    // Reset to English before the setting is read, so a stored value that is neither French nor
    // German cannot leave an earlier language's texts in place.
    m_languageTexts.clear();
    m_language = L"English";
    // The stored name is compared exactly as written: "french" or "French " does not count, and
    // the table stays English.
    const std::wstring language = settings.GetString(kLanguageSection, kLanguageValue, L"English");
    // English needs no load: its empty language list makes every lookup fall through to the key
    // itself.
    if (language == L"French" || language == L"German")
    {
        // LoadLanguageTexts checks the name again and sets m_language and the language list; the
        // English keys filled above stay as they are.
        LoadLanguageTexts(language);
    }
}

// Switches the language without touching the English keys. m_language becomes the requested name
// only for French or German and English otherwise, and FormatText hands it to the plural rule; so
// after LoadLanguageTexts(L"Spanish") texts and plurals are English. Translations show only once
// m_englishTexts is filled as well, as BuildTextTables does, because TranslateText searches no
// further than the shorter of the two lists.
void CTextTable::LoadLanguageTexts(const std::wstring& language)
{
    // Emptied first, so a switch to English, or to a name not handled below, drops the previous
    // language's texts instead of keeping them.
    m_languageTexts.clear();
    // Any name but these two falls back to English, so after this call m_language holds English,
    // French or German, and French is the only one TakesSingular treats apart.
    m_language = language == L"French" || language == L"German" ? language : L"English";
    // Exact comparison, as in BuildTextTables: the names must be written just as here.
    if (language == L"French")
    {
        // Copied from the process-wide French list; m_languageTexts[i] is then the French text of
        // the row whose English key is m_englishTexts[i].
        m_languageTexts = FrenchTextList();
    }
    else if (language == L"German")
    {
        // Copied from the process-wide German list, aligned by index with the English keys in the
        // same way.
        m_languageTexts = GermanTextList();
    }
}

// Looks up text among the English keys and returns the same row's translation, or text itself when
// no row matches or no language list is loaded. Only the first matching row counts. A found
// translation goes through a small rewrite: each two-character sequence of a backslash followed by
// n becomes a line break, and every double quote is dropped. Text that comes back unmatched gets
// neither rewrite, so an English key keeps any quotes it has.
std::wstring CTextTable::TranslateText(const std::wstring& text) const
{
    // The language list is never longer than the key list; the bound keeps a mismatch harmless.
    const std::size_t count = std::min(m_languageTexts.size(), m_englishTexts.size());
    // A linear search, one whole-string comparison per row until the first match; the cost grows
    // with the number of rows and with nothing else.
    for (std::size_t i = 0; i < count; ++i)
    {
        // The comparison is exact: case, spaces, leading line breaks and trailing dots must all
        // match the key, or the row is passed over.
        if (m_englishTexts[i] != text)
        {
            continue;
        }
        std::wstring result;
        // The row's text in the chosen language, found at the index where its English key matched.
        const std::wstring& translated = m_languageTexts[i];
        // The result is never longer than the translation, since each rewrite below only shortens
        // it, so this one reservation is enough.
        result.reserve(translated.size());
        // Walks the translation character by character, copying it with the two rewrites applied.
        for (std::size_t j = 0; j < translated.size(); ++j)
        {
            // Example: the characters a, backslash, n, b give a, line break, b. A backslash that
            // ends the string, or is followed by anything but n, is copied as it is. A real line
            // break already in the table's text is an ordinary character here and is copied
            // unchanged.
            if (translated[j] == L'\\' && j + 1 < translated.size() && translated[j + 1] == L'n')
            {
                result += L'\n';
                // Skips the n that was consumed together with the backslash, so it is not copied
                // as well.
                ++j;
            }
            else if (translated[j] != L'"')
            {
                // A double quote is left out wherever it stands; every other character is copied
                // unchanged.
                result += translated[j];
            }
        }
        // Returned at the first match, so a later row with the same English key is never reached.
        return result;
    }
    // No row matched, or the language list is empty as it is for English: the key is returned
    // untouched, without the rewrite above.
    return text;
}

namespace
{

// Whether the singular fits that count in that language.
bool TakesSingular(const std::wstring& language, const std::wstring& value)
{
    // Only a plain run of decimal digits counts as a number: an empty value, a sign, a separator
    // as in "1,000", a decimal point or more than 18 digits all take the plural. Eighteen digits
    // stay below the largest long long, so the stoll below cannot throw or overflow.
    if (value.empty() || value.size() > 18 || value.find_first_not_of(L"0123456789") != std::wstring::npos)
        return false;
    // Leading zeros are read away: "01" counts as 1 and takes the singular, "001" as well.
    const long long count = std::stoll(value);
    // English and German take the singular for 1 alone; French takes it for 0 too. So the value
    // "0" gives "0 fichier réparé" in French but "0 files repaired" in English and "0 Dateien
    // repariert" in German.
    return count == 1 || (count == 0 && language == L"French");
}

// Resolves every "{%N|one|other}" of text by values[N - 1]; a choice that is malformed or names no
// value stays as it is.
std::wstring ResolvePluralChoices(const std::wstring& language, const std::wstring& text,
                                  const std::vector<std::wstring>& values)
{
    // The output is built from pieces of text: plain stretches copied as they are, and for each
    // valid choice just the one word it settles on.
    std::wstring result;
    result.reserve(text.size());
    // at marks the first character of text not yet copied to result; everything before it is
    // already handled.
    std::size_t at = 0;
    while (at < text.size())
    {
        // Only "{%" opens a choice; a lone % or brace, as in "about %2 %", is plain text here.
        const std::size_t open = text.find(L"{%", at);
        // No further choice: the loop ends and the tail is copied after it.
        if (open == std::wstring::npos)
            break;
        // The three delimiters are searched in order, each after the previous one; a missing one
        // makes every later position npos, which fails the check below.
        const std::size_t firstBar = text.find(L'|', open);
        // Searching from just past the first bar means the singular word can hold no bar of its
        // own.
        const std::size_t secondBar =
            firstBar == std::wstring::npos ? firstBar : text.find(L'|', firstBar + 1);
        // The closing brace must follow the second bar; whether it is this choice's own brace is
        // checked below.
        const std::size_t close =
            secondBar == std::wstring::npos ? secondBar : text.find(L'}', secondBar + 1);
        // The digits between "{%" and the first bar: for "{%12|a|b}" that is "12"; without a bar
        // the number is empty and the choice malformed.
        const std::wstring number =
            firstBar == std::wstring::npos ? L"" : text.substr(open + 2, firstBar - open - 2);
        // The choice ends at its own first brace: "{%1|a} {%2|b|c}" is no choice of "a} {%2".
        const bool wellFormed = close != std::wstring::npos && text.find(L'}', open) == close &&
                                !number.empty() && number.size() <= 2 &&
                                number.find_first_not_of(L"0123456789") == std::wstring::npos;
        // At most two digits, so stoul cannot overflow and the index lies between 0 and 99; %0 or
        // an index past the given values is refused below.
        const std::size_t index = wellFormed ? std::stoul(number) : 0;
        // values[index - 1] must exist; index 0 would wrap below zero, so it is refused with the
        // rest.
        if (!wellFormed || index < 1 || index > values.size())
        {
            // A malformed choice, or one naming no value, is copied only up to its "{%" and the
            // scan moves on two characters, so a later choice in the same text is still found
            // while the rest of this one passes as plain text. Example: with one value,
            // "{%2|page|pages}" stays exactly as written.
            result.append(text, at, open + 2 - at);
            at = open + 2;
            continue;
        }
        // The text before the choice is copied, then the whole choice is replaced by one of its
        // two words.
        result.append(text, at, open - at);
        // Example: English "%1 of %2 {%2|page|pages} readable" with values "3" and "1" gives "%1
        // of %2 page readable"; with "3" and "4" it gives "pages". The markers outside the choice
        // are left for ReplaceMarkers.
        if (TakesSingular(language, values[index - 1]))
            result.append(text, firstBar + 1, secondBar - firstBar - 1);
        else
            result.append(text, secondBar + 1, close - secondBar - 1);
        // Scanning resumes after the closing brace, so a word chosen here is never scanned again
        // for a choice.
        at = close + 1;
    }
    // Whatever follows the last choice, or all of text when it holds none, is copied; at never
    // passes text.size(), and the min keeps the append in range regardless.
    result.append(text, std::min(at, text.size()), std::wstring::npos);
    return result;
}

} // namespace

// Gives the key in the table's language with its plural choices settled and its %N markers filled
// from values, values[0] filling %1. The steps run in this order on purpose: the choice is read
// from the translated text, because each language words its own plural, and before ReplaceMarkers,
// which would turn "{%2|" into "{4|" and hide the choice. Example in French with the key "%1
// {%1|file|files} repaired" and the value "0": "%1 {%1|fichier réparé|fichiers réparés}", then "%1
// fichier réparé", then "0 fichier réparé".
std::wstring CTextTable::FormatText(const std::wstring& key, const std::vector<std::wstring>& values) const
{
    // m_language, not the text's own language, picks the plural rule, so it must match the list
    // loaded; BuildTextTables and LoadLanguageTexts set both together.
    return ReplaceMarkers(ResolvePluralChoices(m_language, TranslateText(key), values), values);
}

// Replaces every %N of text by values[N - 1], for N from 1 to values.size(); a marker with a
// larger number stays as written, and with no values the text comes back as given. text is taken
// by value and edited in place, then returned.
std::wstring ReplaceMarkers(std::wstring text, const std::vector<std::wstring>& values)
{
    // Going from the highest number down matters once there are ten or more values: if %1 went
    // first, "%10" would become the first value followed by a 0. The loop counts i down from
    // values.size() - 1 to 0 and stops without wrapping below zero.
    for (std::size_t i = values.size(); i-- > 0;) // %10 before %1
    {
        // The marker is built from the number: i = 0 gives "%1", i = 9 gives "%10".
        const std::wstring marker = L"%" + std::to_wstring(i + 1);
        // The next search starts after the inserted value, so a value that itself holds the
        // marker, such as "%1" standing for %1, is not replaced again and the loop ends. Example:
        // "%1 and %1" with the value "x" becomes "x and x".
        for (std::size_t at = text.find(marker); at != std::wstring::npos;
             at = text.find(marker, at + values[i].size()))
            text.replace(at, marker.size(), values[i]);
    }
    // Text that held none of the markers comes back exactly as it went in.
    return text;
}

// The one table of the process, made on first use; C++ constructs a function-local static once,
// even across threads. Its language is whatever the last BuildTextTables or LoadLanguageTexts call
// on this instance set, and the free TranslateText and FormatText below read it.
CTextTable& ProcessTextTable()
{
    // Lives until the process ends, so the reference returned stays valid for every caller.
    static CTextTable table;
    return table;
}

// Translates through the process-wide table, for code that holds no CTextTable of its own.
std::wstring TranslateText(const std::wstring& text)
{
    // Same lookup and rewrite as the member: unmatched text comes back unchanged.
    return ProcessTextTable().TranslateText(text);
}

// Formats through the process-wide table: one call translates the key, settles its plurals and
// fills its markers.
std::wstring FormatText(const std::wstring& key, const std::vector<std::wstring>& values)
{
    // The values are read only; the same list serves both the plural choices and the markers.
    return ProcessTextTable().FormatText(key, values);
}

// Picks the program's language from locale names given in order of preference: the first name
// whose language code is fr, de or en decides, and names of any other language are skipped.
// Example: {"es_ES.UTF-8", "de-AT", "fr"} gives German. An empty list, or one with none of these
// codes, gives English.
std::wstring LanguageForLocaleNames(const std::vector<std::string>& names)
{
    // Names are tried in the order given, so the caller's order of preference decides between
    // French and German when both appear.
    for (const std::string& name : names)
    {
        // The code is what comes before the first '-', '_', '.' or '@', or the whole name when
        // none occurs: "fr_CA.UTF-8" gives "fr", "de@euro" gives "de", and "de" stays "de".
        std::string code = name.substr(0, name.find_first_of("-_.@"));
        // Only ASCII A to Z are lowered, whatever the C locale says, so "FR" and "fr" match alike
        // while bytes above 127 stay untouched.
        std::transform(code.begin(), code.end(), code.begin(),
                       [](unsigned char c) { return static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c); });
        // Only the bare code counts: "fra" or "french" match nothing and the next name is tried.
        if (code == "fr")
            return L"French";
        // German is returned for any region: "de_CH" and "de-AT" count as much as "de_DE".
        if (code == "de")
            return L"German";
        // English is matched as well, so an en name ahead of fr or de wins and the names after it
        // are not looked at.
        if (code == "en")
            return L"English";
    }
    // Nothing matched, names such as C or POSIX included, which lower to "c" and "posix": English.
    return L"English";
}
