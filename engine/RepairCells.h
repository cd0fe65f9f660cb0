#pragma once
#include <cstdint>
#include <string>

// What the repair engine sees of a file's row in the progress grid. The grid (or a command-line or test
// stand-in) implements the cells; the engine does not own them. Every setter redraws at once.

struct CRgb
{
    std::uint8_t r = 0;
    std::uint8_t g = 0;
    std::uint8_t b = 0;
    friend bool operator==(const CRgb&, const CRgb&) = default;
};

class IStatusCell
{
public:
    virtual ~IStatusCell() = default;
    virtual void SetTextColour(CRgb colour) = 0;
    // The English key of the text table; whoever shows it translates it.
    virtual void SetText(const std::wstring& text) = 0;
};

class IProgressCell
{
public:
    virtual ~IProgressCell() = default;
    virtual void SetValue(int value) = 0; // 0 to 100 from the engine
};
