#pragma once
#include <cstddef>
#include <string>

#include <qpdf/Pipeline.hh>

// A libqpdf pipeline end that collects decoded data up to a budget; past it the rest is dropped and
// the fact kept, so that a small hostile stream cannot take the machine's memory.
class BoundedData : public Pipeline
{
public:
    explicit BoundedData(std::size_t budget) : Pipeline("bounded stream data", nullptr), m_budget(budget) {}
    void write(unsigned char const* data, std::size_t length) override
    {
        if (m_over || length > m_budget - m_data.size())
        {
            m_over = true;
            m_data.clear();
            return;
        }
        m_data.append(reinterpret_cast<const char*>(data), length);
    }
    void finish() override {}
    bool Over() const { return m_over; }
    const std::string& Data() const { return m_data; }

private:
    std::size_t m_budget;
    bool m_over = false;
    std::string m_data;
};
