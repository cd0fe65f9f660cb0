#pragma once
#include <map>
#include <string>
#include <utility>

// The program's settings: strings and integers, addressed by section and value name. The desktop
// program backs it with QSettings; tests and the command-line tool use the in-memory store.
// Reading a value that is not stored (or stored with the other type) gives the caller's default.
class ISettingsStore
{
public:
    virtual ~ISettingsStore() = default;
    virtual std::wstring GetString(const std::wstring& section, const std::wstring& name,
                                   const std::wstring& fallback) const = 0;
    virtual void SetString(const std::wstring& section, const std::wstring& name,
                           const std::wstring& value) = 0;
    virtual int GetInt(const std::wstring& section, const std::wstring& name, int fallback) const = 0;
    virtual void SetInt(const std::wstring& section, const std::wstring& name, int value) = 0;
};

class CMemorySettingsStore : public ISettingsStore
{
public:
    std::wstring GetString(const std::wstring& section, const std::wstring& name,
                           const std::wstring& fallback) const override;
    void SetString(const std::wstring& section, const std::wstring& name, const std::wstring& value) override;
    int GetInt(const std::wstring& section, const std::wstring& name, int fallback) const override;
    void SetInt(const std::wstring& section, const std::wstring& name, int value) override;

private:
    using Key = std::pair<std::wstring, std::wstring>;
    std::map<Key, std::wstring> m_strings;
    std::map<Key, int> m_ints;
};
