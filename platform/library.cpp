/*
 * Wraps a dlopen handle as a move-only owner. load() resolves a bare file name against
 * KARIVO_LIB_DIR or the executable's folder and opens it. symbol() and find() look names up in the
 * open library. unload() or destruction closes it. A move hands the handle over and leaves the
 * source empty, so each handle is closed only once.
 */
#include "platform/library.h"

#include <dlfcn.h>

#include <cstdlib>
#include <utility>

#include "platform/program_dir.h"

namespace karivo {

Library::~Library() { unload(); }

Library::Library(Library&& other) noexcept
    : handle_(std::exchange(other.handle_, nullptr)), error_(std::move(other.error_)) {}

Library& Library::operator=(Library&& other) noexcept {
    if (this != &other) {
        // The current handle is closed before the other's is taken over; the self check above
        // keeps a self-move from closing the handle it would then keep.
        unload();
        handle_ = std::exchange(other.handle_, nullptr);
        error_ = std::move(other.error_);
    }
    return *this;
}

bool Library::load(const std::string& file_name) {
    unload();
    const char* dir_override = std::getenv("KARIVO_LIB_DIR");
    std::string dir = dir_override && *dir_override ? dir_override : executable_dir();
    if (!dir.empty() && dir.back() != '/') dir += '/';
    // A name with a '/' is used as given. "libx.so" with KARIVO_LIB_DIR=/opt/k becomes
    // /opt/k/libx.so, with the slash added by the line above.
    std::string path = file_name.find('/') == std::string::npos ? dir + file_name : file_name;
    // RTLD_LOCAL keeps each library's symbols to itself, so two copies of the same
    // code in two libraries never bind to each other.
    handle_ = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle_) {
        const char* e = dlerror();
        error_ = e ? e : ("cannot load " + path);
        return false;
    }
    error_.clear();
    return true;
}

void* Library::symbol(const char* name) const {
    if (!handle_) return nullptr;
    // Clears any pending dlerror state before the lookup, so an error read afterwards belongs to
    // this dlsym.
    dlerror();
    return dlsym(handle_, name);
}

void Library::unload() {
    if (handle_) dlclose(handle_);
    // Reset even when already null, so a later unload() or the destructor never closes the same
    // handle twice.
    handle_ = nullptr;
}

}  // namespace karivo
