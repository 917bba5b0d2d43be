/*
 * Runs one mix operation (multi-file mix, record-mix, play or transcode) on its own thread. start
 * checks the shared EngineState, sets running and launches engine_thread, which sets up playback,
 * progress, effects, output and the track slots, then calls process_pass until a stop, a device
 * failure, a pass failure or the end of every track, and always finishes through end_operation.
 * Control from the UI thread goes through atomics: EngineState's running and paused flags, the
 * per-slot request flags and the vocal-cut values. end_operation releases everything, records the
 * outcome and clears busy_, after which a new start is allowed.
 */
#include "engine/engine_thread.h"

#include <pthread.h>
#include <sched.h>

#include <chrono>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "audio/capture_ring.h"
#include "audio/playback_queue.h"
#include "engine/fonwell_binding.h"
#include "engine/level_meter.h"
#include "engine/mix_block.h"
#include "engine/pcm_output.h"
#include "platform/prompt.h"

namespace karivo {

const char* const kEngineTitle = "VarnoMP3录音混音器";
const char* const kDeviceFailedText = "音频设备错误，操作已停止";

namespace {

// Formats into a 1400-byte buffer, so longer texts, such as ones with long paths, are cut short.
std::string format_text(const char* fmt, ...) {
    char buf[1400];
    va_list ap;
    va_start(ap, fmt);
    std::vsnprintf(buf, sizeof buf, fmt, ap);
    va_end(ap);
    return buf;
}

// Asks for the highest round-robin real-time priority; the result is ignored, so a refusal leaves
// the normal priority.
void raise_priority() {
    // Best effort, as on the desktop: a normal user may not raise it.
    sched_param param{};
    param.sched_priority = sched_get_priority_max(SCHED_RR);
    pthread_setschedparam(pthread_self(), SCHED_RR, &param);
}

}  // namespace

// Everything one operation allocates at its start and frees at its end.
struct MixEngine::Run {
    int operation = 0;
    bool write_output = false;
    int sample_rate = 44100;
    int channels = 2;
    int track_count = 0;
    // Kept at least 1, so the progress range is never empty.
    int total_s = 1;
    int longest = -1;  // slot of the longest track
    // -1 makes the first pass show progress even at second 0.
    int elapsed_shown = -1;
    bool single = true;      // play, record-mix, transcode
    std::string first_file;  // slot 0's file, for the texts

