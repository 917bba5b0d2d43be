// A page of the main window's tab control that shows its title; the recording,
// multi-mix and record-mix pages grow from here.
#pragma once

#include <QString>
#include <QWidget>

namespace karivo {

class OperationPage : public QWidget {
    Q_OBJECT
public:
    // title: the page's heading; hint: one line under it. parent owns the page.
    OperationPage(const QString& title, const QString& hint, QWidget* parent = nullptr);
    QString title() const { return title_; }

private:
    QString title_;
};

}  // namespace karivo
