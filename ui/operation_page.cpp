/*
 * Builds a page showing its title, trimmed, as a heading held at the top; title() still returns
 * the untrimmed text.
 */
#include "ui/operation_page.h"

#include <QLabel>
#include <QVBoxLayout>

namespace karivo {

OperationPage::OperationPage(const QString& title, QWidget* parent)
    : QWidget(parent), title_(title) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(18, 16, 18, 16);
    auto* heading = new QLabel(title.trimmed(), this);
    heading->setObjectName("page_title");
    layout->addWidget(heading);
    layout->addStretch(1);
}

}  // namespace karivo
