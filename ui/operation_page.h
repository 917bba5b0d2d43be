// A page of the main window's tab control that shows its title; the recording,
// multi-mix and record-mix pages grow from here.
#pragma once

#include <QString>
#include <QWidget>

namespace karivo {

class OperationPage : public QWidget {
    Q_OBJECT
public:
    // title: the page's heading. parent owns the page.
    OperationPage(const QString& title, QWidget* parent = nullptr);
    QString title() const { return title_; }

private:
    QString title_;
};

}  // namespace karivo
