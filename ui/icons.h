// Icons drawn with QPainter: one per operation page and the program's own icon
// (window, tray). Drawn in the scheme's colours so they follow the colour window.
#pragma once

#include <QIcon>
#include <cstdint>

namespace karivo {

enum class PageIcon { kInvalid = 0, kRecord, kMultiMix, kRecordMix, kSettings };

// A 32×32 icon for a tab; accent is a 0x00BBGGRR colour.
QIcon page_icon(PageIcon which, std::uint32_t accent);
// The program's icon (microphone over a disc), in several sizes.
QIcon program_icon();

}  // namespace karivo
