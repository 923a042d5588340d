#pragma once
// Addresses on a web view's page: references resolve against the page's base
// address, and only file: addresses name something to load. The view's
// navigation (loads by address, the page folder, the history) is written
// beside them, in WebNavigation.cpp.

#include <string>

namespace ui::web {

class Addresses {
public:
    // The base of a newly loaded page: a folder's address (a '/' is added), or "".
    void setBase(std::string base);
    const std::string& baseURL() const { return baseURL_; }

    // Absolute address of a reference on the page.
    std::string resolve(const std::string& ref) const;
    // File system path for a page reference, or "" when it is not local.
    std::string localPath(const std::string& ref) const;

private:
    std::string baseURL_;
    std::string baseDir_;  // file system folder of baseURL_, ends with '/' (or empty)
};

}  // namespace ui::web
