// The C exports of libencova.so (contracts in output/encova_binding.h, which the
// program binds by name).
#pragma once

// extern "C" keeps the names unmangled for binding by name, and default visibility exports them
// even when other symbols are hidden.
#define ENCOVA_EXPORT extern "C" __attribute__((visibility("default")))

// Each init returns 0 or -1; frame_samples and out_capacity are filled either way.
ENCOVA_EXPORT int encovainit_new(int* frame_samples, int* out_capacity, int sample_rate,
                                 int cbr_kbps, int channels, int mpeg_version);
ENCOVA_EXPORT int encovainit_vbr(int* frame_samples, int* out_capacity, int sample_rate,
                                 int cbr_kbps, int channels, int mpeg_version, int vbr_quality,
                                 int vbr_min_kbps, int vbr_max_kbps);
ENCOVA_EXPORT int encovainit_abr(int* frame_samples, int* out_capacity, int sample_rate,
                                 int cbr_kbps, int channels, int mpeg_version, int abr_kbps);
// code, end and vbrheader act on the stream the last init set up.
ENCOVA_EXPORT int encovacode(const short* pcm, int samples, unsigned char* out);
ENCOVA_EXPORT int encovaend(unsigned char* out);
ENCOVA_EXPORT int encova_vbrheader(const char* path);
ENCOVA_EXPORT void encova_set_tag(int on);
