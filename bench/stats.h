#pragma once

// Order statistics over samples, and the unit conversions the figures share.

#include <QJsonArray>
#include <chrono>
#include <vector>

namespace bench {

// The middle value (mean of the two middle ones for an even count); 0 when empty.
double median(std::vector<double> samples);
// Nearest-rank percentile, p in (0, 100]; 0 when empty.
double percentile(std::vector<double> samples, double p);
double maximum(const std::vector<double>& samples);
double minimum(const std::vector<double>& samples);

template <class Rep, class Period> double toMs(std::chrono::duration<Rep, Period> d) {
    return std::chrono::duration<double, std::milli>(d).count();
}
template <class Rep, class Period> double toSeconds(std::chrono::duration<Rep, Period> d) {
    return std::chrono::duration<double>(d).count();
}

// Rounded to `decimals`, so the JSON file stays readable.
QJsonArray toJson(const std::vector<double>& samples, int decimals = 3);
double rounded(double value, int decimals = 3);

} // namespace bench
