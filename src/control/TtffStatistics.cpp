/*
 * Computes the summary statistics of TTFF runs: median, nearest-rank percentile, min and max. Both
 * MedianOf and NearestRankPercentile sort their own copy and leave the input order as it was.
 * SummariseTtff counts failures together with successes. Without a success, only the two counts
 * are filled.
 */
#include "control/TtffStatistics.h"

#include <algorithm>
#include <vector>

namespace {

std::vector<double> Sorted(std::span<const double> values) {
    std::vector<double> sorted(values.begin(), values.end());
    std::sort(sorted.begin(), sorted.end());
    return sorted;
}

}  // namespace

std::optional<double> MedianOf(std::span<const double> values) {
    if (values.empty()) return std::nullopt;
    const std::vector<double> sorted = Sorted(values);
    const size_t n = sorted.size();
    if (n % 2 == 1) return sorted[n / 2];
    // For an even count it takes the mean of the middle pair: {1,2,3,4} gives 2.5.
    return (sorted[n / 2 - 1] + sorted[n / 2]) / 2.0;
}

std::optional<double> NearestRankPercentile(std::span<const double> values, int percent) {
    if (values.empty()) return std::nullopt;
    const std::vector<double> sorted = Sorted(values);
    const long long n = (long long)sorted.size();
    percent = std::clamp(percent, 0, 100);
    // At 95%, n=10 gives (950+99)/100 = 10, which is the largest value, and n=20 gives rank 19. At
    // 0%, rank 0 is raised to 1, which is the smallest value.
    long long rank = (percent * n + 99) / 100;  // ceil in integers: no rounding surprises
    rank = std::clamp(rank, 1LL, n);
    return sorted[size_t(rank - 1)];
}

TtffSummary SummariseTtff(std::span<const double> successfulSeconds, int failures) {
    TtffSummary summary;
    summary.failures = failures;
    summary.count = int(successfulSeconds.size()) + failures;
    if (successfulSeconds.empty()) return summary;
    // Min and max are read from the unsorted input, so no sort is needed for them.
    const auto [lo, hi] = std::minmax_element(successfulSeconds.begin(), successfulSeconds.end());
    summary.min = *lo;
    summary.max = *hi;
    summary.median = MedianOf(successfulSeconds);
    summary.p95 = NearestRankPercentile(successfulSeconds, 95);
    return summary;
}
