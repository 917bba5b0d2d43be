// The settings page ("设置  " tab): encoder and output settings. The page works on
// its own copy of the settings block; "有效保存" validates, applies the choice to
// the program's block and writes it (save_settings).
#pragma once

#include <QWidget>

#include "engine/settings.h"

class QComboBox;
class QLineEdit;
class QPushButton;

namespace karivo {

class SettingsPage : public QWidget {
    Q_OBJECT
public:
    // block: the program's settings block, which must outlive the page. UI thread.
    SettingsPage(Settings* block, QWidget* parent = nullptr);

    // The page's current choice, as save_settings takes it.
    SettingsChoice choice() const;
    // "有效保存". Returns what save_settings returned.
    SaveResult save();

    // Controls, for tests and the pages that point at them.
    QComboBox* version_list() const { return version_; }
    QComboBox* cbr_list() const { return cbr_; }
    QComboBox* vbr_min_list() const { return vbr_min_; }
    QComboBox* vbr_max_list() const { return vbr_max_; }
    QComboBox* sample_rate_list() const { return rate_; }
    QComboBox* channels_list() const { return channels_; }
    QComboBox* mono_list() const { return mono_; }
    QComboBox* mode_list() const { return mode_; }
    QComboBox* quality_list() const { return quality_; }
    QLineEdit* abr_edit() const { return abr_; }
    QLineEdit* path_edit() const { return path_; }
    QPushButton* choose_button() const { return choose_; }
    QPushButton* save_button() const { return save_; }

private:
    void fill_rate_lists(int version, int cbr_kbps, int vbr_min_kbps, int vbr_max_kbps,
                         int rate_hz);
    void version_changed(int version);
    void enable_by_mode(int mode);
    void choose_folder();
    int list_kbps(const QComboBox* list, int fallback) const;

    Settings* block_;
    Settings page_;  // the page's own copy, taken when the page is made
    int shown_version_ = 0;
    QComboBox *version_, *cbr_, *vbr_min_, *vbr_max_, *rate_, *channels_, *mono_, *mode_, *quality_;
    QLineEdit *abr_, *path_;
    QPushButton *choose_, *save_;
};

}  // namespace karivo
