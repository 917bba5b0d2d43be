/*
 * Builds the settings page's controls and keeps them in step with each other and with page_, the
 * page's copy of the settings block. The constructor lays out three groups and loads every control
 * from page_. Only after that does it connect the signals, so the loading triggers no handler.
 * Changing the MPEG version refills the bitrate and sample-rate lists through version_changed and
 * fill_rate_lists. The coding mode enables only the controls that mode uses. save hands choice()
 * to save_settings and, on success, refreshes page_ and the two edits from the block.
 */
#include "app/settings_page.h"

#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QVBoxLayout>

#include "platform/prompt.h"

namespace karivo {

namespace {

// The page is given as parent and owns each list; the lists created empty here are filled later by
// fill_rate_lists.
QComboBox* make_list(QWidget* parent, const QStringList& items = {}) {
    auto* list = new QComboBox(parent);
    list->addItems(items);
    list->setMinimumWidth(150);
    return list;
}

// Selects the entry whose data equals value; no selection when none does.
void select_value(QComboBox* list, int value) { list->setCurrentIndex(list->findData(value)); }

}  // namespace

SettingsPage::SettingsPage(Settings* block, QWidget* parent)
    : QWidget(parent), block_(block), page_(*block) {
    version_ = make_list(this, {"MPEG1 MP3", "MPEG2 MP3", "MPEG2.5 MP3"});
    mode_ = make_list(
        this, {"MP3恒定编码速率(CBR)方式", "MP3可变编码速率(VBR)方式", "MP3平均编码速率(ABR)方式"});
    cbr_ = make_list(this);
    vbr_min_ = make_list(this);
    vbr_max_ = make_list(this);
    rate_ = make_list(this);
    quality_ = make_list(this, {"0级[最好级别]", "1级", "2级", "3级", "4级[一般级别]", "5级", "6级",
                                "7级", "8级", "9级[最差级别]"});
    channels_ = make_list(this, {"双通道立体声", "单通道"});
    mono_ = make_list(this, {"双通道合成单通道", "双通道取左通道", "双通道取右通道"});
    abr_ = new QLineEdit(this);
    // Accepts digits only, at most nine, so the toInt in choice() always fits an int (999999999 is
    // below 2^31); an empty edit is also accepted and handled in choice().
    abr_->setValidator(new QRegularExpressionValidator(QRegularExpression("[0-9]{0,9}"), abr_));
    abr_->setMaximumWidth(70);
    path_ = new QLineEdit(this);
    choose_ = new QPushButton("选择", this);
    choose_->setToolTip("选择录音混音后输出的文件路径");
    save_ = new QPushButton("有效保存", this);
    save_->setToolTip("设置参数保持并有效");

    auto* encoder = new QGroupBox("MP3编码设置", this);
    auto* eg = new QGridLayout(encoder);
    eg->setHorizontalSpacing(10);
    eg->addWidget(new QLabel("MP3编码模式", encoder), 0, 0);
    eg->addWidget(version_, 0, 1);
    eg->addWidget(new QLabel("编码类型", encoder), 0, 2);
    eg->addWidget(mode_, 0, 3);
    eg->addWidget(new QLabel("CBR编码质量", encoder), 1, 0);
    eg->addWidget(cbr_, 1, 1);
    eg->addWidget(new QLabel("VBR编码质量", encoder), 1, 2);
    eg->addWidget(quality_, 1, 3);
    eg->addWidget(new QLabel("最小速率", encoder), 2, 0);
    eg->addWidget(vbr_min_, 2, 1);
    eg->addWidget(new QLabel("最小速率", encoder), 2, 2);
    eg->addWidget(vbr_max_, 2, 3);
    eg->addWidget(new QLabel("ABR编码速率", encoder), 3, 0);
    auto* abr_row = new QHBoxLayout;
    abr_row->addWidget(abr_);
    abr_row->addWidget(new QLabel("大小80到320 Kbps", encoder));
    abr_row->addStretch(1);
    eg->addLayout(abr_row, 3, 1, 1, 3);

    auto* audio = new QGroupBox("音频格式", this);
    auto* ag = new QGridLayout(audio);
    ag->addWidget(new QLabel("音频采样率", audio), 0, 0);
    ag->addWidget(rate_, 0, 1);
    ag->addWidget(new QLabel("音频编码通道", audio), 0, 2);
    ag->addWidget(channels_, 0, 3);
    ag->addWidget(new QLabel("单通道编码方式", audio), 1, 2);
    ag->addWidget(mono_, 1, 3);

    auto* output = new QGroupBox("输出文件", this);
    auto* og = new QHBoxLayout(output);
    og->addWidget(new QLabel("文件保存路径", output));
    og->addWidget(path_, 1);
    og->addWidget(choose_);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(10, 8, 10, 8);
    layout->addWidget(encoder);
    layout->addWidget(audio);
    layout->addWidget(output);
    auto* bottom = new QHBoxLayout;
    bottom->addStretch(1);
    bottom->addWidget(save_);
    layout->addLayout(bottom);
    layout->addStretch(1);

    // The version list's index is the version number used by the rate tables. shown_version_
    // records it so that version_changed ignores a repeat of the same index.
    version_->setCurrentIndex(page_.mpeg_version);
    shown_version_ = page_.mpeg_version;
    fill_rate_lists(page_.mpeg_version, page_.mp3_cbr_kbps, page_.mp3_vbr_min_kbps,
                    page_.mp3_vbr_max_kbps, page_.sample_rate);
    // Index 0 of the channel list is stereo, so any channel count other than 2 shows as mono, and
    // the mono-source list is enabled only in that case.
    channels_->setCurrentIndex(page_.channels == 2 ? 0 : 1);
    mono_->setCurrentIndex(page_.mono_source);
    mono_->setEnabled(page_.channels != 2);
    mode_->setCurrentIndex(page_.mp3_mode);
    quality_->setCurrentIndex(page_.mp3_vbr_quality);
    abr_->setText(QString::number(page_.mp3_abr_kbps));
    path_->setText(QString::fromStdString(page_.output_dir));
    enable_by_mode(page_.mp3_mode);

    connect(version_, &QComboBox::currentIndexChanged, this, [this](int v) { version_changed(v); });
    connect(mode_, &QComboBox::currentIndexChanged, this, [this](int m) { enable_by_mode(m); });
    connect(channels_, &QComboBox::currentIndexChanged, this,
            [this](int c) { mono_->setEnabled(c == 1); });
    connect(choose_, &QPushButton::clicked, this, [this] { choose_folder(); });
    connect(save_, &QPushButton::clicked, this, [this] { save(); });
}

// Rebuilds the three bitrate lists from the version's table and stores each rate as its entry's
// data, so select_value can find an entry by value. A value the table lacks leaves that list with
// no selection (index -1). The sample-rate list is rebuilt the same way from its own table.
void SettingsPage::fill_rate_lists(int version, int cbr_kbps, int vbr_min_kbps, int vbr_max_kbps,
                                   int rate_hz) {
    const int* rates = mpeg_bitrates_kbps(version);
    for (QComboBox* list : {cbr_, vbr_min_, vbr_max_}) {
        list->clear();
        for (int i = 0; i < kRatesPerVersion; ++i)
            list->addItem(QString::asprintf("%dK bps", rates[i]), rates[i]);
    }
    select_value(cbr_, cbr_kbps);
    select_value(vbr_min_, vbr_min_kbps);
    select_value(vbr_max_, vbr_max_kbps);
    rate_->clear();
    const int* hz = mpeg_sample_rates_hz(version);
    for (int i = 0; i < kSampleRatesPerVersion; ++i)
        rate_->addItem(QString::asprintf("%d", hz[i]), hz[i]);
    select_value(rate_, rate_hz);
}

// A list with no selection has no usable current data, so the fallback is returned instead.
int SettingsPage::list_kbps(const QComboBox* list, int fallback) const {
    return list->currentIndex() >= 0 ? list->currentData().toInt() : fallback;
}

void SettingsPage::version_changed(int version) {
    // A negative index means the version list has no selection.
    if (version < 0 || version == shown_version_) return;
    shown_version_ = version;
    // Each list keeps its value when the new version has it; otherwise the rates
    // every version offers.
    auto keep = [version](int kbps, int fallback) {
        return bitrate_index(version, kbps) >= 0 ? kbps : fallback;
    };
    // The -1 for an empty selection goes to keep like any other value. For example, a 160 kbps CBR
    // choice stays 160 when the new version lists 160 and becomes 128 when it does not.
    const int cbr = keep(list_kbps(cbr_, -1), 128);
    const int vmin = keep(list_kbps(vbr_min_, -1), 32);
    const int vmax = keep(list_kbps(vbr_max_, -1), 128);
    int rate = rate_->currentIndex() >= 0 ? rate_->currentData().toInt() : -1;
    // A sample rate the new version lacks, or no selection (-1), falls back to that version's
    // first listed rate.
    if (sample_rate_index(version, rate) < 0) rate = mpeg_sample_rates_hz(version)[0];
    fill_rate_lists(version, cbr, vmin, vmax, rate);
}

// The mode index follows the mode list's order: 0 (CBR) enables the CBR list, 1 (VBR) enables the
// quality list and both VBR limits, and 2 (ABR) enables the ABR edit. Any other value disables all
// five.
void SettingsPage::enable_by_mode(int mode) {
    cbr_->setEnabled(mode == 0);
    quality_->setEnabled(mode == 1);
    vbr_min_->setEnabled(mode == 1);
    vbr_max_->setEnabled(mode == 1);
    abr_->setEnabled(mode == 2);
}

void SettingsPage::choose_folder() {
    // The dialog starts at the shown folder followed by the pattern *.MP3. Only the folder part of
    // the chosen file is kept, with its trailing slash: /home/u/music/a.MP3 gives /home/u/music/.
    const std::string chosen = save_file_dialog(
        "MP3 文件保存路径选择", {{"MP3 File (*.MP3)", "*.MP3"}, {"All files (*.*)", "*.*"}},
        path_->text().toStdString() + "*.MP3");
    // An empty answer, which is what a cancelled dialog gives, leaves the path unchanged; so does
    // a name without a slash.
    if (chosen.empty()) return;
    const std::size_t slash = chosen.rfind('/');
    if (slash == std::string::npos) return;
    path_->setText(QString::fromStdString(chosen.substr(0, slash + 1)));
}

// The lists contribute indexes rather than their values, and a list with no selection gives -1.
SettingsChoice SettingsPage::choice() const {
    SettingsChoice c;
    c.mpeg_version_index = version_->currentIndex();
    c.cbr_index = cbr_->currentIndex();
    c.vbr_min_index = vbr_min_->currentIndex();
    c.vbr_max_index = vbr_max_->currentIndex();
    c.sample_rate_index = rate_->currentIndex();
    c.channels_index = channels_->currentIndex();
    c.mono_source_index = mono_->currentIndex();
    c.mp3_mode_index = mode_->currentIndex();
    c.vbr_quality_index = quality_->currentIndex();
    bool ok = false;
    const int abr = abr_->text().toInt(&ok);
    c.abr_kbps = ok ? abr : page_.mp3_abr_kbps;  // an empty edit keeps the last value
    c.output_dir = path_->text().toStdString();
    return c;
}

SaveResult SettingsPage::save() {
    // page_ and the edits change only on kSaved, so after any other result the page keeps showing
    // the unsaved choice. On success the edits show the values as the block now holds them.
    const SaveResult r = save_settings(choice(), block_);
    if (r == SaveResult::kSaved) {
        page_ = *block_;
        path_->setText(QString::fromStdString(block_->output_dir));
        abr_->setText(QString::number(block_->mp3_abr_kbps));
    }
    return r;
}

}  // namespace karivo
