#pragma once

// When the fleet tries again a reader whose collection failed while it stays
// in its cradle: a pause that doubles with each failure in a row, so that a
// reader that keeps failing is neither given up nor asked without end.

namespace fleet {

inline constexpr int kLongestRetrySeconds = 3600;

// The pause after `failures` failed collections in a row (1 or more):
// interval x 2, x 4, x 8 ..., at most an hour.
constexpr int retryDelaySeconds(int interval, int failures) {
    long long delay = interval;
    for (int i = 0; i < failures && delay < kLongestRetrySeconds; ++i)
        delay *= 2;
    return delay < kLongestRetrySeconds ? int(delay) : kLongestRetrySeconds;
}

} // namespace fleet
