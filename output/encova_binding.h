// Binding of libencova.so, the MP3 encoder, loaded by file name from the program's
// folder at start-up. The program binds it once; the recording controller and the
// mix engine call the encoder through the pointers of the bound EncovaApi.
//
// The encoder keeps one process-wide encoding state: one operation encodes at a
// time, and every init starts a fresh stream (no closing call is needed between
// operations).
#pragma once

#include "platform/library.h"

namespace karivo {

extern "C" {
// Init functions: fill *frame_samples (16-bit values per encovacode call: 1152 x
// channels, 576 x channels below 32000 Hz) and *out_capacity (bytes the caller
// allocates for encovacode's output: 1.25 x frame_samples + 7200). Both are set to
// usable values even when the init fails. Return 0, or -1 for a rate outside
// 8000..48000 Hz, channels other than 1 or 2, or parameters lame refuses (then
// encovacode yields no output). The MPEG version follows from
// sample_rate (32000 Hz and up MPEG-1, 16000 Hz and up MPEG-2, else MPEG-2.5), so
// mpeg_version is not used. A bit rate the version lacks becomes the nearest one
// it has; rates that are no MP3 rate are resampled to the nearest MP3 rate.
//   CBR (mp3_mode 0): cbr_kbps.
typedef int (*EncovaInitNewFn)(int* frame_samples, int* out_capacity, int sample_rate, int cbr_kbps,
                               int channels, int mpeg_version);
//   VBR (mp3_mode 1): quality 0 best .. 9 smallest, bit rate bounds in kbit/s
//   (cbr_kbps is not used).
typedef int (*EncovaInitVbrFn)(int* frame_samples, int* out_capacity, int sample_rate, int cbr_kbps,
                               int channels, int mpeg_version, int vbr_quality, int vbr_min_kbps,
                               int vbr_max_kbps);
//   ABR (any other mp3_mode): abr_kbps is the mean bit rate (cbr_kbps is not used).
typedef int (*EncovaInitAbrFn)(int* frame_samples, int* out_capacity, int sample_rate, int cbr_kbps,
                               int channels, int mpeg_version, int abr_kbps);
// Encodes `samples` interleaved 16-bit values (at most frame_samples; fewer and odd
// counts are fine: an unpaired last value waits for the next call). Writes whole
// MP3 frames to out and returns their byte count: 0 when no frame is ready, at most
// 4096 per call (what does not fit stays queued for the next calls), so a 4096-byte
// out buffer is always enough. Output always starts with the sync byte 0xFF.
// Never allocates, locks or blocks; safe on the capture and engine threads.
typedef int (*EncovaCodeFn)(const short* pcm, int samples, unsigned char* out);
// Flushes the end of the stream: call repeatedly after the last encovacode until it
// returns 0; each call writes at most 4096 bytes of whole frames to out. After it,
// encovacode encodes nothing more until the next init.
typedef int (*EncovaEndFn)(unsigned char* out);
// Finishes an MP3 file written from this stream: appends any frames not yet handed
// out (flushing the encoder when encovaend was not called), then writes the LAME
// tag frame over the file's first frame ("Xing" for VBR/ABR, "Info" for CBR) so
// players know the length and the encoder delay. Returns 0, -1 when the file
// cannot be opened, -2 when no stream with a tag frame was encoded, -3 when the
// file does not start with that frame.
typedef int (*EncovaVbrHeaderFn)(const char* path);
// Chooses whether the next init reserves the LAME tag frame at the start of the
// output: 1 (default) for MP3 files, 0 for AVI, FLV and EXE outputs, whose frames
// are wrapped. Sticky: call it before every init.
typedef void (*EncovaSetTagFn)(int on);
}

struct EncovaApi {
    EncovaInitNewFn encovainit_new = nullptr;
    EncovaInitAbrFn encovainit_abr = nullptr;
    EncovaInitVbrFn encovainit_vbr = nullptr;
    EncovaCodeFn encovacode = nullptr;
    EncovaEndFn encovaend = nullptr;
    EncovaVbrHeaderFn encova_vbrheader = nullptr;
    EncovaSetTagFn encova_set_tag = nullptr;
    Library library;  // keeps libencova.so loaded while the api lives

    bool bound() const { return encovacode != nullptr; }
};

// Loads libencova.so and looks up encovainit_new, encovainit_abr, encovainit_vbr,
// encovacode, encovaend, encova_vbrheader and encova_set_tag in that order. On the
// first failure shows its message box titled "VarnoMP3录音混音器" through
// platform/prompt.h and returns the code; `api` is then left unbound:
//   -1 "装载动态库libencova.so错误"                  (library not loaded)
//   -2 "取函数1错误，请检查是否该版本动态库"         (an init function missing)
//   -2 "取函数2错误，请检查是否该版本动态库"         (encovacode missing)
//   -2 "取函数4错误，请检查是否该版本动态库"         (encovaend, encova_vbrheader or
//                                                     encova_set_tag missing)
// Returns 0 when every function is bound. UI thread, at start-up.
int encova_bind(EncovaApi& api);

}  // namespace karivo
