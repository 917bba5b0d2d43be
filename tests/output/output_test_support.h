// Shared pieces of the output writer tests: MP3 frames made by lame, frame splitting,
// feeding frames through an OutputWriter, and reading files back with outside tools.
#pragma once

#include <cstdint>
#include <ctime>
#include <map>
#include <string>
#include <vector>

#include "output/output_writer.h"

namespace karivo::test {

// One MP3 stream made by lame from a tone: the bytes and their frames.
struct Mp3Fixture {
    std::string mp3_path;  // the stream as a plain MP3 file
    std::vector<std::uint8_t> bytes;
    std::vector<std::pair<std::size_t, std::size_t>> frames;  // offset, length
    int sample_rate = 44100;
    int channels = 2;
    int samples_per_frame = 1152;
};

// Encodes `seconds` of a two-tone signal with lame (CBR kbps, no tag frame) into dir.
// Returns false when lame is missing or fails.
bool make_mp3_fixture(const std::string& dir, double seconds, int rate_hz, int channels, int kbps,
                      Mp3Fixture* out);

// The frames of an MP3 byte stream by their headers: offset and length of each.
std::vector<std::pair<std::size_t, std::size_t>> split_mp3_frames(
    const std::vector<std::uint8_t>& bytes);

// A fixed start time: 24 March 2011, hour:12:36.
std::tm start_time(int hour = 6);

OutputSpec make_spec(OutputType type, const std::string& dir, int rate_hz = 44100,
                     int channels = 2);

// Writes the fixture's frames in groups of `frames_per_call` as encoder outputs and
// finishes the output. Returns the status of finish (or the first failing write).
OutputStatus write_fixture(OutputWriter* w, const Mp3Fixture& fx, int frames_per_call = 2);

// Decodes a media file to 16-bit PCM with ffmpeg (channels as stored) or mpg123.
std::vector<std::int16_t> ffmpeg_pcm(const std::string& path);
std::vector<std::int16_t> mpg123_pcm(const std::string& path);

// Copies `path` into the current folder (the test's log folder) under `label`; for the
// outputs of a comparison that failed.
void keep_for_review(const std::string& path, const std::string& label);

// The largest absolute difference over the common length.
int max_abs_diff(const std::vector<std::int16_t>& a, const std::vector<std::int16_t>& b);

// ffprobe's value of one entry ("format=duration", "stream=codec_name") or "".
std::string ffprobe_value(const std::string& path, const std::string& entry);
// Every field ffprobe shows for the first audio stream, by name, from one run.
std::map<std::string, std::string> ffprobe_audio_stream(const std::string& path);

std::uint32_t le32_at(const std::vector<std::uint8_t>& b, std::size_t at);
std::uint16_t le16_at(const std::vector<std::uint8_t>& b, std::size_t at);
std::uint32_t be32_at(const std::vector<std::uint8_t>& b, std::size_t at);
std::uint32_t be24_at(const std::vector<std::uint8_t>& b, std::size_t at);

}  // namespace karivo::test
