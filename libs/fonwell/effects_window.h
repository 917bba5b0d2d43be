// The effects tool window: one slider per effect setting. Moving a slider stores
// the value in the shared atomics, which the processing reads at its next block.
// GUI thread only.
#pragma once

#include <QWidget>
#include <functional>

class QGridLayout;
class QLabel;
class QSlider;

namespace karivo::fonwell {

struct EffectSettings;

class EffectsWindow : public QWidget {
public:
    explicit EffectsWindow(EffectSettings& settings);

    // Moves the sliders to the current settings without feeding them back.
    void refresh_from_settings();
    // Called when the user closes the window (it is then hidden, not destroyed).
    std::function<void()> on_user_close;

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    struct Row {
        QSlider* slider = nullptr;
        QLabel* value = nullptr;
        const char* unit = "";
    };
    Row add_row(QGridLayout* grid, int row, const char* label, const char* name, int lo, int hi,
                const char* unit);
    void store_from_sliders();
    void show_values();

    EffectSettings& settings_;
    Row echo_delay_, echo_feedback_, echo_wet_, reverb_, eq_low_, eq_mid_, eq_high_, level_;
};

}  // namespace karivo::fonwell
