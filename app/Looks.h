#pragma once
#include <QPalette>
#include <QString>

// The nine application looks, chosen by their command ids 210 to 218 in the View menu. Each look is a
// Qt style, a palette and a small style sheet for the menu bar and status bar, applied to the whole
// application at once. Nothing here throws.

inline constexpr int kFirstLookId = 210;   // Windows 2000: the plain classic look
inline constexpr int kLastLookId = 218;    // Office 2007, aqua style
inline constexpr int kDefaultLookId = 215; // Office 2007, blue style
inline constexpr int kFirstOffice2007LookId = 215;

inline bool IsKnownLook(int id)
{
    return id >= kFirstLookId && id <= kLastLookId;
}

struct CLook
{
    QString styleName; // a key of QStyleFactory
    QPalette palette;
    QString styleSheet; // only the menu bar, the status bar and its panes
};

// The look drawn for an id. Any other id gives the Office 2007 family in `office2007Colour` (215 to 218).
CLook LookFor(int id, int office2007Colour = kDefaultLookId);

// Makes `look` the appearance of every window of the application.
void ApplyLookToApplication(const CLook& look);

// The name of the Qt style the application draws with, under the style sheet ("fusion", "windows").
QString AppliedStyleName();
