#pragma once
#include <QString>

// Where the program's links lead: pages that ship with it. The help page (one per language) and the
// licence sit in one folder: "help" beside the program in a build, the installed documentation folder
// (share/doc/sorvane-pdf-repair/help) once installed. Every link opens through
// CDialogService::OpenLocalPath, which tells the user when nothing can show the page.

// The folder holding the help pages; the first of the places above that has one, else the
// installed place (so a message can name where the page belongs).
QString HelpFolder();
// The help page in that language ("English", "French", "German"; another: English).
QString HelpPagePath(const QString& language);
// The licence's text.
QString LicencePath();
// The notice of the About box, naming the licence, in the current language.
QString MakerNotice();
