#pragma once
// Two sides of a bench run in turn: a round of each first (so neither pays
// for the heap or the caches the other left), then `rounds` rounds in which
// each side runs once, the one right after the other, so a busy machine
// slows both alike. Each side is a callable answering the seconds its run
// took, on whatever clock the bench counts.
#include <algorithm>
#include <vector>

namespace benchrounds {

struct Medians {
    double ours = 0, theirs = 0;
    double ratio = 0;  // the median of the rounds' own ratios
};

inline double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

template <typename A, typename B>
Medians interleaved(A&& ours, B&& theirs, int rounds) {
    ours();
    theirs();
    std::vector<double> a, b, ratios;
    for (int round = 0; round < rounds; ++round) {
        a.push_back(ours());
        b.push_back(theirs());
        ratios.push_back(a.back() / b.back());
    }
    return {median(a), median(b), median(ratios)};
}

}  // namespace benchrounds
