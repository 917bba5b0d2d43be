/*
 * Paints the tab icons and the program icon with QPainter into transparent square pixmaps and
 * wraps them in QIcons. The shape helpers take the square's side s and place every point as a
 * fraction of it, so one drawing serves any pixmap size. page_pixmap picks the shapes for a
 * PageIcon and derives its colours from the accent. page_icon adds 32 and 64 pixel versions, and
 * program_icon draws a fixed-colour disc with a shrunken microphone at six sizes.
 */
#include "ui/icons.h"

#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <cmath>

#include "ui/colour_scheme.h"

namespace karivo {

namespace {

// A microphone standing in a square of side s.
void draw_microphone(QPainter& p, qreal s, const QColor& body, const QColor& line) {
    // Pen width scales with s, so a 32 pixel icon gets a 2 pixel outline.
    p.setPen(QPen(line, s / 16));
    p.setBrush(body);
    p.drawRoundedRect(QRectF(s * 0.36, s * 0.08, s * 0.28, s * 0.50), s * 0.14, s * 0.14);
    // Cleared so the open cradle curve is only stroked, not filled as an implied closed shape.
    p.setBrush(Qt::NoBrush);
    QPainterPath cradle;
    cradle.moveTo(s * 0.24, s * 0.40);
    cradle.cubicTo(s * 0.24, s * 0.78, s * 0.76, s * 0.78, s * 0.76, s * 0.40);
    p.drawPath(cradle);
    p.drawLine(QPointF(s * 0.5, s * 0.70), QPointF(s * 0.5, s * 0.86));
    p.drawLine(QPointF(s * 0.34, s * 0.88), QPointF(s * 0.66, s * 0.88));
}

void draw_note(QPainter& p, qreal s, qreal x, qreal y, const QColor& c) {
    p.setPen(QPen(c, s / 14));
    p.setBrush(c);
    p.drawEllipse(QRectF(x, y + s * 0.30, s * 0.18, s * 0.13));
    p.drawLine(QPointF(x + s * 0.17, y + s * 0.36), QPointF(x + s * 0.17, y));
    p.drawLine(QPointF(x + s * 0.17, y), QPointF(x + s * 0.30, y + s * 0.08));
}

void draw_faders(QPainter& p, qreal s, const QColor& c, const QColor& knob) {
    const qreal xs[3] = {0.25, 0.5, 0.75};
    const qreal ks[3] = {0.62, 0.30, 0.48};
    for (int i = 0; i < 3; ++i) {
        p.setPen(QPen(c, s / 12, Qt::SolidLine, Qt::RoundCap));
        p.drawLine(QPointF(s * xs[i], s * 0.12), QPointF(s * xs[i], s * 0.88));
        p.setPen(QPen(c.darker(160), s / 24));
        p.setBrush(knob);
        // Each knob is centred on its slot at height ks[i]; its corner radius stays 2 pixels at
        // every size.
        p.drawRoundedRect(QRectF(s * (xs[i] - 0.11), s * (ks[i] - 0.06), s * 0.22, s * 0.12), 2, 2);
    }
}

void draw_gear(QPainter& p, qreal s, const QColor& c, const QColor& hole) {
    QPainterPath gear;
    const int teeth = 8;
    const QPointF centre(s / 2, s / 2);
    // Sixteen steps alternate between tooth tips at radius 0.44 s and gaps at 0.34 s. Each step
    // spans π/8 and adds two points 0.9 of a step apart, so teeth and gaps get flat ends.
    for (int i = 0; i < teeth * 2; ++i) {
        const qreal r = (i % 2 == 0) ? s * 0.44 : s * 0.34;
        for (int k = 0; k < 2; ++k) {
            const qreal a = (i + k * 0.9) * M_PI / teeth;
            const QPointF pt(centre.x() + r * std::cos(a), centre.y() + r * std::sin(a));
            if (i == 0 && k == 0)
                gear.moveTo(pt);
            else
                gear.lineTo(pt);
        }
    }
    // Joins the last gap point back to the first tip to finish the outline.
    gear.closeSubpath();
    p.setPen(QPen(c.darker(150), s / 32));
    p.setBrush(c);
    p.drawPath(gear);
    p.setBrush(hole);
    p.drawEllipse(centre, s * 0.14, s * 0.14);
}

QPixmap page_pixmap(PageIcon which, std::uint32_t accent, int size) {
    QPixmap pm(size, size);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    // The drawing colour is a lightened form of the accent; only the gear's hole uses the accent
    // unchanged.
    const QColor light = to_qcolor(color_lighten(accent, 150));
    const QColor warm(240, 170, 60);
    const QColor red(220, 70, 60);
    const qreal s = size;
    switch (which) {
        case PageIcon::kRecord:
            draw_microphone(p, s, light, light.darker(130));
            p.setPen(Qt::NoPen);
            p.setBrush(red);
            // A red dot in the top-right corner, beside the microphone.
            p.drawEllipse(QRectF(s * 0.70, s * 0.04, s * 0.24, s * 0.24));
            break;
        case PageIcon::kMultiMix:
            draw_faders(p, s, light, warm);
            break;
        case PageIcon::kRecordMix:
            p.save();
            // Moves the microphone left by 0.14 s to make room for the note; save and restore keep
            // the shift off the note.
            p.translate(-s * 0.14, 0);
            draw_microphone(p, s, light, light.darker(130));
            p.restore();
            draw_note(p, s, s * 0.62, s * 0.10, warm);
            break;
        case PageIcon::kSettings:
            draw_gear(p, s, light, to_qcolor(accent));
            break;
        case PageIcon::kInvalid:
            // An invalid page gets a fully transparent pixmap.
            break;
    }
    return pm;
}

}  // namespace

QIcon page_icon(PageIcon which, std::uint32_t accent) {
    QIcon icon;
    // Both sizes go into one QIcon, which picks among them when asked for a size.
    for (int size : {32, 64}) icon.addPixmap(page_pixmap(which, accent, size));
    return icon;
}

QIcon program_icon() {
    QIcon icon;
    for (int size : {16, 22, 32, 48, 64, 128}) {
        QPixmap pm(size, size);
        pm.fill(Qt::transparent);
        QPainter p(&pm);
        p.setRenderHint(QPainter::Antialiasing);
        const qreal s = size;
        QRadialGradient disc(QPointF(s * 0.4, s * 0.35), s * 0.6);
        disc.setColorAt(0, QColor(40, 150, 150));
        disc.setColorAt(1, QColor(8, 56, 56));
        p.setPen(QPen(QColor(4, 30, 30), s / 32));
        p.setBrush(disc);
        p.drawEllipse(QRectF(s * 0.03, s * 0.03, s * 0.94, s * 0.94));
        p.save();
        // After scaling by 0.7 the microphone's square spans 0.15 s to 0.85 s across, centred on
        // the disc.
        p.translate(s * 0.15, s * 0.12);
        p.scale(0.7, 0.7);
        draw_microphone(p, s, QColor(250, 240, 220), QColor(250, 200, 90));
        p.restore();
        icon.addPixmap(pm);
    }
    return icon;
}

}  // namespace karivo
