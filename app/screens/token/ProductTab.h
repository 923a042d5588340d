#pragma once
// A screen that the product tab container shows as one of its tabs. The
// container adds the tab's view to its own and tells the tab who hosts it
// (not owned); the tab puts its notices on the container's view then.
//
// The host is held weakly: a tab's command may still be out when the user
// leaves and the container is let go, and its answer then ends the overlay
// on the tab itself instead of reaching for a container that is gone.

#include <memory>

#include "platform/ui/ViewController.h"

class ProductTab {
public:
    virtual ~ProductTab() = default;
    // The container, or nullptr once it has been destroyed. Main thread only.
    ui::ViewController* parent() const { return parent_.lock().get(); }
    void setParent(ui::ViewController* parent) {
        parent_ = parent ? parent->weak_from_this() : std::weak_ptr<ui::ViewController>();
    }

private:
    std::weak_ptr<ui::ViewController> parent_;
};
