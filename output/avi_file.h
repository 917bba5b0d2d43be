// AVI files with one empty video stream and one MP3 audio stream: the writer used for
// AVI outputs and the reader that lists the audio chunks for playing them back.
// Results: 0 success, -1 failure with the reason in avi_last_error().
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace karivo {

constexpr int kAviHeaderBytes = 2048;
constexpr std::int64_t kAviMaxFileBytes = 2000000000;
constexpr int kAviIndexGrowEntries = 4096;
constexpr int kAviFormatMp3 = 85;

enum AviError : int {
    kAviNoError = 0,
    kAviSizeLimit = 1,
    kAviOpenError = 2,
    kAviReadError = 3,
    kAviWriteError = 4,
    kAviIndexWriteError = 5,
    kAviCloseError = 6,
    kAviNotPermitted = 7,
    kAviNoMemory = 8,
    kAviNotAvi = 9,
    kAviNoHeaderList = 10,
    kAviNoMoviList = 11,
    kAviNoVideo = 12,
    kAviNeedsIndex = 13,
};

struct AviIndexEntry {
    std::uint8_t code[4];
    std::uint32_t flags;
    std::uint32_t offset;  // of the chunk header
    std::uint32_t length;  // unpadded data length
};

struct AviVideoRef {
    std::int64_t offset;  // of the data
    std::uint32_t length;
};

struct AviAudioRef {
    std::int64_t offset;  // of the data
    std::uint32_t length;
    std::uint64_t bytes_before;  // total length of the earlier audio chunks
};

// One open AVI file. Owned by the caller between avi_create/avi_open and avi_close.
struct AviFile {
    int fd = -1;
    int mode = 0;  // 0 writing, 1 reading
    int width = 0;
    int height = 0;
    double fps = 0.0;
    std::uint32_t compressor = 0;
    long video_frames = 0;
    char video_tag[5] = {};
    long video_pos = 0;
    int audio_format = 0;
    int audio_channels = 0;
    long audio_rate = 0;
    int audio_bits = 0;
    long audio_bytes_per_sec = 0;
    int audio_stream = 99;
    std::uint64_t audio_bytes = 0;
    std::uint64_t audio_data_bytes = 0;  // writing: MP3 bytes in the audio chunks
    long audio_chunks = 0;
    char audio_tag[5] = {};
    std::int64_t pos = 0;                            // writing: where the next chunk goes
    std::int64_t max_file_bytes = kAviMaxFileBytes;  // writing: the size limit
    long n_idx = 0;
    long max_idx = 0;
    AviIndexEntry* idx = nullptr;  // malloc'd, grows by kAviIndexGrowEntries
    std::vector<AviVideoRef> video_index;
    std::vector<AviAudioRef> audio_index;
    std::int64_t movi_start = 0;
    bool must_use_index = false;
    bool finished = false;  // writing: avi_finish has run; avi_close does not repeat it
};

// The last error of any AVI call in this process (0 when none).
int avi_last_error();
// The diagnostic text of an error code ("aviout - ..."); unknown codes get
// "aviout - Unknown Error".
const char* avi_error_text(int code);

// Creates (or reuses, truncating at close) `path` with owner read/write permission and
// reserves the 2048-byte header area. Returns nullptr on failure (errors 8, 2, 4).
AviFile* avi_create(const char* path);
// Stores the audio stream's set-up; kbps gives the byte rate. No effect when reading.
void avi_set_audio(AviFile* avi, int channels, long rate, int bits, int format, long kbps);
// Appends one "01wb" chunk of `length` bytes and adds `count` (the PCM bytes behind it)
// to audio_bytes. Returns 0, or -1 (error 7 on a reading handle, else as avi_write_chunk).
int avi_write_audio(AviFile* avi, const std::uint8_t* data, long length, long count);
// Appends one chunk ("01wb" when `audio`, else "00db") and its index entry. Refuses with
// error 1 past the size limit; a failed write leaves the file as before the chunk (error 4;
// error 8 when the index cannot grow). Returns 0 or -1. Writer thread.
int avi_write_chunk(AviFile* avi, const std::uint8_t* data, long length, bool audio);
// Appends the index and writes the header; truncates the file at its end. Returns 0, or -1
// with error 5 (index) or 6 (header, truncation).
int avi_finish(AviFile* avi);
// Finishes a writing handle, closes the file and frees the handle. Returns 0 or -1.
int avi_close(AviFile* avi);
// Opens an AVI file for reading. With `get_index` the chunk lists are rebuilt from the movi
// list (audio_index, video_index). Returns nullptr on failure (errors 2, 3, 8-12).
AviFile* avi_open(const char* path, bool get_index);
// Reads the data of audio chunk `n` of a handle opened with its index into `out`.
// Returns the bytes read, or -1 (error 13 without an index, 3 on a short read).
long avi_read_audio_chunk(AviFile* avi, long n, std::vector<std::uint8_t>* out);

}  // namespace karivo
