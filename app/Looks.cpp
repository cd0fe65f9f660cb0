#include "Looks.h"

#include <QApplication>
#include <QColor>
#include <QStyle>
#include <QStyleFactory>

namespace
{

// The few colours a look is made of; the palette's shades are derived from them.
struct CLookColours
{
    const char* style;
    QColor window;
    QColor button;
    QColor base;
    QColor text;
    QColor highlight;
    QColor highlightedText;
    QColor link;
    QColor barTop; // menu bar and status bar, as a vertical gradient
    QColor barBottom;
    QColor barText;
    QColor hover; // the menu bar item under the mouse
    QColor hoverBorder;
};

CLookColours ColoursFor(int id)
{
    switch (id)
    {
    case 210: // Windows 2000: flat grey, navy selection
        return {"Windows", "#d4d0c8", "#d4d0c8", "#ffffff", "#000000", "#0a246a", "#ffffff",
                "#0000ff", "#d4d0c8", "#d4d0c8", "#000000", "#0a246a", "#0a246a"};
    case 211: // Office XP: light neutral grey, pale blue selection
        return {"Fusion",  "#f6f6f4", "#fbfbfa", "#ffffff", "#000000", "#b6bdd2", "#000000",
                "#0a246a", "#f1f0ec", "#e6e4de", "#000000", "#b6bdd2", "#0a246a"};
    case 212: // Windows XP: beige chrome, bright blue selection
        return {"Windows", "#ece9d8", "#ece9d8", "#ffffff", "#000000", "#316ac5", "#ffffff",
                "#0000ff", "#f5f4ea", "#ece9d8", "#000000", "#316ac5", "#1c3f7a"};
    case 213: // Office 2003: blue bars, orange selection
        return {"Fusion",  "#d8e6fa", "#e3effe", "#ffffff", "#000000", "#ffd38b", "#000000",
                "#0047b3", "#e3effe", "#9ebff6", "#000000", "#ffeec2", "#000080"};
    case 214: // Visual Studio 2005: warm sand
        return {"Fusion",  "#e9e7dd", "#f3f2ec", "#ffffff", "#000000", "#c1d2ee", "#000000",
                "#0033aa", "#fefefd", "#d6d3c5", "#000000", "#c1d2ee", "#316ac5"};
    case 216: // Office 2007, black style: the dark look; lists stay light, as documents do
        return {"Fusion",  "#3c3c3c", "#4a4a4a", "#ffffff", "#f0f0f0", "#ffc65c", "#000000",
                "#8cc4ff", "#5d5d5d", "#2f2f2f", "#ffffff", "#ffd37a", "#c29a3c"};
    case 217: // Office 2007, silver style
        return {"Fusion",  "#dde1e7", "#eef0f3", "#ffffff", "#1e2329", "#ffe08f", "#000000",
                "#1a4b91", "#f5f6f8", "#d2d6de", "#3b424b", "#ffe08f", "#c2a24a"};
    case 218: // Office 2007, aqua style
        return {"Fusion",  "#cbe3e7", "#e1f0f2", "#ffffff", "#0e2a30", "#ffe08f", "#000000",
                "#0b5f73", "#e8f4f6", "#b9d9de", "#23535e", "#ffe08f", "#c2a24a"};
    default: // 215, Office 2007, blue style
        return {"Fusion",  "#bfdbff", "#d6e8ff", "#ffffff", "#000000", "#ffe08f", "#000000",
                "#15428b", "#e3efff", "#c4ddff", "#15428b", "#ffe08f", "#c2a24a"};
    }
}

QPalette PaletteFrom(const CLookColours& c)
{
    QPalette palette(c.button, c.window);
    palette.setColor(QPalette::Base, c.base);
    palette.setColor(QPalette::AlternateBase, c.window.lighter(106));
    // Text on a light list stays dark when the window's text is light (the black style).
    const QColor onBase = (c.base.lightness() > 160 && c.text.lightness() > 160) ? QColor(Qt::black) : c.text;
    palette.setColor(QPalette::Text, onBase);
    palette.setColor(QPalette::WindowText, c.text);
    palette.setColor(QPalette::ButtonText, c.text);
    palette.setColor(QPalette::ToolTipBase, c.base);
    palette.setColor(QPalette::ToolTipText, onBase);
    palette.setColor(QPalette::Highlight, c.highlight);
    palette.setColor(QPalette::HighlightedText, c.highlightedText);
    palette.setColor(QPalette::Link, c.link);
    palette.setColor(QPalette::LinkVisited, c.link.darker(130));
    QColor placeholder = c.text;
    placeholder.setAlpha(128);
    palette.setColor(QPalette::PlaceholderText, placeholder);
    // Disabled text halfway between text and window, so it stays readable in the dark look as well.
    const QColor disabled =
        QColor::fromRgbF((c.text.redF() + c.window.redF()) / 2, (c.text.greenF() + c.window.greenF()) / 2,
                         (c.text.blueF() + c.window.blueF()) / 2);
    for (auto role : {QPalette::Text, QPalette::WindowText, QPalette::ButtonText})
        palette.setColor(QPalette::Disabled, role, disabled);
    return palette;
}

QString StyleSheetFrom(const CLookColours& c)
{
    const QString bar = QStringLiteral("qlineargradient(x1:0, y1:0, x2:0, y2:1, stop:0 %1, stop:1 %2)")
                            .arg(c.barTop.name(), c.barBottom.name());
    return QStringLiteral("QMenuBar { background: %1; color: %2; }\n"
                          "QMenuBar::item { background: transparent; padding: 3px 8px; }\n"
                          "QMenuBar::item:selected { background: %3; color: %4; border: 1px solid %5; }\n"
                          "QStatusBar { background: %1; color: %2; }\n"
                          "QStatusBar QLabel { color: %2; }\n"
                          "QStatusBar QLabel:disabled { color: %6; }\n")
        .arg(bar, c.barText.name(), c.hover.name(), c.highlightedText.name(), c.hoverBorder.name(),
             c.barBottom.darker(140).name());
}

} // namespace

CLook LookFor(int id, int office2007Colour)
{
    if (!IsKnownLook(id))
        id = (office2007Colour >= kFirstOffice2007LookId && office2007Colour <= kLastLookId)
                 ? office2007Colour
                 : kDefaultLookId;
    const CLookColours colours = ColoursFor(id);
    return {QString::fromLatin1(colours.style), PaletteFrom(colours), StyleSheetFrom(colours)};
}

QString AppliedStyleName()
{
    // With a style sheet set, the application's style wraps the real one, which is its child.
    const QStyle* style = QApplication::style();
    if (!style->name().isEmpty())
        return style->name();
    const auto* base = style->findChild<QStyle*>(QString(), Qt::FindDirectChildrenOnly);
    return base ? base->name() : QString();
}

void ApplyLookToApplication(const CLook& look)
{
    if (AppliedStyleName().compare(look.styleName, Qt::CaseInsensitive) != 0)
        QApplication::setStyle(QStyleFactory::create(look.styleName));
    QApplication::setPalette(look.palette);
    qApp->setStyleSheet(look.styleSheet);
}
