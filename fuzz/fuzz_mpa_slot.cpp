// Random frames through the slot decoder: header parsing, frame geometry, opening a
// slot and batch decoding, plus whole-buffer decoding with the first-frame search.
// The header's sync bits are forced on a copy so that the Layer I, II and III
// decoders themselves see the random bytes.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "mp3/mpa_slot.h"
#include "mp3/mpa_slot_file.h"

namespace {

class DiscardSink : public karivo::MpaPcmSink {
public:
    bool begin(int, int) override { return true; }
    bool write(const std::uint8_t*, std::size_t) override { return true; }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace karivo;
    static MpaSlotDecoder checked(MpaHeaderCheck::kEveryFrame);
    static MpaSlotDecoder unchecked(MpaHeaderCheck::kNone);
    if (size < 8) return 0;

    MpaHeader header;
    mpa_parse_header(data, &header);
    mpa_frame_setup(checked, 0, data, size, &header, true);

    // Entries: the input cut into up to four pieces, each starting with a synced header.
    std::vector<std::uint8_t> body(data + 4, data + size);
    const int count = 1 + (data[0] & 3);
    std::vector<MpaFrameEntry> entries(static_cast<std::size_t>(count));
    std::size_t pos = 0;
    for (int i = 0; i < count; ++i) {
        MpaFrameEntry& e = entries[std::size_t(i)];
        std::memset(e.data, 0, sizeof e.data);
        std::size_t n = body.size() - pos;
        if (n > sizeof e.data) n = sizeof e.data;
        if (i + 1 < count && n > body.size() / std::size_t(count))
            n = body.size() / std::size_t(count);
        std::memcpy(e.data, body.data() + pos, n);
        pos += n;
        if (n >= 2) {
            e.data[0] = 0xFF;
            e.data[1] |= 0xE0;
        }
        // Occasionally claim more than the entry holds.
        e.length = (data[1] & 0x80) ? std::int32_t(n) + data[2] : std::int32_t(n);
    }
    std::uint8_t first[kMpaFrameEntryBytes];
    std::memcpy(first, entries[0].data, sizeof first);
    std::vector<std::uint8_t> pcm(std::size_t(count) * 4608 + 16);
    const int capacity = int(pcm.size()) - (data[3] & 15);
    for (MpaSlotDecoder* d : {&checked, &unchecked}) {
        const int slot = data[0] >> 4;  // 12..15 exercise the range check
        mpa_slot_reset(*d, slot);
        if (mpa_slot_open(*d, slot, first, sizeof first) == 0) {
            for (int round = 0; round < 2; ++round)
                mpa_slot_decode_batch(*d, slot, entries.data(), count, pcm.data(), capacity);
        }
        mpa_slot_release(*d, slot);
    }

    DiscardSink sink;
    mpa_decode_bytes(data, size, checked, 11, sink);
    return 0;
}
