/*
 * Builds the 30-pixel caption strip for a frameless window: icon, title, a stretch, then three
 * fixed-size buttons that the owner connects through the accessors. A left press records where the
 * cursor sits relative to the window frame, and later moves with the left button held shift the
 * whole top-level window by that offset. A right press opens a context menu instead. The paint
 * override lets a style sheet fill the widget.
 */
#include "app/caption_bar.h"

#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QStyleOption>

namespace karivo {

CaptionBar::CaptionBar(const QString& title, const QIcon& icon, QWidget* parent) : QWidget(parent) {
    setObjectName("caption");
    setFixedHeight(30);
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(8, 2, 4, 2);
    layout->setSpacing(2);
    auto* logo = new QLabel(this);
    logo->setPixmap(icon.pixmap(20, 20));
    auto* text = new QLabel(title, this);
    text->setObjectName("caption_title");
    layout->addWidget(logo);
    layout->addSpacing(4);
    layout->addWidget(text);
    layout->addStretch(1);
    // Each button takes no focus, so clicking it leaves keyboard focus where it was. The buttons
    // are added after the stretch, so they sit at the right end in call order.
    auto make = [this, layout](const QString& glyph, const QString& tip) {
        auto* b = new QPushButton(glyph, this);
        b->setObjectName("caption_button");
        b->setToolTip(tip);
        b->setFixedSize(26, 22);
        b->setFocusPolicy(Qt::NoFocus);
        layout->addWidget(b);
        return b;
    };
    colour_ = make("◐", "软件界面颜色设置");
    minimise_ = make("—", "最小化");
    close_ = make("✕", "退出");
}

void CaptionBar::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::RightButton) {
        QMenu menu(this);
        menu.addAction("最小化", window(), &QWidget::showMinimized);
        menu.addSeparator();
        menu.addAction("关于 karivo(&A)...", this, &CaptionBar::about_requested);
        menu.exec(event->globalPosition().toPoint());
        return;
    }
    if (event->button() == Qt::LeftButton) {
        dragging_ = true;
        // Offset from the frame's top-left corner to the cursor, e.g. a press at (500,300) on a
        // window at (400,280) stores (100,20); mouseMoveEvent subtracts it so the grabbed point
        // stays under the cursor.
        drag_offset_ = event->globalPosition().toPoint() - window()->frameGeometry().topLeft();
    }
}

void CaptionBar::mouseMoveEvent(QMouseEvent* event) {
    if (dragging_ && (event->buttons() & Qt::LeftButton))
        window()->move(event->globalPosition().toPoint() - drag_offset_);
}

void CaptionBar::paintEvent(QPaintEvent*) {
    // Lets the style sheet paint this plain QWidget's background.
    QStyleOption option;
    option.initFrom(this);
    QPainter p(this);
    style()->drawPrimitive(QStyle::PE_Widget, &option, &p, this);
}

}  // namespace karivo
