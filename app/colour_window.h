// The colour window "软件界面颜色设置": four preset colours, the user's own colour
// and three R/G/B sliders. Every change of the current colour sends the main
// window code 8886, which applies the scheme.
#pragma once

#include <QWidget>
#include <array>
#include <cstdint>

#include "platform/msg.h"

class QLabel;
class QPushButton;
class QSlider;

namespace karivo {

inline constexpr unsigned kRequestApplyColour = 8886;

class ColourWindow : public QWidget {
    Q_OBJECT
public:
    static constexpr int kPresetCount = 5;
    // The four fixed presets, 0x00BBGGRR.
    static const std::array<std::uint32_t, 4> kPresets;

    // target receives kMsgEngine/8886; colour is the current colour at start.
    // parent owns the window (a tool window, created hidden).
    ColourWindow(MsgTarget* target, std::uint32_t colour, QWidget* parent);

    std::uint32_t current_colour() const { return current_; }
    // The button that shows highlighted, 0..4; -1 before the first opening.
    int highlighted() const { return highlighted_; }
    std::uint32_t own_colour_face() const { return own_face_; }
    QPushButton* preset_button(int index) const { return buttons_[index]; }
    QSlider* slider(int channel) const { return sliders_[channel]; }  // 0 R, 1 G, 2 B
    // Shows when hidden, hides when shown (the caption's colour button).
    void toggle();
    // Re-skins after the scheme changed.
    void restyle(const QString& style_sheet);

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    void press_preset(int index);
    void slider_moved();
    void slider_released();
    void make_current(std::uint32_t colour, int button);
    void show_colour_in_sliders(std::uint32_t colour);
    void paint_faces();
    std::uint32_t slider_colour() const;

    MsgTarget* target_;
    std::uint32_t current_;
    std::uint32_t opened_colour_;  // current when the window was last opened
    std::uint32_t own_face_;       // the fifth button's face
    int highlighted_ = -1;
    std::array<QPushButton*, kPresetCount> buttons_{};
    std::array<QSlider*, 3> sliders_{};
    std::array<QLabel*, 3> numbers_{};
    bool syncing_ = false;
};

}  // namespace karivo
