/*
 * Keeps settings in two maps keyed by the (section, name) pair, one map per type. A string and an
 * integer under the same key never see each other, and a key that is not stored yields the
 * caller's fallback.
 */
#include "SettingsStore.h"

std::wstring CMemorySettingsStore::GetString(const std::wstring& section, const std::wstring& name,
                                             const std::wstring& fallback) const
{
    const auto found = m_strings.find({section, name});
    return found == m_strings.end() ? fallback : found->second;
}

void CMemorySettingsStore::SetString(const std::wstring& section, const std::wstring& name,
                                     const std::wstring& value)
{
    // operator[] adds the key or overwrites the value stored before.
    m_strings[{section, name}] = value;
}

int CMemorySettingsStore::GetInt(const std::wstring& section, const std::wstring& name, int fallback) const
{
    const auto found = m_ints.find({section, name});
    return found == m_ints.end() ? fallback : found->second;
}

void CMemorySettingsStore::SetInt(const std::wstring& section, const std::wstring& name, int value)
{
    m_ints[{section, name}] = value;
}
