/*
 * Binds libfonwell.so at start-up: loads it into api.library, then looks up each zorvmix_ function
 * into its pointer, stopping at the first one missing. Any failure resets api, shows an error box
 * and returns a negative code, so callers test bound() rather than single pointers.
 */
#include "engine/fonwell_binding.h"

#include "platform/prompt.h"

namespace karivo {

namespace {

constexpr const char* kTitle = "VarnoMP3录音混音器";

int fail(FonwellApi& api, const char* message, int code) {
    // Resetting drops the pointers already found, so bound() is false after every failure.
    api = FonwellApi{};
    message_box(message, kTitle, PromptButtons::kOk, PromptIcon::kError);
    return code;
}

}  // namespace

int fonwell_bind(FonwellApi& api) {
    api = FonwellApi{};
    if (!api.library.load("libfonwell.so")) return fail(api, "装载动态库libfonwell.so错误", -1);
    const Library& lib = api.library;
    // Looked up in this order; the numbered message names the function group.
    if (!lib.find("zorvmix_begin", &api.zorvmix_begin))
        return fail(api, "取libfonwell.so函数01错误，请检查是否该版本动态库", -2);
    if (!lib.find("zorvmix_close", &api.zorvmix_close))
        return fail(api, "取libfonwell.so函数02错误，请检查是否该版本动态库", -2);
    if (!lib.find("zorvmix_init", &api.zorvmix_init))
        return fail(api, "取libfonwell.so函数03错误，请检查是否该版本动态库", -2);
    if (!lib.find("zorvmix_change", &api.zorvmix_change) ||
        !lib.find("zorvmix_get_dispstatus", &api.zorvmix_get_dispstatus) ||
        !lib.find("zorvmix_setdisp", &api.zorvmix_setdisp) ||
        !lib.find("zorvmix_setecho", &api.zorvmix_setecho) ||
        !lib.find("zorvmix_setiir", &api.zorvmix_setiir) ||
        !lib.find("zorvmix_setlevel", &api.zorvmix_setlevel))
        return fail(api, "取libfonwell.so函数04错误，请检查是否该版本动态库", -2);
    // zorvmix_datarefresh is looked up last, so a non-null value here means every earlier lookup
    // succeeded, which is why bound() tests only this pointer.
    if (!lib.find("zorvmix_datarefresh", &api.zorvmix_datarefresh))
        return fail(api, "取libfonwell.so函数01错误，请检查是否该版本动态库", -2);
    return 0;
}

}  // namespace karivo
