#pragma once
#include "SettingsStore.h"

#include <QSettings>
#include <QString>

// The program's settings store backed by QSettings: the per-user configuration of organisation and
// application "Sorvane PDF Repair" (the registry key of that name on Windows, an INI file under the
// user's configuration folder on Linux). A section is a QSettings group, a name a key inside it.
// Writes go to the store at once. Nothing here throws.
class CQtSettingsStore : public ISettingsStore
{
public:
    CQtSettingsStore();                                // the user's own settings
    explicit CQtSettingsStore(const QString& iniFile); // a given INI file, for tests

    std::wstring GetString(const std::wstring& section, const std::wstring& name,
                           const std::wstring& fallback) const override;
    void SetString(const std::wstring& section, const std::wstring& name, const std::wstring& value) override;
    int GetInt(const std::wstring& section, const std::wstring& name, int fallback) const override;
    void SetInt(const std::wstring& section, const std::wstring& name, int value) override;

    QSettings& Settings() { return m_settings; }

private:
    mutable QSettings m_settings;
};

inline constexpr const char* kOrganisationName = "Sorvane PDF Repair";
inline constexpr const char* kApplicationName = "Sorvane PDF Repair";
