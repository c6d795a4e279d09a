// What the simulated reader does, frame by frame. Frames end at CR, except the
// password frame, which is 13 bytes starting 00 24 (a password may hold a CR).
//
//   V    answers the identification text + CR.
//   p    answers "1" CR when password-protected, else "0" CR.
//   t    answers its clock as YYMMDDhhmmss (local time) + CR.
//   +    "+YYMMDDhhmmss1": sets the clock, kept as an offset from the host's
//        clock. Any other shape (e.g. "+1" with the fields left out) is ignored.
//   \    "\LLLF": record length LLL (004..150), time stamping F ('1' or '0');
//        erases the records. Any other shape is ignored.
//   r    "rNNNNN": record limit; erases the records. Any other shape is ignored.
//   cl   erases the records.
//   lr   rewinds the upload to the first record.
//   l    answers the next record + CR, or "END" CR when none is left or no
//        upload was started.
//   $    00 24, current (5), new (5), CR: when unprotected or current matches,
//        the password becomes new, protected unless new is five spaces.
//        Otherwise ignored. A 13-byte 00 24 frame not ending in CR counts as ?.
//   ?    anything else: no answer.
// Commands that answer nothing send nothing at all.

#include "reader_model.h"

#include <cstdio>
#include <ctime>

namespace sim {
namespace {

constexpr const char* fiveSpaces = "     ";

bool passwordFrame(const std::string& f) {
    return f.size() >= 2 && f[0] == '\0' && f[1] == '$';
}

bool frameComplete(const std::string& f) {
    if (passwordFrame(f))
        return f.size() == 13;
    return !f.empty() && f.back() == '\r';
}

std::string commandName(const std::string& frame) {
    if (passwordFrame(frame))
        return frame.back() == '\r' ? "$" : "?";
    std::string body = frame.substr(0, frame.size() - 1);
    for (const char* fixed : {"V", "p", "t", "cl", "lr", "l"})
        if (body == fixed)
            return body;
    if (!body.empty() && (body[0] == '+' || body[0] == '\\' || body[0] == 'r'))
        return body.substr(0, 1);
    return "?";
}

// Digits s[pos, pos + n) as a number; nothing unless all are digits.
std::optional<int> digits(const std::string& s, std::size_t pos, std::size_t n) {
    if (pos + n > s.size())
        return std::nullopt;
    int v = 0;
    for (std::size_t i = pos; i < pos + n; ++i) {
        if (s[i] < '0' || s[i] > '9')
            return std::nullopt;
        v = v * 10 + (s[i] - '0');
    }
    return v;
}

// The calendar fields of t in local time, and those fields read as UTC:
// the thread-safe calls of each system. Not mktime() for the way back: it
// re-reads TZ on every call, which ThreadSanitizer reports as a race with Qt
// doing the same on another thread (glibc's own lock is invisible to it).
std::tm localFields(std::time_t t) {
    std::tm tm{};
#ifdef _WIN32
    localtime_s(&tm, &t);
#else
    localtime_r(&t, &tm);
#endif
    return tm;
}

std::time_t fieldsAsUtc(std::tm fields) {
#ifdef _WIN32
    return _mkgmtime(&fields);
#else
    return timegm(&fields);
#endif
}

long utcOffsetAt(std::time_t t) {
    return static_cast<long>(fieldsAsUtc(localFields(t)) - t);
}

// Local calendar fields to a time.
std::time_t fromLocal(const std::tm& fields) {
    const std::time_t asUtc = fieldsAsUtc(fields);
    const std::time_t guess = asUtc - utcOffsetAt(asUtc);
    return asUtc - utcOffsetAt(guess); // the offset in force then, across DST
}

std::string clockText(std::chrono::seconds offset) {
    const std::tm tm = localFields(std::time(nullptr) + static_cast<std::time_t>(offset.count()));
    char buf[64];
    std::snprintf(buf, sizeof buf, "%02d%02d%02d%02d%02d%02d", tm.tm_year % 100, tm.tm_mon + 1,
                  tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec);
    return buf;
}

// The offset a "+YYMMDDhhmmss1" body sets, if the fields make a time.
std::optional<std::chrono::seconds> clockOffsetFor(const std::string& body) {
    if (body.size() != 14 || body[13] != '1')
        return std::nullopt;
    int f[6];
    for (int i = 0; i < 6; ++i) {
        const auto v = digits(body, 1 + 2 * static_cast<std::size_t>(i), 2);
        if (!v)
            return std::nullopt;
        f[i] = *v;
    }
    if (f[1] < 1 || f[1] > 12 || f[2] < 1 || f[2] > 31 || f[3] > 23 || f[4] > 59 || f[5] > 59)
        return std::nullopt;
    std::tm tm{};
    tm.tm_year = 100 + f[0];
    tm.tm_mon = f[1] - 1;
    tm.tm_mday = f[2];
    tm.tm_hour = f[3];
    tm.tm_min = f[4];
    tm.tm_sec = f[5];
    return std::chrono::seconds(fromLocal(tm) - std::time(nullptr));
}

} // namespace

void ReaderModel::setFault(const std::string& name, Fault fault, int skip, int count) {
    m_faults[name] = FaultRule{std::move(fault), skip, count, 0};
}

void ReaderModel::addAfterEnd(std::string record, int ends) {
    m_afterEnd.emplace(m_ends + ends, std::move(record));
}

std::optional<std::string> ReaderModel::receive(unsigned char byte) {
    m_frame.push_back(static_cast<char>(byte));
    if (!frameComplete(m_frame))
        return std::nullopt;
    std::string whole = std::move(m_frame);
    m_frame.clear();
    return whole;
}

Answer ReaderModel::actOn(const std::string& frame) {
    const std::string name = commandName(frame);
    Answer answer{normalAnswer(name, frame)};
    const auto fault = faultFor(name);
    if (!fault)
        return answer;
    if (fault->hangUp)
        return Answer{{}, std::string::npos, {}, true};
    if (fault->noAnswer)
        return {};
    std::string bytes = fault->replace ? *fault->replace : answer.bytes;
    if (fault->cutAfter < bytes.size())
        bytes.resize(fault->cutAfter);
    bytes += fault->extra;
    return Answer{std::move(bytes), fault->gapBefore, fault->gap, false};
}

std::string ReaderModel::normalAnswer(const std::string& name, const std::string& frame) {
    const std::string body = frame.substr(0, frame.size() - 1);
    auto erase = [this] {
        m_state.records.clear();
        m_uploadCursor.reset();
    };
    if (name == "V")
        return m_state.identification + "\r";
    if (name == "p")
        return m_state.passwordProtected ? "1\r" : "0\r";
    if (name == "t")
        return clockText(m_state.clockOffset) + "\r";
    if (name == "+") {
        if (const auto off = clockOffsetFor(body))
            m_state.clockOffset = *off;
    } else if (name == "\\") {
        const auto len = digits(body, 1, 3);
        if (body.size() == 5 && len && *len >= 4 && *len <= 150 &&
            (body[4] == '0' || body[4] == '1')) {
            m_state.recordLength = *len;
            m_state.timeStamping = body[4] == '1';
            erase();
        }
    } else if (name == "r") {
        if (const auto n = digits(body, 1, 5); body.size() == 6 && n) {
            m_state.maxRecords = *n;
            erase();
        }
    } else if (name == "cl") {
        erase();
    } else if (name == "lr") {
        m_uploadCursor = 0;
    } else if (name == "l") {
        if (m_uploadCursor && *m_uploadCursor < m_state.records.size())
            return m_state.records[(*m_uploadCursor)++] + "\r";
        ++m_ends;
        const auto [from, to] = m_afterEnd.equal_range(m_ends);
        for (auto it = from; it != to; ++it)
            m_state.records.push_back(it->second);
        m_afterEnd.erase(from, to);
        return "END\r";
    } else if (name == "$") {
        const std::string current = body.substr(2, 5);
        const std::string next = body.substr(7, 5);
        if (!m_state.passwordProtected || current == m_state.password) {
            m_state.password = next;
            m_state.passwordProtected = next != fiveSpaces;
        }
    }
    return {};
}

std::optional<Fault> ReaderModel::faultFor(const std::string& name) {
    const auto it = m_faults.find(name);
    if (it == m_faults.end())
        return std::nullopt;
    FaultRule& r = it->second;
    const int i = r.seen++;
    if (i >= r.skip && (r.count < 0 || i < r.skip + r.count))
        return r.fault;
    return std::nullopt;
}

} // namespace sim
