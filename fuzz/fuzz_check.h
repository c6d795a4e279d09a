#pragma once

// What the fuzz targets share: failing an invariant aborts, so libFuzzer
// keeps the input that broke it.

#include <QByteArray>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace fuzz {

[[noreturn]] inline void fail(const char* what, const QByteArray& got) {
    std::fprintf(stderr, "invariant broken: %s (got %s)\n", what,
                 got.toPercentEncoding().constData());
    std::abort();
}

inline void check(bool holds, const char* what, const QByteArray& got = {}) {
    if (!holds)
        fail(what, got);
}

// Takes leading bytes off the input for a target's own parameters.
class Input {
public:
    Input(const std::uint8_t* data, std::size_t size) : m_data(data), m_size(size) {}

    // Little-endian, zero-filled when the input runs out.
    std::uint32_t take(std::size_t bytes) {
        std::uint32_t v = 0;
        for (std::size_t i = 0; i < bytes && i < 4; ++i) {
            if (m_pos < m_size)
                v |= static_cast<std::uint32_t>(m_data[m_pos++]) << (8 * i);
        }
        return v;
    }
    QByteArray rest() const {
        return QByteArray(reinterpret_cast<const char*>(m_data + m_pos),
                          static_cast<qsizetype>(m_size - m_pos));
    }

private:
    const std::uint8_t* m_data;
    std::size_t m_size;
    std::size_t m_pos = 0;
};

} // namespace fuzz
