#pragma once
#include <QString>
#include <QStringList>

// Alt-key letters for a group of texts that share a window or a menu, chosen from the texts as they
// read in the current language, so that every language gets letters of its own words. Nothing here
// throws except on allocation.

// The texts with an '&' before one letter each: a text that already marks one keeps it; otherwise the
// first free letter that begins a word, else the first free letter. Letters in `used` (lower case) are
// taken already and those chosen are added to it; a text with no free letter stays unmarked.
QStringList WithMnemonics(const QStringList& texts, QString& used);

// The text without its mnemonic marks ("&&" stays a literal '&').
QString WithoutMnemonic(QString text);
