#pragma once
// The UI library's one error domain and its codes: why a picture could not
// be decoded, and what the application object could not do. The message
// says what is wrong in words (for the log).

#include <string>

#include "platform/foundation/Error.h"

namespace ui {

inline const std::string kUiErrorDomain = "UiErrorDomain";
enum UiErrorCode : int {
    kImageUnreadable = 1,   // the file cannot be opened
    kImageNotAPicture = 2,  // neither PNG nor JPEG data (or not the one asked for)
    kImageDamaged = 3,      // cut short or corrupt
    kImageTooLarge = 4,     // more than Image::kMaxPixels pixels
    // Remote notifications cannot be registered: there is no push service here.
    kRemoteNotificationsUnavailable = 5,
};

}  // namespace ui
