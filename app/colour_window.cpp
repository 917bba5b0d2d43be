/*
 * Keeps one current colour and lets the user pick it from four fixed presets, a fifth own-colour
 * button or three 0–255 sliders. Every pick goes through make_current, which updates the sliders
 * and button faces and then sends kRequestApplyColour to the target, so the owner reads
 * current_colour() back. opened_colour_ is captured at each show, and own_face_ holds the slider
 * colour painted on the fifth button. syncing_ stops slider feedback while the code itself sets
 * the sliders.
 */
#include "app/colour_window.h"

#include <QCloseEvent>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QSlider>
#include <QVBoxLayout>

#include "engine/settings.h"
#include "ui/colour_scheme.h"

namespace karivo {

const std::array<std::uint32_t, 4> ColourWindow::kPresets = {
    colour_rgb(8, 56, 56), colour_rgb(8, 72, 8), colour_rgb(72, 56, 8), colour_rgb(8, 8, 72)};

ColourWindow::ColourWindow(MsgTarget* target, std::uint32_t colour, QWidget* parent)
    : QWidget(parent, Qt::Tool),
      target_(target),
      current_(colour),
      opened_colour_(colour),
      own_face_(colour) {
    setObjectName("skinned");
    setWindowTitle("软件界面颜色设置");
    auto* layout = new QVBoxLayout(this);
    auto* group = new QGroupBox("选择颜色效果", this);
    auto* row = new QHBoxLayout(group);
    for (int i = 0; i < kPresetCount; ++i) {
        auto* b = new QPushButton(group);
        b->setCheckable(true);
        b->setFixedSize(44, 32);
        // Indices 0 to 3 are the presets; index 4 is the own-colour button.
        b->setToolTip(i < 4 ? QString("预设颜色 %1").arg(i + 1) : QString("自定义颜色"));
        connect(b, &QPushButton::clicked, this, [this, i] { press_preset(i); });
        buttons_[i] = b;
        row->addWidget(b);
    }
    layout->addWidget(group);
    auto* grid = new QGridLayout;
    const char* const names[3] = {"R颜色值", "G颜色值", "B颜色值"};
    for (int c = 0; c < 3; ++c) {
        auto* s = new QSlider(Qt::Horizontal, this);
        s->setRange(0, 255);
        s->setMinimumWidth(200);
        auto* n = new QLabel("0", this);
        n->setMinimumWidth(28);
        n->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        grid->addWidget(new QLabel(names[c], this), c, 0);
        grid->addWidget(s, c, 1);
        grid->addWidget(n, c, 2);
        connect(s, &QSlider::valueChanged, this, [this] { slider_moved(); });
        connect(s, &QSlider::sliderReleased, this, [this] { slider_released(); });
        sliders_[c] = s;
        numbers_[c] = n;
    }
    layout->addLayout(grid);
    // Fixed at the laid-out size, so the window cannot be resized.
    setFixedSize(sizeHint());
    show_colour_in_sliders(current_);
    paint_faces();
}

void ColourWindow::toggle() { setVisible(!isVisible()); }

void ColourWindow::restyle(const QString& style_sheet) {
    setStyleSheet(style_sheet);
    paint_faces();
}

void ColourWindow::showEvent(QShowEvent* event) {
    opened_colour_ = current_;
    // Starts on the own-colour button and moves to a preset only on an exact match, e.g. a current
    // colour equal to kPresets[2] highlights button 2.
    highlighted_ = 4;
    for (int i = 0; i < 4; ++i)
        if (kPresets[i] == current_) highlighted_ = i;
    // Only a non-preset colour replaces the fifth face, so a preset colour leaves the last own
    // colour visible on that button.
    if (highlighted_ == 4) own_face_ = current_;
    show_colour_in_sliders(current_);
    paint_faces();
    QWidget::showEvent(event);
}

void ColourWindow::closeEvent(QCloseEvent* event) {
    // The caption's close button only hides; the main window destroys it at exit.
    event->ignore();
    hide();
}

void ColourWindow::press_preset(int index) {
    // The fifth button restores the colour current at the last opening, not the face it shows.
    make_current(index < 4 ? kPresets[index] : opened_colour_, index);
}

void ColourWindow::make_current(std::uint32_t colour, int button) {
    current_ = colour;
    highlighted_ = button;
    show_colour_in_sliders(colour);
    paint_faces();
    // The message carries no colour, so the receiver has to read current_colour() after it
    // arrives.
    send_message(target_, kMsgEngine, kRequestApplyColour, 0);
}

void ColourWindow::slider_moved() {
    for (int c = 0; c < 3; ++c) numbers_[c]->setText(QString::number(sliders_[c]->value()));
    // The labels always follow the sliders, but while show_colour_in_sliders writes them nothing
    // else reacts, so setting three sliders does not send three apply messages.
    if (syncing_) return;
    own_face_ = slider_colour();
    paint_faces();
    // Keyboard and wheel changes have no release: they apply at once.
    bool dragging = false;
    // While any slider is being dragged, applying waits for sliderReleased.
    for (QSlider* s : sliders_) dragging = dragging || s->isSliderDown();
    if (!dragging) slider_released();
}

void ColourWindow::slider_released() {
    own_face_ = slider_colour();
    make_current(own_face_, 4);
}

std::uint32_t ColourWindow::slider_colour() const {
    return colour_rgb(sliders_[0]->value(), sliders_[1]->value(), sliders_[2]->value());
}

void ColourWindow::show_colour_in_sliders(std::uint32_t colour) {
    // Set before setValue because each setValue emits valueChanged synchronously into
    // slider_moved.
    syncing_ = true;
    sliders_[0]->setValue(colour_red(colour));
    sliders_[1]->setValue(colour_green(colour));
    sliders_[2]->setValue(colour_blue(colour));
    syncing_ = false;
    // setValue emits nothing when a value does not change, so the labels are written here
    // directly.
    for (int c = 0; c < 3; ++c) numbers_[c]->setText(QString::number(sliders_[c]->value()));
}

void ColourWindow::paint_faces() {
    // The selected button gets a 3-pixel ring in the scheme's contrast colour. The others get a
    // 1-pixel border in their own face darkened by factor 150.
    const QColor ring = to_qcolor(colour_scheme_from(current_).ui_contrast);
    for (int i = 0; i < kPresetCount; ++i) {
        const QColor face = to_qcolor(i < 4 ? kPresets[i] : own_face_);
        const bool on = i == highlighted_;
        buttons_[i]->setChecked(on);
        buttons_[i]->setStyleSheet(QString("QPushButton { background: %1; border: %2px solid %3; "
                                           "border-radius: 4px; }")
                                       .arg(face.name())
                                       .arg(on ? 3 : 1)
                                       .arg(on ? ring.name() : face.darker(150).name()));
    }
}

}  // namespace karivo
