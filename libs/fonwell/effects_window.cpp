/*
 * Builds the effects tool window and keeps its sliders and the shared EffectSettings in step in
 * both directions. Moving any slider writes all eight slider values through the clamping setters
 * and updates the value labels. refresh_from_settings copies the settings back into the sliders
 * with their signals blocked, so that copy never writes back. Closing only hides the window and
 * reports it through on_user_close.
 */
#include "libs/fonwell/effects_window.h"

#include <QCloseEvent>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QSignalBlocker>
#include <QSlider>
#include <QVBoxLayout>

#include "libs/fonwell/effect_settings.h"

namespace karivo::fonwell {

EffectsWindow::EffectsWindow(EffectSettings& settings)
    : QWidget(nullptr, Qt::Tool), settings_(settings) {
    setObjectName("fonwell_effects_window");
    setWindowTitle(QString::fromUtf8("音效设置"));
    auto* layout = new QVBoxLayout(this);

    auto* echo_box = new QGroupBox(QString::fromUtf8("回声"), this);
    auto* echo_grid = new QGridLayout(echo_box);
    echo_delay_ = add_row(echo_grid, 0, "延时", "echo_delay", EffectSettings::kEchoDelayMinMs,
                          EffectSettings::kEchoDelayMaxMs, " ms");
    echo_feedback_ =
        add_row(echo_grid, 1, "反馈", "echo_feedback", 0, EffectSettings::kEchoFeedbackMax, "%");
    echo_wet_ = add_row(echo_grid, 2, "强度", "echo_wet", 0, EffectSettings::kEchoWetMax, "%");
    layout->addWidget(echo_box);

    auto* reverb_box = new QGroupBox(QString::fromUtf8("混响"), this);
    auto* reverb_grid = new QGridLayout(reverb_box);
    reverb_ = add_row(reverb_grid, 0, "强度", "reverb", 0, EffectSettings::kReverbMax, "%");
    layout->addWidget(reverb_box);

    auto* eq_box = new QGroupBox(QString::fromUtf8("均衡器"), this);
    auto* eq_grid = new QGridLayout(eq_box);
    eq_low_ = add_row(eq_grid, 0, "低音", "eq_low", EffectSettings::kEqMinDb,
                      EffectSettings::kEqMaxDb, " dB");
    eq_mid_ = add_row(eq_grid, 1, "中音", "eq_mid", EffectSettings::kEqMinDb,
                      EffectSettings::kEqMaxDb, " dB");
    eq_high_ = add_row(eq_grid, 2, "高音", "eq_high", EffectSettings::kEqMinDb,
                       EffectSettings::kEqMaxDb, " dB");
    layout->addWidget(eq_box);

    auto* level_box = new QGroupBox(QString::fromUtf8("输出"), this);
    auto* level_grid = new QGridLayout(level_box);
    level_ = add_row(level_grid, 0, "音量", "level", 0, EffectSettings::kLevelMax, "%");
    layout->addWidget(level_box);

    auto* reset = new QPushButton(QString::fromUtf8("恢复默认"), this);
    reset->setObjectName("reset");
    // reset goes through the setters, then the sliders are moved to match with their signals
    // blocked.
    connect(reset, &QPushButton::clicked, this, [this] {
        settings_.reset();
        refresh_from_settings();
    });
    layout->addWidget(reset);
    // Runs after every row exists, since show_values reads all eight rows.
    refresh_from_settings();
}

EffectsWindow::Row EffectsWindow::add_row(QGridLayout* grid, int row, const char* label,
                                          const char* name, int lo, int hi, const char* unit) {
    Row r;
    r.unit = unit;
    r.slider = new QSlider(Qt::Horizontal, this);
    r.slider->setObjectName(name);
    // The range equals the setter's clamp range, so slider values are stored without being
    // altered.
    r.slider->setRange(lo, hi);
    r.slider->setMinimumWidth(180);
    r.value = new QLabel(this);
    r.value->setMinimumWidth(60);
    grid->addWidget(new QLabel(QString::fromUtf8(label), this), row, 0);
    grid->addWidget(r.slider, row, 1);
    grid->addWidget(r.value, row, 2);
    // Connected only after setRange, so a value change caused by setting the range cannot reach
    // store_from_sliders while later rows are still empty.
    connect(r.slider, &QSlider::valueChanged, this, [this] {
        store_from_sliders();
        show_values();
    });
    return r;
}

// Writes all eight values, not just the one that moved, so the settings match the whole window
// after any move.
void EffectsWindow::store_from_sliders() {
    settings_.set_echo(echo_delay_.slider->value(), echo_feedback_.slider->value(),
                       echo_wet_.slider->value());
    settings_.set_reverb(reverb_.slider->value());
    settings_.set_eq(eq_low_.slider->value(), eq_mid_.slider->value(), eq_high_.slider->value());
    settings_.set_level(level_.slider->value());
}

// Label text is the slider value followed by its unit, e.g. "300 ms".
void EffectsWindow::show_values() {
    for (const Row* r : {&echo_delay_, &echo_feedback_, &echo_wet_, &reverb_, &eq_low_, &eq_mid_,
                         &eq_high_, &level_})
        r->value->setText(QString::number(r->slider->value()) + QString::fromUtf8(r->unit));
}

void EffectsWindow::refresh_from_settings() {
    const std::pair<Row*, int> values[] = {
        {&echo_delay_, settings_.echo_delay_ms.load()},
        {&echo_feedback_, settings_.echo_feedback_percent.load()},
        {&echo_wet_, settings_.echo_wet_percent.load()},
        {&reverb_, settings_.reverb_percent.load()},
        {&eq_low_, settings_.eq_low_db.load()},
        {&eq_mid_, settings_.eq_mid_db.load()},
        {&eq_high_, settings_.eq_high_db.load()},
        {&level_, settings_.level_percent.load()},
    };
    for (const auto& [row, value] : values) {
        // Without the blocker, setValue on the first slider would run store_from_sliders and write
        // the other sliders' old values over the settings.
        const QSignalBlocker block(row->slider);
        row->slider->setValue(value);
    }
    show_values();
}

// Hides first and ignores the event so the widget stays alive for the next show; on_user_close may
// be empty and is then skipped.
void EffectsWindow::closeEvent(QCloseEvent* event) {
    hide();
    event->ignore();  // kept for the next show
    if (on_user_close) on_user_close();
}

}  // namespace karivo::fonwell
