/*
 * Derives the interface colours from one base colour and fills the skin style sheet with them.
 * colour_scheme_from keeps only the low 24 bits of the base and builds the shade, contrast and
 * tab-text colours by shifting every channel by a fixed amount. skin_style_sheet derives four more
 * colours from that scheme and writes all eight, as #rrggbb names, into one fixed Qt style sheet
 * template.
 */
#include "ui/colour_scheme.h"

#include <algorithm>

#include "engine/settings.h"

namespace karivo {

namespace {

// Each channel is clamped to 0..255 on its own, so a channel never carries into its neighbour:
// lightening a channel of 0xF0 by 40 gives 0xFF, not 0x18 with a carry into the next byte.
std::uint32_t each_channel(std::uint32_t c, int d) {
    auto adj = [d](int v) { return std::clamp(v + d, 0, 255); };
    return colour_rgb(adj(colour_red(c)), adj(colour_green(c)), adj(colour_blue(c)));
}

// QColor::name() gives the "#rrggbb" form, which the style sheet accepts as a colour.
QString css(std::uint32_t c) { return to_qcolor(c).name(); }

}  // namespace

std::uint32_t color_lighten(std::uint32_t colour, int d) { return each_channel(colour, d); }

// Darkening is lightening by -d, so it stops at 0 for the same reason lightening stops at 255.
std::uint32_t color_darken(std::uint32_t colour, int d) { return each_channel(colour, -d); }

// Worked example for a base of 0x202020 (32 in each channel): the shade is 16 in each channel
// (0x101010). The inverse is 223, which darkens to 189 (0xBDBDBD) for the contrast. The tab text
// is 189 - 27 = 162 (0xA2A2A2).
ColourScheme colour_scheme_from(std::uint32_t ui_colour) {
    ColourScheme s;
    // Masking drops the top byte, so a value with flags or alpha in bits 24..31 gives the same
    // scheme as its plain colour.
    s.ui_colour = ui_colour & 0xFFFFFF;
    s.ui_shade = color_darken(s.ui_colour, 16);
    const std::uint32_t inverted =
        colour_rgb(255 - colour_red(s.ui_colour), 255 - colour_green(s.ui_colour),
                   255 - colour_blue(s.ui_colour));
    s.ui_contrast = color_darken(inverted, 34);
    s.tab_text = color_darken(s.ui_contrast, 27);
    return s;
}

QColor to_qcolor(std::uint32_t c) { return QColor(colour_red(c), colour_green(c), colour_blue(c)); }

// The four extra shades are derived here rather than stored. With the 0x202020 base above, deep is
// 2 in each channel (16 - 14), raised is 54, hover is 72 and dim is 189 - 70 = 119.
QString skin_style_sheet(const ColourScheme& s) {
    const QString base = css(s.ui_colour);
    const QString shade = css(s.ui_shade);
    const QString deep = css(color_darken(s.ui_shade, 14));
    const QString raised = css(color_lighten(s.ui_colour, 22));
    const QString hover = css(color_lighten(s.ui_colour, 40));
    const QString text = css(s.ui_contrast);
    const QString tab = css(s.tab_text);
    const QString dim = css(color_darken(s.ui_contrast, 70));
    QString sheet = R"(
QWidget#skinned { background: %BASE%; }
QWidget { color: %TEXT%; }
QLabel { background: transparent; }
QLabel#caption_title { font-weight: bold; }
QLabel#status_strip { background: %DEEP%; border: 1px solid %SHADE%; padding: 2px 6px; }
QLabel#page_title { font-size: 16px; font-weight: bold; }
QLabel#page_hint { color: %DIM%; }
QWidget#caption { background: qlineargradient(x1:0,y1:0,x2:0,y2:1, stop:0 %RAISED%, stop:1 %SHADE%); }
QPushButton { background: qlineargradient(x1:0,y1:0,x2:0,y2:1, stop:0 %RAISED%, stop:1 %SHADE%);
  border: 1px solid %DEEP%; border-radius: 3px; padding: 3px 10px; min-height: 18px; }
QPushButton:hover { background: %HOVER%; }
QPushButton:pressed, QPushButton:checked { background: %DEEP%; border-color: %TEXT%; }
QPushButton:disabled, QComboBox:disabled, QLineEdit:disabled, QLabel:disabled { color: %DIM%; }
QPushButton#caption_button { background: transparent; border: none; padding: 0px; min-width: 22px; }
QPushButton#caption_button:hover { background: %HOVER%; }
QComboBox, QLineEdit { background: %SHADE%; border: 1px solid %DEEP%; border-radius: 2px;
  padding: 2px 6px; selection-background-color: %HOVER%; }
QComboBox QAbstractItemView { background: %SHADE%; color: %TEXT%; selection-background-color: %HOVER%; }
QComboBox::drop-down { border-left: 1px solid %DEEP%; width: 16px; }
QGroupBox { border: 1px solid %SHADE%; border-radius: 4px; margin-top: 10px; padding-top: 6px; }
QGroupBox::title { subcontrol-origin: margin; left: 8px; padding: 0 4px; }
QTabWidget::pane { background: %BASE%; border: 1px solid %SHADE%; top: -1px; }
QTabBar::tab { background: %SHADE%; color: %TAB%; border: 1px solid %DEEP%; border-bottom: none;
  border-top-left-radius: 4px; border-top-right-radius: 4px; padding: 4px 12px; margin-right: 2px; }
QTabBar::tab:selected { background: %RAISED%; color: %TEXT%; }
QTabBar::tab:hover { background: %HOVER%; }
QSlider::groove:horizontal { height: 6px; background: %DEEP%; border-radius: 3px; }
QSlider::handle:horizontal { width: 12px; margin: -5px 0; background: %TEXT%; border-radius: 6px; }
QToolTip { background: %SHADE%; color: %TEXT%; border: 1px solid %TEXT%; }
)";
    // QString::replace changes the sheet in place and swaps every occurrence of a token. The
    // inserted #rrggbb names contain no '%', so no later token can match inside an earlier value,
    // and the order of these calls does not change the result.
    sheet.replace("%BASE%", base)
        .replace("%SHADE%", shade)
        .replace("%DEEP%", deep)
        .replace("%RAISED%", raised)
        .replace("%HOVER%", hover)
        .replace("%TEXT%", text)
        .replace("%TAB%", tab)
        .replace("%DIM%", dim);
    return sheet;
}

}  // namespace karivo