    std::unique_ptr<Mp3StreamDecoder> decoder;
    std::unique_ptr<PcmOutput> output;
    std::unique_ptr<LevelMeter> meter;
    // block holds the mixed output, music the music alone for playback during record-mix, mic the
    // popped microphone bytes plus the ring's spare bytes.
    std::int16_t block[kEngineBlockSamples] = {};
    std::int16_t music[kEngineBlockSamples] = {};
    std::uint8_t mic[kEngineBlockBytes + CaptureRing::kSlotSpareBytes] = {};
    VocalCutState vocal_cut_state;
    VocalCutCoefficients vocal_cut;
    // -1 never equals a real setting, so the first vocal-cut block computes coefficients.
    float vocal_cut_hz = -1, vocal_cut_db = -1;
    EngineEnd failure = EngineEnd::kInvalid;  // set by a pass that must end the run
};

// Passes each level on as a kEngineLevelCode message to the page stored at that moment, so the
// page can be swapped while the run goes on.
LParam MixEngine::LevelForwarder::on_message(unsigned, WParam, LParam lparam) {
    return send_message(page.load(), kMsgEngine, kEngineLevelCode, lparam);
}

MixEngine::MixEngine(const EngineDeps& deps, EngineView* view, EngineBlockObserver* observer)
    : deps_(deps), view_(view), observer_(observer) {}

// Stops and joins, so the thread never outlives the engine it uses.
MixEngine::~MixEngine() {
    stop();
    join();
}

// Refuses while a run is busy, for any operation but the four mix ones, and while running is
// already set by another user of the state, such as a recording.
bool MixEngine::start(const EngineTargets& targets) {
    if (busy()) return false;
    EngineState& st = *deps_.state;
    const int op = st.operation.load();
    if (op != OP_MULTIMIX && op != OP_RECORDMIX && op != OP_PLAY && op != OP_TRANSCODE)
        return false;
    if (st.running.load() != 0) return false;  // another operation (a recording) runs
    // Joins the previous, finished thread before thread_ is reassigned, since assigning to a
    // joinable std::thread would terminate the process.
    join();
    targets_ = targets;
    level_forwarder_.page.store(targets.level_window);
    device_failed_.store(false);
    outcome_ = EngineOutcome{};
    // State values are taken only when positive; otherwise the last set_vocal_cut values stay.
    if (st.vocal_cut_hz > 0) vocal_cut_hz_.store(st.vocal_cut_hz);
    if (st.vocal_cut_db > 0) vocal_cut_db_.store(st.vocal_cut_db);
    // running is set here, not by the thread, so a Stop right after the start is
    // never lost.
    st.paused.store(0);
    st.running.store(1);
    // Set before the thread exists, so busy() is true as soon as start returns.
    busy_.store(true, std::memory_order_release);
    thread_ = std::thread([this] { engine_thread(); });
    return true;
}

// Only clears running; the thread notices at its next loop check and ends through end_operation.
void MixEngine::stop() {
    if (busy()) deps_.state->running.store(0);
}

void MixEngine::join() {
    if (thread_.joinable()) thread_.join();
}

void MixEngine::set_paused(bool paused) {
    if (busy()) deps_.state->paused.store(paused ? 1 : 0);
}

// Accepted at any time; the next single-file block picks up the values and recomputes the filter
// only when they changed.
void MixEngine::set_vocal_cut(float cutoff_hz, float depth_db) {
    vocal_cut_hz_.store(cutoff_hz);
    vocal_cut_db_.store(depth_db);
}

void MixEngine::set_track_gains(int slot, double gain_left, double gain_right) {
    if (slot < 0 || slot >= kTrackSlotCount) return;
    deps_.tracks->slots[slot].gain_left.store(gain_left);
    deps_.tracks->slots[slot].gain_right.store(gain_right);
}

void MixEngine::set_track_channels(int slot, bool left_on, bool right_on) {
    if (slot < 0 || slot >= kTrackSlotCount) return;
    deps_.tracks->slots[slot].left_on.store(left_on ? 1 : 0);
    deps_.tracks->slots[slot].right_on.store(right_on ? 1 : 0);
}

void MixEngine::set_track_paused(int slot, bool paused) {
    if (slot < 0 || slot >= kTrackSlotCount) return;
    deps_.tracks->slots[slot].track_paused.store(paused ? 1 : 0);
}

// Clears any pending restart, so of a stop and a restart the later call wins.
void MixEngine::stop_track(int slot) {
    if (slot < 0 || slot >= kTrackSlotCount || !busy()) return;
    deps_.tracks->slots[slot].restart_request.store(0);
    deps_.tracks->slots[slot].stop_request.store(1);
}

void MixEngine::restart_track(int slot) {
    if (slot < 0 || slot >= kTrackSlotCount || !busy()) return;
    deps_.tracks->slots[slot].stop_request.store(0);
    deps_.tracks->slots[slot].restart_request.store(1);
}

// Read at the top of each loop iteration, after which the run ends as kDeviceFailed.
void MixEngine::report_device_failure() { device_failed_.store(true); }

// Builds the spec from the run's starting settings, its own rate and channels and the local start
// time. On failure it records which open failed, shows an error box and drops the output, so the
// run ends before any track is opened.
bool MixEngine::open_output(Run* run) {
    const Settings& cfg = deps_.state->settings;
    OutputSpec spec;
    spec.type = static_cast<OutputType>(cfg.output_type);
    spec.kind = OutputKind::kMix;
    spec.output_dir = cfg.output_dir;
    spec.sample_rate = run->sample_rate;
    spec.channels = run->channels;
    spec.mp3_cbr_kbps = cfg.mp3_cbr_kbps;
    const std::time_t now = std::time(nullptr);
    localtime_r(&now, &spec.start_local);
    run->output = std::make_unique<PcmOutput>(deps_.encova);
    const OutputStatus status = run->output->open(spec, encoder_settings_from(cfg));
    // Recorded even when the open fails.
    outcome_.output_type = spec.type;
    if (status == OutputStatus::kOk) return true;
    const bool avi = status == OutputStatus::kAviOpenFailed;
    run->failure = avi ? EngineEnd::kAviOpenFailed : EngineEnd::kOpenFailed;
    message_box(avi ? "打开生成AVI视频文件出错" : "打开保存文件失败", kEngineTitle,
                PromptButtons::kOk, PromptIcon::kError);
    run->output.reset();
    return false;
}

void MixEngine::show_progress(Run* run, int elapsed) {
    // Remembering the shown second lets process_pass call this only when the second changes; the
    // lyrics target gets each second even with no view.
    run->elapsed_shown = elapsed;
    if (view_) {
        const std::string& path = run->output ? run->output->output_path() : std::string();
        std::string text;
        if (run->single)
            text = run->write_output
                       ? format_text("话筒与%s混音生成MP3文件%s [%d/%d]秒", run->first_file.c_str(),
                                     path.c_str(), elapsed, run->total_s)
                       : format_text("播放MP3文件%s [%d/%d]秒", run->first_file.c_str(), elapsed,
                                     run->total_s);
        else
            text = run->write_output
                       ? format_text("混音录制%d个MP3文件生成%s [%d/%d]秒", run->track_count,
                                     path.c_str(), elapsed, run->total_s)
                       : format_text("混音播放%d个MP3文件 [%d/%d]秒", run->track_count, elapsed,
                                     run->total_s);
        view_->show_status(text);
    }
    post_message(targets_.lyrics, WM_LYRICS, kLyricsSecondCode, elapsed);
    if (view_) view_->set_progress(elapsed);
}

// Sets up in a fixed order, and every early failure still goes through end_operation, so running
// is cleared and busy_ released.
void MixEngine::engine_thread() {
    // Only a paced operation gets the raised priority: one without playback would
    // otherwise hold a core at real-time priority for as long as it runs.
    if (deps_.playback) raise_priority();
    EngineState& st = *deps_.state;
    TrackSlotTable& table = *deps_.tracks;
    auto run = std::make_unique<Run>();
    const Settings& cfg = st.settings;
    run->operation = st.operation.load();
    run->write_output = st.write_output.load() != 0;
    // A rate of 0 or less falls back to 44100, and any channel count but 1 means stereo.
    run->sample_rate = cfg.sample_rate > 0 ? cfg.sample_rate : 44100;
    run->channels = cfg.channels == 1 ? 1 : 2;
    run->single = run->operation != OP_MULTIMIX;
    // Multi-file mixes clamp the table's count to 0..kTrackSlotCount; single-file operations use
    // slot 0 only.
    run->track_count = run->single ? 1 : std::min(std::max(table.track_count, 0), kTrackSlotCount);
    run->first_file = table.slots[0].file_name;

    // 1. The playback queue.
    if (deps_.playback && deps_.playback->playback_open(PcmFormat{run->sample_rate, run->channels,
                                                                  16}) != PlaybackQueue::kOpenOk) {
        end_operation(run.get(), EngineEnd::kDeviceFailed);
        return;
    }
    // 2. The longest track sets the progress.
    run->total_s = 1;
    // Picks the longest slot, taking the first one regardless so that longest is set whenever a
    // track exists: durations 0, 95, 95 give slot 1 and 95 s, while all zeros give slot 0 and 1 s.
    for (int i = 0; i < run->track_count; ++i) {
        if (table.slots[i].duration_s > run->total_s || run->longest < 0) {
            run->total_s = std::max(1, table.slots[i].duration_s);
            run->longest = i;
        }
    }
    // 3. Level meter (multi-file mix) and effects.
    if (!run->single && targets_.level_window) {
        run->meter = std::make_unique<LevelMeter>();
        run->meter->configure(run->sample_rate, run->channels);
    }
    if (deps_.fonwell && deps_.fonwell->bound())
        deps_.fonwell->zorvmix_init(run->sample_rate, run->channels, 0);
    run->decoder = std::make_unique<Mp3StreamDecoder>(deps_.slot_decoder);
    // 4. The output.
    if (run->write_output && !open_output(run.get())) {
        end_operation(run.get(), run->failure);
        return;
    }
    // 5. The display.
    if (observer_) observer_->on_engine_start(run->sample_rate, run->channels);
    // 6. The tracks.
    TrackOutputFormat format{run->sample_rate, run->channels, cfg.mono_source};
    for (int i = 0; i < run->track_count; ++i) {
        TrackSlot& slot = table.slots[i];
        // Requests left from before the start are cleared before each slot is opened.
        slot.stop_request.store(0);
        slot.restart_request.store(0);
        track_open(&slot, i, format, deps_.slot_decoder);
    }
    // 7. The page.
    st.music_gain_left.store(1.0);
    st.music_gain_right.store(1.0);
    if (view_) {
        view_->enable_operation_buttons(false);
        if (run->single) view_->reset_music_sliders();
        view_->set_progress_range(run->total_s);
        view_->set_progress(0);
    }

    EngineEnd why = EngineEnd::kFinished;
    // Stop is checked before device failure and pause, so a stop during a pause still ends the
    // run; while paused the thread checks every 10 ms and produces no blocks.
    for (;;) {
        if (st.running.load() == 0) {
            why = EngineEnd::kStopped;
            break;
        }
        if (device_failed_.load() || (deps_.playback && deps_.playback->device_failed())) {
            why = EngineEnd::kDeviceFailed;
            break;
        }
        if (st.paused.load()) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
            continue;
        }
        bool any_active = false;
        // A pending restart counts as active and keeps the run alive; with no active slot the run
        // ends as kFinished.
        for (int i = 0; i < run->track_count && !any_active; ++i)
            any_active = table.slots[i].active.load() || table.slots[i].restart_request.load();
        if (!any_active) break;
        process_pass(run.get());
        if (run->failure != EngineEnd::kInvalid) {
            why = run->failure;
            break;
        }
    }
    end_operation(run.get(), why);
}

