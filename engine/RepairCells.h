#pragma once
#include <cstdint>
#include <string>

// What the repair engine sees of a file's row in the progress grid, and how it asks whether to stop.
// The grid (or a command-line or test stand-in) implements the cells; the engine does not own them.
// Every setter redraws at once.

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
    virtual void SetText(const std::wstring& text) = 0;
};

class IProgressCell
{
public:
    virtual ~IProgressCell() = default;
    virtual void SetValue(int value) = 0; // 0 to 100 from the engine
};

// Poll callback: dispatches what is waiting, then returns true when the run is to stop.
// The engine always passes 0 as the second argument.
using PollFunction = bool (*)(void* pollData, int reserved);
