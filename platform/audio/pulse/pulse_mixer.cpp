/*
 * Presents PulseAudio sources as mixer lines. A sink listing supplies descriptions so that monitor
 * sources are named after the output they capture; then each source becomes one line, or one line
 * per port. line_count refreshes the cached list, and the index-based calls read that cache, so an
 * index refers to the list from the most recent line_count. mutex_ guards the cache and the lazily
 * reconnected connection. Each server query runs under the connection lock with a bounded wait.
 */
#include "platform/audio/pulse/pulse_mixer.h"

#include <map>

#include "platform/audio/pulse/pulse_stream_guard.h"

namespace karivo {

namespace {

struct SinkList {
    PulseConnection* conn;
    std::map<std::uint32_t, std::string> descriptions;  // by sink index
    int count = 0;
};

// Called once per sink and then once with eol set; the eol call wakes wait_operation. The
// description falls back to the sink's name.
void sink_cb(pa_context*, const pa_sink_info* info, int eol, void* userdata) {
    auto* list = static_cast<SinkList*>(userdata);
    if (eol) {
        list->conn->signal();
        return;
    }
    if (!info) return;
    list->descriptions[info->index] = info->description ? info->description : info->name;
    ++list->count;
}

struct SourceList {
    PulseConnection* conn;
    const std::map<std::uint32_t, std::string>* sinks;
    std::vector<PulseLine>* lines;
};

// Each source yields lines in one of three ways: a monitor becomes one "Wave Out Mix" line; a
// source with ports becomes one line per port; any other source becomes one line for the whole
// source.
void source_cb(pa_context*, const pa_source_info* info, int eol, void* userdata) {
    auto* list = static_cast<SourceList*>(userdata);
    if (eol) {
        list->conn->signal();
        return;
    }
    if (!info || !info->name) return;
    int channels = info->sample_spec.channels;
    std::string description = info->description ? info->description : info->name;
    // A monitor takes the description of the sink it captures; if that sink was not listed, it
    // takes its own description.
    if (info->monitor_of_sink != PA_INVALID_INDEX) {
        auto it = list->sinks->find(info->monitor_of_sink);
        std::string sink = it != list->sinks->end() ? it->second : description;
        list->lines->push_back({"Wave Out Mix (" + sink + ")", {info->name, ""}, channels});
    } else if (info->n_ports > 0 && info->ports) {
        for (std::uint32_t i = 0; i < info->n_ports; ++i) {
            const pa_source_port_info* port = info->ports[i];
            if (!port || !port->name) continue;
            std::string name = port->description ? port->description : port->name;
            list->lines->push_back({name, {info->name, port->name}, channels});
        }
    } else {
        list->lines->push_back({description, {info->name, ""}, channels});
    }
}

// found stays false when the server lists no source under the queried name.
struct VolumeQuery {
    PulseConnection* conn;
    pa_cvolume volume;
    bool found = false;
};

void source_volume_cb(pa_context*, const pa_source_info* info, int eol, void* userdata) {
    auto* q = static_cast<VolumeQuery*>(userdata);
    if (eol) {
        q->conn->signal();
        return;
    }
    if (!info) return;
    q->volume = info->volume;
    q->found = true;
}

struct DefaultSource {
    PulseConnection* conn;
    std::string name;
};

// The server-info reply has no eol call, so this callback always signals. The name stays empty
// when the server reports no default source.
void server_info_cb(pa_context*, const pa_server_info* info, void* userdata) {
    auto* d = static_cast<DefaultSource*>(userdata);
    if (info && info->default_source_name) d->name = info->default_source_name;
    d->conn->signal();
}

// The success flag is not read; wait_operation reports only whether the operation finished.
void success_cb(pa_context*, int, void* userdata) { PulseConnection::signal_cb(userdata); }

}  // namespace

// Returns -1 when the listing fails or times out; otherwise returns the number of sinks listed.
int pulse_count_sinks(PulseConnection& conn) {
    PulseLock lock(conn);
    SinkList sinks{&conn, {}, 0};
    pa_operation* op = pa_context_get_sink_info_list(conn.context(), sink_cb, &sinks);
    if (!conn.wait_operation(op, kPulseOpenTimeout)) return -1;
    return sinks.count;
}

// Sinks are listed first because source_cb needs their descriptions. *lines is replaced only when
// both listings complete; otherwise it is left untouched.
bool pulse_list_lines(PulseConnection& conn, std::vector<PulseLine>* lines) {
    PulseLock lock(conn);
    SinkList sinks{&conn, {}, 0};
    pa_operation* op = pa_context_get_sink_info_list(conn.context(), sink_cb, &sinks);
    if (!conn.wait_operation(op, kPulseOpenTimeout)) return false;
    std::vector<PulseLine> found;
    SourceList sources{&conn, &sinks.descriptions, &found};
    op = pa_context_get_source_info_list(conn.context(), source_cb, &sources);
    if (!conn.wait_operation(op, kPulseOpenTimeout)) return false;
    *lines = std::move(found);
    return true;
}

// Caller holds mutex_. The cached connection is reused while its context is ready; otherwise it is
// dropped and a new one is made. If no server answers, this returns nullptr and leaves conn_
// empty.
PulseConnection* PulseMixer::connection() const {
    if (conn_) {
        PulseLock lock(*conn_);
        if (conn_->context_good()) return conn_.get();
    }
    conn_.reset();
    auto conn = std::make_unique<PulseConnection>();
    if (conn->connect("karivo mixer", kPulseOpenTimeout) != AudioResult::kOk) return nullptr;
    conn_ = std::move(conn);
    return conn_.get();
}

int PulseMixer::line_count() const {
    std::lock_guard<std::mutex> lock(mutex_);
    PulseConnection* conn = connection();
    std::vector<PulseLine> lines;
    // Any failure leaves an empty cache, so the count is 0 and every index-based call fails until
    // a later line_count succeeds.
    if (!conn || !pulse_list_lines(*conn, &lines)) lines.clear();
    lines_ = std::move(lines);
    return int(lines_.size());
}

bool PulseMixer::line_at(int index, PulseLine* out) const {
    // Caller holds mutex_. The index is checked against the cache from the last line_count, not
    // against the server's current state.
    if (index < 0 || index >= int(lines_.size())) return false;
    *out = lines_[index];
    return true;
}

RecordingLine PulseMixer::line(int index) const {
    std::lock_guard<std::mutex> lock(mutex_);
    PulseLine l;
    if (!line_at(index, &l)) return {};
    return {l.name, l.channels};
}

bool PulseMixer::volume_range(int index, int* min_out, int* max_out) const {
    std::lock_guard<std::mutex> lock(mutex_);
    PulseLine l;
    if (!line_at(index, &l)) return false;
    // The range is fixed and not read from the server; only the index is checked.
    if (min_out) *min_out = kVolumeMin;
    if (max_out) *max_out = kVolumeMax;
    return true;
}

int PulseMixer::volume_get(int index) const {
    std::lock_guard<std::mutex> lock(mutex_);
    PulseLine l;
    if (!line_at(index, &l)) return -1;
    PulseConnection* conn = connection();
    if (!conn) return -1;
    PulseLock pulse_lock(*conn);
    VolumeQuery q{conn, {}, false};
    pa_operation* op = pa_context_get_source_info_by_name(conn->context(), l.address.source.c_str(),
                                                          source_volume_cb, &q);
    if (!conn->wait_operation(op, kPulseOpenTimeout) || !q.found || q.volume.channels < 1)
        return -1;
    // Only the first channel is read; a boosted volume above kVolumeMax is reported as kVolumeMax.
    pa_volume_t v = q.volume.values[0];
    return v > pa_volume_t(kVolumeMax) ? kVolumeMax : int(v);
}

bool PulseMixer::volume_set(int index, int value) {
    std::lock_guard<std::mutex> lock(mutex_);
    PulseLine l;
    if (!line_at(index, &l) || value < kVolumeMin || value > kVolumeMax) return false;
    PulseConnection* conn = connection();
    if (!conn) return false;
    PulseLock pulse_lock(*conn);
    // The source's own channel count, so every channel gets the value.
    VolumeQuery q{conn, {}, false};
    pa_operation* op = pa_context_get_source_info_by_name(conn->context(), l.address.source.c_str(),
                                                          source_volume_cb, &q);
    if (!conn->wait_operation(op, kPulseOpenTimeout) || !q.found) return false;
    pa_cvolume volume;
    // pa_cvolume_valid fails, for example, when the source reported zero channels, which leaves
    // nothing to set.
    pa_cvolume_set(&volume, q.volume.channels, pa_volume_t(value));
    if (!pa_cvolume_valid(&volume)) return false;
    op = pa_context_set_source_volume_by_name(conn->context(), l.address.source.c_str(), &volume,
                                              success_cb, conn);
    return conn->wait_operation(op, kPulseOpenTimeout);
}

bool PulseMixer::select_recording_line(int index) {
    std::lock_guard<std::mutex> lock(mutex_);
    PulseLine l;
    if (!line_at(index, &l)) return false;
    // Only records the choice in the shared selection; nothing is sent to the server.
    selection_.set(l.address);
    return true;
}

int PulseMixer::selected_line() const {
    std::lock_guard<std::mutex> lock(mutex_);
    PulseLineAddress chosen;
    // An explicit choice is matched against the cache by both source and port; if it is no longer
    // listed, the result is -1.
    if (selection_.get(&chosen)) {
        for (size_t i = 0; i < lines_.size(); ++i)
            if (lines_[i].address.source == chosen.source && lines_[i].address.port == chosen.port)
                return int(i);
        return -1;
    }
    // Without an explicit choice, the line is the one that records the server's default source.
    PulseConnection* conn = connection();
    if (!conn) return -1;
    DefaultSource d{conn, ""};
    {
        PulseLock pulse_lock(*conn);
        pa_operation* op = pa_context_get_server_info(conn->context(), server_info_cb, &d);
        // The connection lock is released at the end of this block; the cache scan that follows
        // needs only mutex_.
        if (!conn->wait_operation(op, kPulseOpenTimeout)) return -1;
    }
    for (size_t i = 0; i < lines_.size(); ++i)
        if (lines_[i].address.source == d.name) return int(i);
    return -1;
}

}  // namespace karivo
