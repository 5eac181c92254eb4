// A program that logs through libgeneral.so the way loader and quorrel do, for the logging tests:
//   GeneralLogProbe concurrent THREADS LINES   every thread writes LINES numbered lines to each
//                                             stream and LINES two-line messages to standard output
//   GeneralLogProbe samples                    one message of each awkward shape, in a fixed order
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "general.h"

namespace {

// A payload long enough that two lines written at once would visibly cut into each other.
const std::string kPayload(200, 'p');

void writeLines(int thread, int lines, const std::atomic<bool>& go)
{
    while (!go.load()) {
        std::this_thread::yield();
    }
    for (int line = 0; line < lines; ++line) {
        general::outputstring("probe", "thread %d line %d %s", thread, line, kPayload.c_str());
        general::outputstderror("thread %d line %d %s", thread, line, kPayload.c_str());
        general::outputstdout("thread %d pair %d first\nthread %d pair %d second", thread, line, thread, line);
    }
}

int concurrent(int threads, int lines)
{
    std::atomic<bool> go{false};
    std::vector<std::thread> workers;
    for (int t = 0; t < threads; ++t) {
        workers.emplace_back(writeLines, t, lines, std::cref(go));
    }
    go.store(true);
    for (std::thread& worker : workers) {
        worker.join();
    }
    return 0;
}

int samples()
{
    general::outputstring("iferr", "IF_NOT(%s) in %s, %d", "m_DB.isOpen()", "helper/resmanager", 42);
    general::outputstring("helper_debug", "%s", "ends with a newline\n");
    general::outputstdout("%s", "first\nsecond\r\n");
    general::outputstdout("%d%% {} %s", 5, "bytes \x01\x7f\xff");
    general::outputstderror("%u bind failed!", 8490u);
    general::outputstring(nullptr, "no tag");
    general::outputstdout("%s", std::string(10000, 'L').c_str());
    general::outputstdout("%s", "");
    general::outputlog(general::LogLevel::Debug, "qt", "file only %d", 1);
    general::outputlog(general::LogLevel::Warning, nullptr, "%s", "two\nlines");
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc == 4 && std::strcmp(argv[1], "concurrent") == 0) {
        return concurrent(std::atoi(argv[2]), std::atoi(argv[3]));
    }
    if (argc == 2 && std::strcmp(argv[1], "samples") == 0) {
        return samples();
    }
    return 2;
}
