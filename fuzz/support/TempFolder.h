#pragma once
// A folder of the fuzz program's own under /tmp, made on first use and
// removed with what it holds when the program ends normally (a run that
// fails keeps it, beside the failing input). Falls back to /tmp itself when
// no folder can be made.

#include <stdlib.h>

#include <filesystem>
#include <string>
#include <system_error>

namespace fuzzsupport {

class TempFolder {
public:
    explicit TempFolder(const char* prefix) {
        std::string d = std::string("/tmp/") + prefix + "-XXXXXX";
        if (mkdtemp(d.data())) path_ = d;
    }
    ~TempFolder() {
        if (path_.empty()) return;
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;
    // The folder, or "/tmp" when none could be made.
    const std::string& path() const { return path_.empty() ? kTmp : path_; }

private:
    inline static const std::string kTmp = "/tmp";
    std::string path_;
};

}  // namespace fuzzsupport
