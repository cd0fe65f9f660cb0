#include "Mnemonics.h"

namespace
{

// The position of the marked letter, or -1. An '&' before anything but a letter or digit ("Save &
// close") is the character itself.
qsizetype MarkedLetter(const QString& text)
{
    for (qsizetype i = 0; i + 1 < text.size(); ++i)
    {
        if (text[i] != QLatin1Char('&'))
            continue;
        if (text[i + 1] == QLatin1Char('&'))
        {
            ++i;
            continue;
        }
        if (text[i + 1].isLetterOrNumber())
            return i + 1;
    }
    return -1;
}

} // namespace

QStringList WithMnemonics(const QStringList& texts, QString& used)
{
    QStringList marked;
    marked.reserve(texts.size());
    for (const QString& text : texts)
    {
        if (const qsizetype letter = MarkedLetter(text); letter >= 0)
        {
            used.append(text[letter].toLower());
            marked.append(text);
            continue;
        }
        const auto isFree = [&](qsizetype i)
        { return text[i].isLetter() && !used.contains(text[i].toLower()); };
        qsizetype chosen = -1;
        for (qsizetype i = 0; i < text.size() && chosen < 0; ++i)
            if ((i == 0 || !text[i - 1].isLetterOrNumber()) && isFree(i))
                chosen = i;
        for (qsizetype i = 0; i < text.size() && chosen < 0; ++i)
            if (isFree(i))
                chosen = i;
        QString escaped = text;
        escaped.replace(QLatin1Char('&'), QStringLiteral("&&"));
        if (chosen < 0)
        {
            marked.append(escaped);
            continue;
        }
        used.append(text[chosen].toLower());
        // Every '&' before the chosen letter was doubled.
        const qsizetype at = chosen + text.left(chosen).count(QLatin1Char('&'));
        marked.append(escaped.insert(at, QLatin1Char('&')));
    }
    return marked;
}

QString WithoutMnemonic(QString text)
{
    for (qsizetype i = 0; i < text.size(); ++i)
        if (text[i] == QLatin1Char('&'))
            text.remove(i, 1); // "&&" leaves one '&', which the next step passes over
    return text;
}
