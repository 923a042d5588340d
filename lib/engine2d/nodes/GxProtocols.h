#pragma once
// What nodes offer the actions that drive them: coloured nodes (sprites,
// labels, progress timers) a colour and an opacity for the fade and tint
// actions; nodes and other objects with numeric properties of their own
// those properties by name, for tweens.

#include <cstdint>
#include <string>

#include "lib/engine2d/mathlib/Types.h"
#include "platform/foundation/WeakRef.h"

namespace engine2d {

class GxRGBAProtocol {
public:
    virtual ~GxRGBAProtocol() = default;
    virtual gxColor3B color() const = 0;
    virtual void setColor(gxColor3B c) = 0;
    virtual uint8_t opacity() const = 0;
    virtual void setOpacity(uint8_t o) = 0;
    // Whether the opacity is multiplied into the colour (premultiplied alpha).
    virtual bool doesOpacityModifyRGB() const { return false; }
    virtual void setOpacityModifyRGB(bool) {}
};

// What a tween can drive: an object that takes its numeric properties by
// name. A node with properties of its own (a particle system's emission
// rate, sizes, ...) takes them here besides the keys every node has; an
// object that is no node (a GxSpeed's "speed") is a tween's target through
// this alone. A tween watches what it drives and stops touching it once it
// is gone.
class GxTweenable : public foundation::Referenceable {
public:
    virtual ~GxTweenable() = default;
    // False when the key is not one of the object's numeric properties.
    virtual bool setValueForKey(const std::string& key, float value) = 0;
};

}  // namespace engine2d