// Each pass makes one block of kEngineBlockSamples samples: it services the slot requests, tops up
// and takes chunks from the playing slots, builds the block by single-file assembly or multi-track
// mix, then applies effects and writes, shows, meters and plays the block.
void MixEngine::process_pass(Run* run) {
    EngineState& st = *deps_.state;
    TrackSlotTable& table = *deps_.tracks;
    const TrackOutputFormat format{run->sample_rate, run->channels, st.settings.mono_source};
    const std::size_t count = kEngineBlockSamples;
    MultiMixPass pass(run->block, count, run->channels);
    bool any_active = false;
    bool contributed = false;
    bool have_music = false;

    for (int i = 0; i < run->track_count; ++i) {
        TrackSlot& slot = table.slots[i];
        // Requests are consumed with exchange, so each is acted on once.
        if (slot.stop_request.exchange(0)) track_close(&slot, i, deps_.slot_decoder);
        if (slot.restart_request.exchange(0)) track_open(&slot, i, format, deps_.slot_decoder);
        const bool playing = slot.active.load() && !slot.track_paused.load();
        if (playing) track_top_up(&slot, i, run->decoder.get(), &st.running);
        // Progress is the share of the longest track's file read so far: half the bytes of a 90 s
        // track shows 45.
        if (i == run->longest) {
            int elapsed = 0;
            if (slot.file_bytes > 0)
                elapsed = static_cast<int>(double(slot.bytes_read) / double(slot.file_bytes) *
                                           run->total_s);
            if (elapsed != run->elapsed_shown) show_progress(run, elapsed);
        }
        if (playing) {
            if (track_take_chunk(&slot)) {
                auto* chunk = reinterpret_cast<std::int16_t*>(slot.chunk);
                if (run->single) {
                    MixControls c = slot.controls();
                    // The state's music gains replace the slot's, so the single-file sliders act
                    // on the one track.
                    c.gain_left = st.music_gain_left.load(std::memory_order_relaxed);
                    c.gain_right = st.music_gain_right.load(std::memory_order_relaxed);
                    const VocalCutCoefficients* cut = nullptr;
                    if (st.vocal_cut_on.load(std::memory_order_relaxed)) {
                        const float hz = vocal_cut_hz_.load(), db = vocal_cut_db_.load();
                        // Coefficients are recomputed only when the centre or depth changed since
                        // the last block.
                        if (hz != run->vocal_cut_hz || db != run->vocal_cut_db) {
                            run->vocal_cut = vocal_cut_coefficients(hz, db, run->sample_rate);
                            run->vocal_cut_hz = hz;
                            run->vocal_cut_db = db;
                        }
                        cut = &run->vocal_cut;
                    }
                    const std::int16_t* mic = nullptr;
                    std::size_t mic_count = 0;
                    const bool record_mix = run->operation == OP_RECORDMIX;
                    if (record_mix && deps_.microphone) {
                        const int n = deps_.microphone->pop(run->mic, sizeof run->mic);
                        // Microphone data is used only when more than kFilledAboveBytes were
                        // popped; otherwise the block is built without it.
                        if (n > CaptureRing::kFilledAboveBytes) {
                            mic = reinterpret_cast<const std::int16_t*>(run->mic);
                            mic_count = static_cast<std::size_t>(n) / 2;
                        }
                    }
                    assemble_single_block(chunk, count, run->channels, c, cut,
                                          &run->vocal_cut_state, run->block,
                                          record_mix ? run->music : nullptr, mic, mic_count);
                    // For record-mix the music alone is kept apart, so playback carries only the
                    // music while the output gets the mix.
                    have_music = record_mix;
                    contributed = true;
                } else {
                    pass.add_track(chunk, slot.controls());
                }
            } else if (slot.file_ended) {
                // A playing slot with no chunk whose file has ended is closed; this is how a track
                // leaves the run.
                track_close(&slot, i, deps_.slot_decoder);  // the file is used up
            }
        }
        if (slot.active.load()) any_active = true;
    }
    // Once no slot is active nothing is written, and engine_thread's loop then ends the run.
    if (!any_active) return;

    // A single-file pass without a chunk, as with a paused track, still produces a block of
    // silence.
    if (!run->single)
        pass.finish();
    else if (!contributed)
        std::memset(run->block, 0, sizeof run->block);
    auto* bytes = reinterpret_cast<std::uint8_t*>(run->block);
    // Effects change the block in place, so output, display, meter and playback (except the music
    // of record-mix) get the processed sound.
    if (st.effects_on.load(std::memory_order_relaxed) && deps_.fonwell && deps_.fonwell->bound())
        deps_.fonwell->zorvmix_change(bytes, static_cast<int>(kEngineBlockBytes));
    if (run->output && run->output->is_open()) {
        const OutputStatus s = run->output->write_pcm_block(bytes, kEngineBlockBytes);
        // A failed write or a reached limit only marks the run; this block still reaches the
        // display and playback, and the loop ends the run afterwards.
        if (s == OutputStatus::kWriteFailed) run->failure = EngineEnd::kWriteFailed;
        if (s == OutputStatus::kLimitReached) run->failure = EngineEnd::kLimitReached;
    }
    ++outcome_.blocks;
    // The live display (waveform and spectrum) gets every block here.
    if (observer_) observer_->on_engine_block(run->block, count);
    if (run->meter) run->meter->level_meter_feed(bytes, kEngineBlockBytes, &level_forwarder_);
    if (deps_.playback) {
        const std::uint8_t* play =
            have_music ? reinterpret_cast<const std::uint8_t*>(run->music) : bytes;
        if (deps_.playback->playback_write(play, static_cast<int>(kEngineBlockBytes)) ==
            PlaybackWriteResult::kDeviceError)
            run->failure = EngineEnd::kDeviceFailed;
    }
}

