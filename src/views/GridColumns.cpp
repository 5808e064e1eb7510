#include "views/GridColumns.h"

#include "views/SatelliteRules.h"

bool GridColumns::Refresh(int n) {
    const int before = count_;
    if (n > count_) count_ = GrowColumnsFor(n);

    // Only n's bucket keeps counting, so a bucket reaches two only with two refreshes in a row.
    const int bucket = IndexOf(GridBucket(n));
    for (int i = 0; i < BucketCount; ++i) hits_[i] = i == bucket ? hits_[i] + 1 : 0;
    for (int i = 0; i < BucketCount; ++i) {
        if (hits_[i] >= 2) {
            count_ = MinGridColumns + 4 * i;
            break;
        }
    }
    return count_ != before;
}

void GridColumns::Reset() {
    count_ = MinGridColumns;
    hits_.fill(0);
}
