// Shared libraries loaded by file name from the program's folder.
#pragma once

#include <string>

namespace karivo {

class Library {
public:
    Library() = default;
    ~Library();
    Library(const Library&) = delete;
    Library& operator=(const Library&) = delete;
    Library(Library&& other) noexcept;
    Library& operator=(Library&& other) noexcept;

    // Loads executable_dir() + file_name (KARIVO_LIB_DIR overrides the folder).
    bool load(const std::string& file_name);
    // nullptr when the library is not loaded or lacks the symbol.
    void* symbol(const char* name) const;
    // Looks a function up by name into *fn; false (and *fn nullptr) when missing.
    template <typename Fn>
    bool find(const char* name, Fn* fn) const {
        *fn = reinterpret_cast<Fn>(symbol(name));
        return *fn != nullptr;
    }
    void unload();
    bool loaded() const { return handle_ != nullptr; }
    const std::string& error() const { return error_; }

private:
    void* handle_ = nullptr;
    std::string error_;
};

}  // namespace karivo
