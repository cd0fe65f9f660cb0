/*
 * Maps each section and name onto a QSettings key so settings read and write through
 * ISettingsStore. Strings and integers go in under the same key scheme, and every write is synced
 * straight away. Reads never fail: a missing or unreadable value gives the caller's fallback.
 */
#include "QtSettingsStore.h"

namespace
{

QString KeyOf(const std::wstring& section, const std::wstring& name)
{
    // QSettings reads the slash as a group separator, so the section becomes a group holding the
    // name.
    return QString::fromStdWString(section) + QLatin1Char('/') + QString::fromStdWString(name);
}

} // namespace

CQtSettingsStore::CQtSettingsStore()
    : m_settings(QSettings::UserScope, QString::fromLatin1(kOrganisationName),
                 QString::fromLatin1(kApplicationName))
{
}

CQtSettingsStore::CQtSettingsStore(const QString& iniFile) : m_settings(iniFile, QSettings::IniFormat) {}

std::wstring CQtSettingsStore::GetString(const std::wstring& section, const std::wstring& name,
                                         const std::wstring& fallback) const
{
    const QVariant value = m_settings.value(KeyOf(section, name));
    // An absent key gives an invalid QVariant, and that also returns the fallback.
    if (!value.isValid() || !value.canConvert<QString>())
        return fallback;
    return value.toString().toStdWString();
}

void CQtSettingsStore::SetString(const std::wstring& section, const std::wstring& name,
                                 const std::wstring& value)
{
    m_settings.setValue(KeyOf(section, name), QString::fromStdWString(value));
    // The sync pushes the change out at once, so a crash before exit keeps it.
    m_settings.sync();
}

int CQtSettingsStore::GetInt(const std::wstring& section, const std::wstring& name, int fallback) const
{
    // An INI file keeps no types: an integer comes back as text, and text that is no number is absent.
    bool ok = false;
    // The trim lets " 12 " read as 12. A value such as "12a" fails toInt, so the fallback is
    // returned.
    const int value = m_settings.value(KeyOf(section, name)).toString().trimmed().toInt(&ok);
    return ok ? value : fallback;
}

void CQtSettingsStore::SetInt(const std::wstring& section, const std::wstring& name, int value)
{
    m_settings.setValue(KeyOf(section, name), value);
    m_settings.sync();
}
