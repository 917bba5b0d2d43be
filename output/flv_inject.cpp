/*
 * Rewrites an FLV file with a fresh onMetaData script tag: the input is mapped, scanned once for
 * stream facts, and its audio and video tags are copied behind a new 13-byte header and the
 * metadata. The key-frame file positions inside the metadata depend on the metadata's own size, so
 * the script tags are first built and written to /dev/null to measure them, then a second pass
 * over the tags computes the positions. An onLastSecond tag follows the first video tag within the
 * last second when the video runs past 2 s; the input's other tag types are dropped.
 */
#include "output/flv_inject.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "output/amf0_writer.h"
#include "output/byte_order.h"

namespace karivo {

namespace {

constexpr const char* kMetadataCreator = "karivo - FLV metadata injector 2.4";

// What the scan of the input learns (cleared for every injection).
struct InjectState {
    bool has_keyframes = false, has_video = false, has_audio = false;
    bool can_seek_to_end = false;
    int audio_codec_id = 0, audio_sample_rate = 0, audio_sample_size = 0;
    bool stereo = false;
    int video_codec_id = 0, width = 0, height = 0;
    double data_size = 0, audio_size = 0, video_size = 0;
    double audio_data_bytes = 0, video_data_bytes = 0;
    long video_frames = 0;
    double last_timestamp = 0, last_video_timestamp = 0, last_keyframe_timestamp = 0;
    double duration = 0;
    long keyframe_count = 0;
    std::vector<double> filepositions, times;
    std::string creator;
    std::string metadatacreator;
    bool insert_last_second = true;
    // One-based number of the video tag after which onLastSecond is written; 0 means none.
    long last_second_index = 0;
    double framerate = 0, videodatarate = 0, audiodatarate = 0;
    double filesize = 0, lastkeyframelocation = 0;
};

struct Tag {
    std::size_t offset;  // of the 11-byte header
    std::uint8_t type;
    std::uint32_t data_size;
    double timestamp_s;
    const std::uint8_t* data;
    // The 11-byte header, the data and the 4-byte previous-tag-size that follows every tag.
    std::size_t whole_bytes() const { return 11 + static_cast<std::size_t>(data_size) + 4; }
};

// Steps through the tags of a mapped file: stops when fewer than 11 bytes remain or the
// next tag (with its trailing size) does not fit.
class TagCursor {
public:
    TagCursor(const std::uint8_t* base, std::size_t size, std::size_t first)
        : base_(base), size_(size), at_(first) {}
    bool next(Tag* t) {
        // Testing at_ > size_ first keeps the unsigned subtraction from wrapping.
        if (at_ > size_ || size_ - at_ < 11) return false;
        const std::uint8_t* h = base_ + at_;
        const std::uint32_t data_size = get_be24(h + 1);
        // A tag cut short by the end of the file ends the walk, so every t.data handed out lies
        // inside the map.
        if (size_ - at_ < 11 + static_cast<std::size_t>(data_size) + 4) return false;
        // Bytes 4..6 are the low 24 bits of the milliseconds and byte 7 the top 8 bits; e.g. 00 27
        // 10 with 00 gives 10000 ms, 10.0 s.
        const std::uint32_t ms = get_be24(h + 4) | (static_cast<std::uint32_t>(h[7]) << 24);
        *t = Tag{at_, h[0], data_size, ms * 0.001, h + 11};
        at_ += t->whole_bytes();
        return true;
    }

private:
    const std::uint8_t* base_;
    std::size_t size_;
    std::size_t at_;
};

void read_video_size(const Tag& t, InjectState* s) {
    // n counts only the codec bytes after the flags; each case below breaks when n is too short
    // for the bytes it reads.
    const std::uint8_t* d = t.data + 1;  // behind the flags byte
    const std::size_t n = t.data_size > 0 ? t.data_size - 1 : 0;
    switch (s->video_codec_id) {
        case 2: {  // Sorenson H.263 picture header
            // The first two bytes must be zero and the top bit of the third set, as in the start
            // code; otherwise the size is left unset.
            if (n < 5 || d[0] != 0 || d[1] != 0 || (d[2] & 0x80) == 0) break;
            // Bits after the 17-bit start code, 5-bit version and 8-bit reference: 3-bit size.
            auto bits = [d](int from, int count) {
                std::uint32_t v = 0;
                for (int i = 0; i < count; ++i) {
                    const int b = from + i;
                    v = (v << 1) | ((d[b / 8] >> (7 - b % 8)) & 1);
                }
                return v;
            };
            // Codes 0 and 1 carry an explicit width and height from bit 33 on; codes 2..6 pick
            // from the table, e.g. code 3 gives 176x144.
            const int size_code = static_cast<int>(bits(30, 3));
            static const int kSizes[][2] = {
                {352, 288}, {176, 144}, {128, 96}, {320, 240}, {160, 120}};
            // The n checks keep the explicit size bits inside the tag: bits up to 48 need 7 bytes,
            // bits up to 64 need 9.
            if (size_code == 0 && n >= 7) {
                s->width = static_cast<int>(bits(33, 8));
                s->height = static_cast<int>(bits(41, 8));
            } else if (size_code == 1 && n >= 9) {
                s->width = static_cast<int>(bits(33, 16));
                s->height = static_cast<int>(bits(49, 16));
            } else if (size_code >= 2 && size_code <= 6) {
                s->width = kSizes[size_code - 2][0];
                s->height = kSizes[size_code - 2][1];
            }
            break;
        }
        case 3:
        case 6:  // screen video: 4-bit block width, 12-bit width, then the same for height
            if (n < 4) break;
            // The low 12 bits of each 16-bit field; e.g. bytes 0x31 0x40 give width 0x140 = 320.
            s->width = ((d[0] & 0x0F) << 8) | d[1];
            s->height = ((d[2] & 0x0F) << 8) | d[3];
            break;
        case 4:  // VP6
            if (n < 5) break;
            // Macroblock count times 16 minus the crop held in the first byte's nibbles; e.g. d[4]
            // 20 with a high nibble of 0 gives width 320.
            s->width = d[4] * 16 - (d[0] >> 4);
            s->height = d[3] * 16 - (d[0] & 0x0F);
            break;
        case 5:  // VP6 with alpha
            if (n < 8) break;
            // Same as VP6 with the size bytes three places further on.
            s->width = d[7] * 16 - (d[0] >> 4);
            s->height = d[6] * 16 - (d[0] & 0x0F);
            break;
        default:
            break;
    }
}

// One pass that totals tag and data bytes per stream; the audio format comes from the first
// non-empty audio tag, the video codec and size from the first non-empty video tag, and the
// key-frame facts from every video tag.
void scan_tags(const std::uint8_t* base, std::size_t size, std::size_t first, InjectState* s) {
    TagCursor cursor(base, size, first);
    Tag t{};
    bool first_audio = true, first_video = true;
    while (cursor.next(&t)) {
        const double whole = 11.0 + t.data_size;
        if (t.type == 8) {
            s->has_audio = true;
            // data_size counts each tag with its 4-byte trailer, while audio_size and video_size
            // leave the trailer out.
            s->data_size += whole + 4;
            s->audio_size += whole;
            s->audio_data_bytes += t.data_size;
            if (first_audio && t.data_size > 0) {
                first_audio = false;
                const std::uint8_t f = t.data[0];
                static const int kRates[] = {5500, 11000, 22000, 44100};
                s->audio_codec_id = f >> 4;
                // Bits 2..3 pick the rate: e.g. flags 0x2F gives codec 2, rate index 3 = 44100,
                // 16-bit samples and stereo.
                s->audio_sample_rate = kRates[(f >> 2) & 3];
                s->audio_sample_size = (f & 2) ? 16 : 8;
                s->stereo = (f & 1) != 0;
            }
        } else if (t.type == 9) {
            s->has_video = true;
            s->data_size += whole + 4;
            s->video_size += whole;
            s->video_data_bytes += t.data_size;
            ++s->video_frames;
            if (t.data_size > 0) {
                if (first_video) {
                    first_video = false;
                    s->video_codec_id = t.data[0] & 0x0F;
                    read_video_size(t, s);
                }
                // Bit 0x10 of the flags byte marks a key frame; canSeekToEnd ends true only when
                // the last video tag is one.
                if (t.data[0] & 0x10) {
                    ++s->keyframe_count;
                    s->has_keyframes = true;
                    s->last_keyframe_timestamp = t.timestamp_s;
                    s->can_seek_to_end = true;
                } else {
                    s->can_seek_to_end = false;
                }
            } else {
                s->can_seek_to_end = false;
            }
            s->last_video_timestamp = t.timestamp_s;
        }
        // Follows every tag, script and other types included, and later becomes the duration.
        s->last_timestamp = t.timestamp_s;
    }
}

// Reserves the 11-byte tag header, then writes the script name as an AMF0 string.
void script_tag_begin(Amf0Writer* w, const char* name) {
    w->bytes(std::vector<std::uint8_t>(11, 0));  // header, filled in by script_tag_end
    w->string_value(name);
}

// Type 18 is a script tag; its data size excludes the 11-byte header, while the trailing
// previous-tag-size counts header plus data.
void script_tag_end(Amf0Writer* w, std::uint32_t timestamp_ms) {
    std::vector<std::uint8_t>& b = w->buffer();
    const auto data_size = static_cast<std::uint32_t>(b.size() - 11);
    b[0] = 18;
    put_be24(&b[1], data_size);
    put_be24(&b[4], timestamp_ms & 0xFFFFFF);
    b[7] = static_cast<std::uint8_t>(timestamp_ms >> 24);
    std::uint8_t prev[4];
    put_be32(prev, data_size + 11);
    w->bytes(std::vector<std::uint8_t>(prev, prev + 4));
}

std::vector<std::uint8_t> build_metadata_tag(const InjectState& s) {
    Amf0Writer w;
    script_tag_begin(&w, "onMetaData");
    // The array's count is known only after all properties are written, so its place is kept and
    // patched with `count` at the end.
    const std::size_t count_at = w.ecma_array_begin();
    std::uint32_t count = 0;
    auto str = [&](const char* k, const std::string& v) {
        w.property_name(k), w.string_value(v), ++count;
    };
    auto boolean = [&](const char* k, bool v) { w.property_name(k), w.boolean_value(v), ++count; };
    auto number = [&](const char* k, double v) { w.property_name(k), w.number_value(v), ++count; };
    if (!s.creator.empty()) str("creator", s.creator);
    str("metadatacreator", s.metadatacreator);
    boolean("hasKeyframes", s.has_keyframes);
    boolean("hasVideo", s.has_video);
    boolean("hasAudio", s.has_audio);
    boolean("hasMetadata", true);
    boolean("canSeekToEnd", s.can_seek_to_end);
    number("duration", s.duration);
    number("datasize", s.data_size);
    if (s.has_video) {
        number("videosize", s.video_size);
        number("videocodecid", s.video_codec_id);
        if (s.width > 0) number("width", s.width);
        if (s.height > 0) number("height", s.height);
        number("framerate", s.framerate);
        number("videodatarate", s.videodatarate);
    }
    if (s.has_audio) {
        number("audiosize", s.audio_size);
        number("audiocodecid", s.audio_codec_id);
        number("audiosamplerate", s.audio_sample_rate);
        number("audiosamplesize", s.audio_sample_size);
        boolean("stereo", s.stereo);
        number("audiodatarate", s.audiodatarate);
    }
    number("filesize", s.filesize);
    number("lasttimestamp", s.last_timestamp);
    // The whole keyframes object counts as one property of the array.
    if (s.has_keyframes) {
        number("lastkeyframetimestamp", s.last_keyframe_timestamp);
        number("lastkeyframelocation", s.lastkeyframelocation);
        w.property_name("keyframes");
        w.object_begin();
        w.property_name("filepositions");
        w.strict_array(s.filepositions);
        w.property_name("times");
        w.strict_array(s.times);
        w.object_end();
        ++count;
    }
    w.object_end();
    w.patch_count(count_at, count);
    script_tag_end(&w, 0);
    return w.buffer();
}

// The tag's size does not depend on the timestamp, so building it with 0 measures the real size.
std::vector<std::uint8_t> build_last_second_tag(std::uint32_t timestamp_ms) {
    Amf0Writer w;
    script_tag_begin(&w, "onLastSecond");
    w.ecma_array_begin();
    w.object_end();
    script_tag_end(&w, timestamp_ms);
    return w.buffer();
}

// Writes `tag` to `fd` and returns how many bytes went out (the measuring pass writes to
// the null device).
std::size_t measure(int fd, const std::vector<std::uint8_t>& tag) {
    return write_all(fd, tag.data(), tag.size()) ? tag.size() : 0;
}

// The key-frame index and the place of the "onLastSecond" tag (second pass over the tags).
void index_keyframes(const std::uint8_t* base, std::size_t size, std::size_t first,
                     double metadata_bytes, double last_second_bytes, InjectState* s) {
    TagCursor cursor(base, size, first);
    Tag t{};
    // Counts output bytes from the first tag behind the metadata; only audio and video tags count,
    // since only they are copied.
    double offset = 0;
    long video_number = 0;
    // E.g. a last video timestamp of 5.0 s puts onLastSecond after the first video tag later than
    // 4.0 s; at 2.0 s or less none is placed.
    const bool want_last_second = s->insert_last_second && s->last_video_timestamp - 1.0 > 1.0;
    while (cursor.next(&t)) {
        if (t.type != 8 && t.type != 9) continue;
        if (t.type == 9) {
            ++video_number;
            if (t.data_size > 0 && (t.data[0] & 0x10)) {
                // A key frame's position is where its tag will start, taken before its own bytes
                // are added.
                s->filepositions.push_back(offset);
                s->times.push_back(t.timestamp_s);
            }
            offset += static_cast<double>(t.whole_bytes());
            if (want_last_second && s->last_second_index == 0 &&
                t.timestamp_s > s->last_video_timestamp - 1.0) {
                s->last_second_index = video_number;
                // onLastSecond sits behind this video tag, so every later position moves by its
                // size.
                offset += last_second_bytes;
            }
            continue;
        }
        offset += static_cast<double>(t.whole_bytes());
    }
    // Positions become absolute by adding the 13-byte header and the metadata tag; e.g. a key
    // frame at offset 0 behind 400 metadata bytes lands at 413.
    for (double& p : s->filepositions) p += metadata_bytes + 13;
    if (!s->filepositions.empty()) s->lastkeyframelocation = s->filepositions.back();
}

// Closes what the injection opened, whatever path it leaves by.
struct Resources {
    int in = -1, out = -1, null_dev = -1;
    void* map = MAP_FAILED;
    std::size_t map_bytes = 0;
    ~Resources() {
        if (map != MAP_FAILED) munmap(map, map_bytes);
        for (int fd : {in, out, null_dev})
            if (fd >= 0) ::close(fd);
    }
};

}  // namespace

// Returns a kFlvInject code; every early return leaves cleanup to Resources, and a failed copy
// cuts the output back to its last whole tag.
int flv_inject_metadata(const char* input_path, const char* output_path) {
    Resources r;
    struct stat st {};
    if (stat(input_path, &st) != 0) {
        std::fprintf(stderr, "Cannot examine %s.\n", input_path);
        return kFlvInjectCannotExamine;
    }
    r.in = ::open(input_path, O_RDONLY | O_CLOEXEC);
    if (r.in < 0) return kFlvInjectCannotOpen;
    // An empty file cannot be mapped, so it is refused here.
    if (st.st_size <= 0) return kFlvInjectEmpty;
    r.map_bytes = static_cast<std::size_t>(st.st_size);
    r.map = mmap(nullptr, r.map_bytes, PROT_READ, MAP_PRIVATE, r.in, 0);
    if (r.map == MAP_FAILED) return kFlvInjectCannotMap;
    // Created or truncated only after the input is mapped, so a failure before this line leaves
    // output_path untouched.
    r.out = ::open(output_path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (r.out < 0) return kFlvInjectCannotCreate;
    const auto* base = static_cast<const std::uint8_t*>(r.map);
    const std::size_t size = r.map_bytes;
    if (size < 9 || std::memcmp(base, "FLV", 3) != 0) return kFlvInjectNotFlv;

    InjectState s;
    s.metadatacreator = kMetadataCreator;
    // Bytes 5..8 hold the header length; the added 4 skip the first previous-tag-size, e.g. 9
    // gives the first tag at 13.
    const std::size_t first = static_cast<std::size_t>(get_be32(base + 5)) + 4;
    scan_tags(base, size, first, &s);
    s.duration = s.last_timestamp;
    // Rates are computed only for a positive duration and are in kbit/s; e.g. 1280000 video bytes
    // over 10 s give 1000.
    if (s.duration > 0) {
        if (s.video_frames != 0) {
            s.framerate = s.video_frames / s.duration;
            s.videodatarate = s.video_data_bytes * 8 / 1024 / s.duration;
        }
        if (s.audio_data_bytes != 0) s.audiodatarate = s.audio_data_bytes * 8 / 1024 / s.duration;
    }
    if (s.has_keyframes) {
        try {
            s.filepositions.reserve(static_cast<std::size_t>(s.keyframe_count));
            s.times.reserve(static_cast<std::size_t>(s.keyframe_count));
        } catch (const std::bad_alloc&) {
            std::fputs("Out of memory for the key-frame index.\n", stderr);
            return kFlvInjectNoMemory;
        }
    }

    // Measuring pass: the sizes of the two script tags, learned by writing them to the null
    // device (the key-frame arrays are sized already, so the metadata's size is final).
    r.null_dev = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    if (r.null_dev < 0) return kFlvInjectNoNullDevice;
    if (s.has_keyframes) {
        // Zeros of the final count, so the measured build has the same properties and array
        // lengths as the final one, only with zero values.
        s.filepositions.assign(static_cast<std::size_t>(s.keyframe_count), 0.0);
        s.times.assign(static_cast<std::size_t>(s.keyframe_count), 0.0);
    }
    const double metadata_bytes = static_cast<double>(measure(r.null_dev, build_metadata_tag(s)));
    const double last_second_bytes =
        static_cast<double>(measure(r.null_dev, build_last_second_tag(0)));
    if (s.has_keyframes) {
        s.filepositions.clear();
        s.times.clear();
        index_keyframes(base, size, first, metadata_bytes, last_second_bytes, &s);
    }
    // Output size: header, metadata and every audio and video tag with its trailer, plus
    // onLastSecond when one is placed.
    s.filesize = metadata_bytes + 13 + s.data_size;
    if (s.last_second_index != 0) s.filesize += last_second_bytes;

    // Output: header, metadata, then the audio and video tags of the input.
    std::int64_t written = 0;
    auto emit = [&](const void* p, std::size_t n) {
        if (!write_all(r.out, p, n)) return false;
        written += static_cast<std::int64_t>(n);
        return true;
    };
    // Cuts the output back to `keep` bytes so it ends on a whole tag, then reports the write
    // failure.
    auto give_up = [&](std::int64_t keep) {
        if (ftruncate(r.out, static_cast<off_t>(keep)) != 0) {
        }
        return kFlvInjectWriteFailed;
    };
    // Flags byte 4 marks audio and 1 video; the header length 9 is followed by a zero
    // previous-tag-size.
    const std::uint8_t header[13] = {
        'F', 'L', 'V', 1, static_cast<std::uint8_t>((s.has_audio ? 4 : 0) | (s.has_video ? 1 : 0)),
        0,   0,   0,   9, 0,
        0,   0,   0};
    // Rebuilt with the real key-frame positions and file size; it has the length measured above.
    const std::vector<std::uint8_t> metadata = build_metadata_tag(s);
    if (!emit(header, sizeof header) || !emit(metadata.data(), metadata.size())) return give_up(0);
    TagCursor cursor(base, size, first);
    Tag t{};
    long video_number = 0;
    while (cursor.next(&t)) {
        // Script and other tags of the input are not copied; the new metadata takes their place.
        if (t.type != 8 && t.type != 9) continue;
        const std::int64_t keep = written;
        if (!emit(base + t.offset, t.whole_bytes())) return give_up(keep);
        // Counted the same way as in index_keyframes, so onLastSecond lands where the positions
        // assumed it.
        if (t.type == 9 && ++video_number == s.last_second_index) {
            const std::uint32_t ms = get_be24(base + t.offset + 4) |
                                     (static_cast<std::uint32_t>(base[t.offset + 7]) << 24);
            const std::vector<std::uint8_t> last = build_last_second_tag(ms);
            // A failed onLastSecond write still keeps the video tag just copied.
            if (!emit(last.data(), last.size())) return give_up(keep + t.whole_bytes());
        }
    }
    return kFlvInjectOk;
}

}  // namespace karivo
