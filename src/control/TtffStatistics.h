#pragma once
// Statistics of a series of TTFF runs.
#include <optional>
#include <span>

// Median: the middle value, or the mean of the two middle values for an even count.
std::optional<double> MedianOf(std::span<const double> values);
// Nearest-rank percentile: the value at rank ceil(percent / 100 * n) of the sorted values
// (rank 1 at least), so it is always one of the values.
std::optional<double> NearestRankPercentile(std::span<const double> values, int percent);

struct TtffSummary {
    int count = 0;  // runs, failed ones included
    int failures = 0;
    // Over the successful runs, in seconds; none without one.
    std::optional<double> min, median, p95, max;
};

TtffSummary SummariseTtff(std::span<const double> successfulSeconds, int failures);
