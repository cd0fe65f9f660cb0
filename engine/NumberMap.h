#pragma once
#include <cassert>
#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

// A map from object numbers to values, stored flat (open addressing, linear probing) because the
// engine looks numbers up a few times per object and node-based maps spend most of that time
// allocating. Object numbers never reach kNoKey. Nothing is ever erased.
template <typename Value> class CNumberMap
{
public:
    static constexpr std::uint32_t kNoKey = UINT32_MAX;

    const Value* Find(std::uint32_t key) const
    {
        if (m_size == 0)
            return nullptr;
        for (std::size_t slot = Slot(key);; slot = (slot + 1) & m_mask)
        {
            if (m_keys[slot] == key)
                return &m_values[slot];
            if (m_keys[slot] == kNoKey)
                return nullptr;
        }
    }
    Value* Find(std::uint32_t key) { return const_cast<Value*>(std::as_const(*this).Find(key)); }
    bool Contains(std::uint32_t key) const { return Find(key) != nullptr; }

    // The value of key, inserted as value when absent; second is true when it was inserted.
    std::pair<Value*, bool> TryEmplace(std::uint32_t key, Value value = Value())
    {
        assert(key != kNoKey);
        if ((m_size + 1) * 4 > m_keys.size() * 3)
            Grow();
        for (std::size_t slot = Slot(key);; slot = (slot + 1) & m_mask)
        {
            if (m_keys[slot] == key)
                return {&m_values[slot], false};
            if (m_keys[slot] == kNoKey)
            {
                m_keys[slot] = key;
                m_values[slot] = std::move(value);
                ++m_size;
                return {&m_values[slot], true};
            }
        }
    }
    Value& operator[](std::uint32_t key) { return *TryEmplace(key).first; }

private:
    std::size_t Slot(std::uint32_t key) const { return (key * 0x9E3779B1u) & m_mask; }

    void Grow()
    {
        std::vector<std::uint32_t> keys(m_keys.empty() ? 16 : m_keys.size() * 2, kNoKey);
        std::vector<Value> values(keys.size());
        keys.swap(m_keys);
        values.swap(m_values);
        m_mask = m_keys.size() - 1;
        m_size = 0;
        for (std::size_t i = 0; i < keys.size(); ++i)
        {
            if (keys[i] != kNoKey)
                TryEmplace(keys[i], std::move(values[i]));
        }
    }

    std::vector<std::uint32_t> m_keys;
    std::vector<Value> m_values;
    std::size_t m_mask = 0;
    std::size_t m_size = 0;
};

using CNumberSet = CNumberMap<unsigned char>;