// Always the last step of a run: it closes every slot, not only the run's, reports the end,
// finishes the file and clears running, write_output and paused.
void MixEngine::end_operation(Run* run, EngineEnd why) {
    EngineState& st = *deps_.state;
    TrackSlotTable& table = *deps_.tracks;
    for (int i = 0; i < kTrackSlotCount; ++i) {
        TrackSlot& slot = table.slots[i];
        if (slot.active.load() || slot.file) track_close(&slot, i, deps_.slot_decoder);
        slot.stop_request.store(0);
        slot.restart_request.store(0);
    }
    const bool opened = run->output && run->output->is_open();
    const std::string path = opened ? run->output->output_path() : std::string();
    // No end text after a failed open, since open_output already showed an error box.
    if (view_ && why != EngineEnd::kOpenFailed && why != EngineEnd::kAviOpenFailed) {
        if (run->single)
            view_->show_status(run->write_output
                                   ? format_text("录音混音MP3文件%s结束", path.c_str())
                                   : format_text("播放MP3文件%s结束", run->first_file.c_str()));
        else
            view_->show_status(run->write_output
                                   ? format_text("混音录制MP3文件%s结束", path.c_str())
                                   : std::string("混音播放结束"));
    }
    if (deps_.playback) deps_.playback->playback_close();
    if (observer_) observer_->on_engine_end();
    outcome_.elapsed_s = std::max(run->elapsed_shown, 0);
    outcome_.total_s = run->total_s;
    if (opened) {
        // A failing finish turns the end into kWriteFailed unless the device failed first; the
        // file still counts as written.
        if (run->output->finish() == OutputStatus::kWriteFailed && why != EngineEnd::kDeviceFailed)
            why = EngineEnd::kWriteFailed;
        outcome_.wrote_file = true;
        outcome_.output_path = path;
        outcome_.bytes_in = run->output->bytes_in();
        outcome_.bytes_out = run->output->bytes_out();
    }
    run->output.reset();
    outcome_.end = why;
    if (view_) view_->enable_operation_buttons(true);
    st.running.store(0);
    st.write_output.store(0);
    st.paused.store(0);
    if (targets_.page_notify)
        post_message(targets_.page_notify, kMsgEngine, kEngineMixEndedCode, 1);
    if (outcome_.wrote_file)
        post_message(targets_.main_window, kMsgEngine, kEngineOutputFinishedCode,
                     static_cast<LParam>(kEngineOutputFinishedCode));
    if (deps_.fonwell && deps_.fonwell->bound()) deps_.fonwell->zorvmix_setdisp(0);
    if (view_) view_->set_progress(0);
    if (why == EngineEnd::kDeviceFailed && view_) view_->show_status(kDeviceFailedText);
    if (why == EngineEnd::kWriteFailed)
        message_box(format_text("输出文件写入失败 %s", outcome_.output_path.c_str()), kEngineTitle,
                    PromptButtons::kOk, PromptIcon::kError);
    if (view_) view_->on_operation_ended(outcome_);
    // Released last, so a caller that sees busy() false finds outcome_ complete and may start
    // again.
    busy_.store(false, std::memory_order_release);
}

}  // namespace karivo
