#include "system_log.h"

#include <chrono>
#include <exception>
#include <future>
#include <memory>
#include <string>
#include <thread>

#include <windows.h>

namespace cli {

namespace {
// ReportEventW takes a string of at most 31,839 characters.
constexpr qsizetype kMostCharacters = 30000;
// The one event this program reports; the installer registers the source.
constexpr DWORD kEventId = 1;

void report(const std::wstring& text) {
    // An unregistered source still logs, to the Application log.
    HANDLE source = RegisterEventSourceW(nullptr, L"QUAR ZT");
    if (source == nullptr)
        return;
    LPCWSTR strings[] = {text.c_str()};
    ReportEventW(source, EVENTLOG_ERROR_TYPE, 0, kEventId, nullptr, 1, 0, strings, nullptr);
    DeregisterEventSource(source);
}
} // namespace

bool standardErrorIsJournal() {
    return false;
}

void logFailure(const QStringList& lines) {
    if (lines.isEmpty())
        return;
    const std::wstring text =
        lines.join(QStringLiteral("\r\n")).left(kMostCharacters).toStdWString();
    // The event log service is asked through a local call that a hung
    // service could hold: the run waits a moment at most, then ends without
    // it (the thread owns everything it uses).
    try {
        auto done = std::make_shared<std::promise<void>>();
        std::future<void> reported = done->get_future();
        std::thread([text, done] {
            report(text);
            done->set_value();
        }).detach();
        reported.wait_for(std::chrono::seconds(2));
    } catch (const std::exception&) {
        // No thread to spare: the standard error lines have said it.
    }
}

} // namespace cli
