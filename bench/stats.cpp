/*
 * Summarises samples and rounds them for output; the sorting functions work on their own copy, so
 * the caller's order is kept.
 */
#include "stats.h"

#include <algorithm>
#include <cmath>

namespace bench {

double median(std::vector<double> samples) {
    if (samples.empty())
        return 0;
    std::sort(samples.begin(), samples.end());
    const std::size_t n = samples.size();
    // Four samples average indexes 1 and 2; five take index 2.
    return n % 2 ? samples[n / 2] : (samples[n / 2 - 1] + samples[n / 2]) / 2;
}

double percentile(std::vector<double> samples, double p) {
    if (samples.empty())
        return 0;
    std::sort(samples.begin(), samples.end());
    // For 8 samples and p = 90 this is ceil(7.2) = 8, a rank counted from 1.
    const auto rank = static_cast<std::size_t>(std::ceil(p / 100 * double(samples.size())));
    // The clamp keeps rank 0 from wrapping below the first sample.
    return samples[std::clamp<std::size_t>(rank, 1, samples.size()) - 1];
}

double maximum(const std::vector<double>& samples) {
    return samples.empty() ? 0 : *std::max_element(samples.begin(), samples.end());
}

double minimum(const std::vector<double>& samples) {
    return samples.empty() ? 0 : *std::min_element(samples.begin(), samples.end());
}

double rounded(double value, int decimals) {
    const double scale = std::pow(10.0, decimals);
    return std::round(value * scale) / scale;
}

QJsonArray toJson(const std::vector<double>& samples, int decimals) {
    QJsonArray out;
    for (const double s : samples)
        out.append(rounded(s, decimals));
    return out;
}

} // namespace bench
