// The interface colour scheme: the base colour the user picks and the two colours
// derived from it, with the lighten/darken helpers the skin and the displays share.
// Colours are 0x00BBGGRR values (red in the low byte).
#pragma once

#include <QColor>
#include <QString>
#include <cstdint>

namespace karivo {

// Adds d to each of R, G and B, each saturating at 255 (d may be negative).
std::uint32_t color_lighten(std::uint32_t colour, int d);
// Subtracts d from each of R, G and B, each stopping at 0.
std::uint32_t color_darken(std::uint32_t colour, int d);

struct ColourScheme {
    std::uint32_t ui_colour = 0;    // base
    std::uint32_t ui_shade = 0;     // base lowered by 16
    std::uint32_t ui_contrast = 0;  // 255 - base, lowered by 34
    std::uint32_t tab_text = 0;     // ui_contrast lowered by 27 more
};

ColourScheme colour_scheme_from(std::uint32_t ui_colour);
QColor to_qcolor(std::uint32_t colorref);

// The style sheet every skinned window (main window, pages, colour window) uses.
QString skin_style_sheet(const ColourScheme& scheme);

}  // namespace karivo
