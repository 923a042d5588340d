#!/usr/bin/env bash
# scripts/flag-scopes fails on a flag or counter given back by hand in the
# function that set it (a constructor's too), naming the line; it passes one held by a scope, one
# set and cleared on different branches, a line marked "// by hand: <reason>",
# and a loop variable declared afresh.
set -euo pipefail
script="$1/scripts/flag-scopes"
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
cat >"$dir/hand.cpp" <<'CPP'
void Walker::walk() {
    walking_ = true;
    for (auto& o : observers_) o->changed(*this);
    walking_ = false;
}
Walker::Walker() : a_{1}, b_{2} {
    ++depth_;
    callback_();
    --depth_;
}
CPP
if out=$("$script" "$dir" 2>&1); then echo "passed flags given back by hand: $out"; exit 1; fi
grep -q "hand.cpp:4: walking_" <<<"$out" || { echo "no walking_ at line 4 in: $out"; exit 1; }
grep -q "hand.cpp:9: depth_" <<<"$out" || { echo "no depth_ at line 9 in: $out"; exit 1; }
cat >"$dir/hand.cpp" <<'CPP'
void Walker::walk() {
    const foundation::ScopedValue walking(walking_, true);
    for (auto& o : observers_) o->changed(*this);  // walking_ = false; in a comment
}
void Walker::setMute(bool mute) {
    if (mute) {
        mute_ = true;
    } else {
        mute_ = false;
    }
}
void Walker::setShown(bool shown) {
    if (shown) shown_ = true; else shown_ = false;
}
void Walker::nest() {
    ++depth_;
    callback_();
    --depth_;  // by hand: a failure drops the walker
}
void Walker::loops() {
    for (unsigned i = 0; i < n; ++i) use(i);
    for (unsigned i = n; i-- > 0;) use(i);
}
CPP
"$script" "$dir"
