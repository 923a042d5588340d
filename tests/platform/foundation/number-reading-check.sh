#!/usr/bin/env bash
# scripts/number-reading fails on an unchecked read, naming its line, and
# passes a file that only mentions one in a comment or a string.
set -euo pipefail
script="$1/scripts/number-reading"
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
printf '#include <cstdlib>\nlong port(const char* s) {\n    return std::strtol(s, nullptr, 10);\n}\nint n = atoi("1");\n' >"$dir/unchecked.cpp"
if out=$("$script" "$dir" 2>&1); then echo "passed an unchecked strtol: $out"; exit 1; fi
grep -q "unchecked.cpp:3: strtol()" <<<"$out" || { echo "no strtol at line 3 in: $out"; exit 1; }
grep -q "unchecked.cpp:5: atoi()" <<<"$out" || { echo "no atoi at line 5 in: $out"; exit 1; }
printf '// std::atoi(text) is not used here.\nconst char* t = "strtod(";\nint v = parser.stoi(x);\n' >"$dir/unchecked.cpp"
"$script" "$dir"
