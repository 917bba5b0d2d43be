// Recording sources and InputLine on the virtual device's mixer.
#include "audio/input_lines.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/audio/audio_backend.h"
#include "platform/audio/virtual/virtual_mixer.h"

namespace karivo {
namespace {

// Entry i is mixer line i: recognised line names get a shown name, any other name keeps its own
// text, as "CD Audio" does.
TEST(InputSources, ShownNamesFollowTheMixerOrder) {
    VirtualMixer mixer(
        {"Microphone", "Line In", "Wave Out Mix", "CD Audio", "Aux", "microphone", "Wavetable"});
    InputSourceTable table;
    ASSERT_TRUE(input_sources_load(mixer, &table));
    const std::vector<std::string> shown = {
        "话筒录音",
        "线路录音",
        "混音录音[播放器播放声音抓起]",
        "CD Audio",
        "辅助设备录音",
        "microphone",  // prefixes are case-sensitive
        "混音录音[播放器播放声音抓起]",
    };
    ASSERT_EQ(table.entries.size(), shown.size());
    for (std::size_t i = 0; i < shown.size(); ++i) {
        EXPECT_EQ(table.entries[i].name, shown[i]) << i;
        EXPECT_EQ(table.entries[i].source, static_cast<int>(i));
        EXPECT_EQ(table.entries[i].line_channels, VirtualMixer::kLineChannels);
    }
}

// Zero lines is a successful load with an empty table; 300 lines are cut to the first 255, so the
// last entry kept is "In 254" (indices 0 to 254).
TEST(InputSources, ZeroLinesLoadAndMoreThanTheTableAreCut) {
    VirtualMixer empty({});
    InputSourceTable table;
    EXPECT_TRUE(input_sources_load(empty, &table));
    EXPECT_TRUE(table.entries.empty());

    std::vector<std::string> many;
    for (int i = 0; i < 300; ++i) many.push_back("In " + std::to_string(i));
    VirtualMixer big(many);
    ASSERT_TRUE(input_sources_load(big, &table));
    ASSERT_EQ(table.entries.size(), 255u);
    EXPECT_EQ(table.entries.back().name, "In 254");
}

TEST(InputSources, LoadsFromTheSelectedBackend) {
    // The comma list sets the virtual backend's lines and is set before the backend is selected;
    // it is unset at the end.
    setenv("KARIVO_VIRTUAL_LINES", "Microphone,Line In,Wave Out Mix", 1);
    ASSERT_TRUE(audio_backend_select("virtual"));
    ASSERT_NE(audio_backend(), nullptr);
    InputSourceTable table;
    ASSERT_TRUE(input_sources_load(&table));
    ASSERT_EQ(table.entries.size(), 3u);
    EXPECT_EQ(table.entries[2].name, "混音录音[播放器播放声音抓起]");

    InputLine line(1);  // the backend's mixer
    ASSERT_TRUE(line.usable());
    // The selection goes through the backend's mixer, which the following check reads back.
    EXPECT_TRUE(line.make_recording_source());
    EXPECT_EQ(audio_backend()->mixer().selected_line(), 1);
    unsetenv("KARIVO_VIRTUAL_LINES");
}

TEST(InputLine, VolumeWithinTheRangeOnly) {
    VirtualMixer mixer({"Microphone", "Line In"});
    InputLine line(mixer, 1);
    ASSERT_TRUE(line.usable());
    EXPECT_EQ(line.volume_min(), VirtualMixer::kVolumeMin);
    EXPECT_EQ(line.volume_max(), VirtualMixer::kVolumeMax);
    EXPECT_EQ(line.line_channels(), VirtualMixer::kLineChannels);
    // The microphone source is 0, the index of the "Microphone" line in this mixer.
    EXPECT_EQ(line.microphone_source(), 0);

    line.volume_set(1234);
    EXPECT_EQ(line.volume_get(), 1234);
    EXPECT_EQ(mixer.volume_get(1), 1234);
    EXPECT_EQ(mixer.volume_get(0), VirtualMixer::kVolumeInitial);  // other lines untouched
    // Values above the maximum, below the minimum, or far out of range are all ignored rather than
    // clamped, so the earlier 1234 survives each one.
    for (int outside : {line.volume_max() + 1, line.volume_min() - 1, 1 << 30}) {
        line.volume_set(outside);
        EXPECT_EQ(line.volume_get(), 1234) << outside;
    }
    // The maximum itself is inside the range and is accepted.
    line.volume_set(line.volume_max());
    EXPECT_EQ(line.volume_get(), VirtualMixer::kVolumeMax);
}

TEST(InputLine, SelectedLineIsTheOneRecorded) {
    VirtualMixer mixer({"Microphone", "Line In", "CD Audio", "Wave Out Mix"});
    // Sources are chosen out of order so each call is seen to replace the previous selection.
    for (int source : {2, 0, 3}) {
        InputLine line(mixer, source);
        EXPECT_TRUE(line.make_recording_source());
        EXPECT_EQ(mixer.selected_line(), source);
    }
}

TEST(InputLine, SourceOutsideTheMixerIsInert) {
    VirtualMixer mixer({"Microphone", "Line In"});
    mixer.select_recording_line(1);
    // A source past the last line, a negative one and 255 all give -1 from every query, false from
    // selection, and leave the mixer's selection and volumes untouched.
    for (int source : {2, -1, 255}) {
        InputLine line(mixer, source);
        EXPECT_FALSE(line.usable());
        EXPECT_EQ(line.volume_min(), -1);
        EXPECT_EQ(line.volume_max(), -1);
        EXPECT_EQ(line.volume_get(), -1);
        line.volume_set(10);
        EXPECT_FALSE(line.make_recording_source());
        EXPECT_EQ(mixer.selected_line(), 1);
        EXPECT_EQ(mixer.volume_get(0), VirtualMixer::kVolumeInitial);
    }
}

}  // namespace
}  // namespace karivo
