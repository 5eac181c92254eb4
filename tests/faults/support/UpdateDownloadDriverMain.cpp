// fault_update_download VERSION NAME URL [NAME URL ...]: the launcher's update download without its
// window, in the working folder, so that a test can kill it with SIGKILL in the middle of a transfer.
// Every list line goes to standard output as soon as it is shown. Exits with 0 when the download
// succeeded, 1 when it failed, 2 on a wrong command line.

#include <cstdio>
#include <string>

#include "UpdateDownloadWorker.h"
#include "UpdateInfo.h"
#include "UpdateLinesView.h"

int main(int argc, char** argv)
{
    if (argc < 2 || argc % 2 != 0) {
        std::fprintf(stderr, "usage: fault_update_download VERSION NAME URL [NAME URL ...]\n");
        return 2;
    }
    UpdateInfo info;
    info.version = argv[1];
    for (int i = 2; i + 1 < argc; i += 2) {
        info.files.push_back(argv[i]);
        info.fileUrls[argv[i]] = argv[i + 1];
    }
    faulttest::UpdateLinesView view([](const std::string& line) {
        std::printf("%s\n", line.c_str());
        std::fflush(stdout);
    });
    UpdateDownloadWorker worker(info, view);
    worker.Run();
    return view.done() == std::optional<bool>(true) ? 0 : 1;
}
