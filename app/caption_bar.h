// The skinned caption of the main window: icon, title, and the colour, minimise
// and close buttons. Dragging it moves the window; a right click opens the window
// menu with the About entry.
#pragma once

#include <QPoint>
#include <QWidget>

class QPushButton;

namespace karivo {

class CaptionBar : public QWidget {
    Q_OBJECT
public:
    CaptionBar(const QString& title, const QIcon& icon, QWidget* parent);
    QPushButton* colour_button() const { return colour_; }
    QPushButton* minimise_button() const { return minimise_; }
    QPushButton* close_button() const { return close_; }

signals:
    void about_requested();

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    QPushButton *colour_, *minimise_, *close_;
    QPoint drag_offset_;
    bool dragging_ = false;
};

}  // namespace karivo
