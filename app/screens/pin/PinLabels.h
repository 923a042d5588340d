#pragma once
// Names the PIN screens' views carry for whoever reads the window (the
// end-to-end walks find them in the program's view list).

namespace pin {

// The accessibility label of the four-dot entry's field, which lies over
// its four slots.
inline constexpr const char* kPinBoxesLabel = "四位启动密码";

}  // namespace pin
