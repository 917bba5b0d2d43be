// Ctessup: sample-rate and channel conversion of 16-bit PCM (libsoxr in streaming
// mode) and a second-order low-pass and high-pass filter per channel that keep
// their state between blocks. PCM is interleaved signed 16-bit little-endian,
// passed as a byte pointer and a byte count; the caller owns every buffer.
//
// One instance serves one stream (the capture filter, or one engine track). An
// instance is not shared between threads: set-up calls and data calls of one
// instance come from one thread at a time. The data calls (*_filter_data,
// pcm_change, pcm_getch) never allocate, lock or log.
#pragma once

#define TESSUP_EXPORT __attribute__((visibility("default")))

struct TessupState;

class TESSUP_EXPORT Ctessup {
public:
    Ctessup();
    virtual ~Ctessup();
    Ctessup(const Ctessup&) = delete;
    Ctessup& operator=(const Ctessup&) = delete;

    // Filters. `factor` is the quality factor Q of the second-order section (0.707
    // is Butterworth; 0.5 is gentler, 0.8 a little sharper; clamped to 0.1..10).
    // The cutoff is clamped below the Nyquist frequency. Setting a filter clears
    // its history. Return 0, or -1 for an invalid rate (< 1000 Hz), channel count
    // (not 1..8) or cutoff (< 1 Hz); the filter is then off.
    int set_low_filter(int cutoff_hz, float factor, int sample_rate, int channels);
    int set_high_filter(int cutoff_hz, float factor, int sample_rate, int channels);
    // Filter `bytes` of PCM in place (whole frames of `channels` x 2 bytes; a
    // trailing partial frame is left alone). Splitting a signal into blocks gives
    // the same output as one block. A filter that is not set leaves the data alone.
    // Return the bytes processed, or -1 when bits is not 16 or channels does not
    // match the filter's set-up.
    int low_filter_data(unsigned char* data, int bytes, int channels, int bits);
    int high_filter_data(unsigned char* data, int bytes, int channels, int bits);

    // Converter. ratio = output rate / source rate (1/8..8), quality 0 (best; 1
    // medium, 2 fast), src_channels 1..2, bits 16. The output channels start equal
    // to the source's (pcm_setch changes them). Returns n > 0, the converter's block
    // size: the caller allocates 6 x n bytes of output, which holds the conversion
    // of up to 147456 input bytes (32 MPEG-1 stereo frames) at any ratio. Returns -1
    // for invalid arguments. Allocates and primes the resampler (a few ms); calling
    // again re-creates the converter.
    int pcm_init(double ratio, int quality, int src_channels, int bits);
    // Output channels 1 or 2 (stereo to mono averages, mono to stereo copies).
    // Returns 0, or -1 for other counts. Clears the converter's history.
    int pcm_setch(int out_channels);
    // Output bits: only 16 is supported. Returns 0, or -1 (pcm_change then fails).
    int pcm_setbit(int bits);
    // Converts `in_bytes` of source PCM into `out`, writing at most `out_capacity`
    // bytes, and returns the bytes written (0 while the resampler fills up; -1 when
    // not initialised or on invalid arguments). While streaming, up to about two
    // blocks and the filter delay are held back and come out with later calls.
    // `more` = true keeps the stream open for the next block; false marks the end:
    // the held-back tail is written too and the stream starts afresh (only this
    // end-of-stream call allocates). Input whose output would not fit out_capacity
    // is dropped beyond that point.
    int pcm_change(unsigned char* in, int in_bytes, unsigned char* out, int out_capacity,
                   bool more);
    // Extracts channel `channel` (0-based) of `channels`-channel PCM: writes the
    // `bytes` / channels of that channel to out (out may equal in) and returns that
    // count; -1 for invalid arguments or bits other than 16.
    int pcm_getch(unsigned char* in, unsigned char* out, int bytes, int channels, int channel,
                  int bits);
    // Frees the converter. Returns 0.
    int pcm_close();

private:
    TessupState* state_;
};
