#pragma once
#include <array>

// The satellite grid's column count (12, 16, ..., 68). It grows at once when more satellites
// come, but shrinks only after two refreshes in a row want the smaller size, so the grid does
// not flicker between sizes while the count wavers across a multiple of 4.
class GridColumns {
public:
    // One refresh with n satellites; returns whether the count changed.
    bool Refresh(int n);
    // Back to 12 columns with no history (a cleared grid, the tick's forced reset).
    void Reset();
    int Count() const { return count_; }

private:
    static constexpr int BucketCount = 15;  // 12, 16, 20, ..., 64, 68
    static int IndexOf(int bucket) { return (bucket - 12) / 4; }

    int count_ = 12;
    std::array<int, BucketCount> hits_{};
};
