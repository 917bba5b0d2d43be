#include "ui/operation_page.h"

#include <QLabel>
#include <QVBoxLayout>

namespace karivo {

OperationPage::OperationPage(const QString& title, const QString& hint, QWidget* parent)
    : QWidget(parent), title_(title) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(18, 16, 18, 16);
    auto* heading = new QLabel(title.trimmed(), this);
    heading->setObjectName("page_title");
    auto* line = new QLabel(hint, this);
    line->setObjectName("page_hint");
    line->setWordWrap(true);
    layout->addWidget(heading);
    layout->addWidget(line);
    layout->addStretch(1);
}

}  // namespace karivo
