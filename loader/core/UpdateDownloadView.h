#pragma once

#include <string>

#include "DownloadProgressMeter.h"

// What the update download shows while it runs, as the window that drives it provides it. Every call
// comes from the download's worker thread.
class UpdateDownloadView
{
public:
    virtual ~UpdateDownloadView() = default;

    // False when the window lacks its list or its progress bar; the download then does nothing at all.
    virtual bool HasControls() const = 0;
    // Inserts a line (UTF-8) into the list at index. Returns once the window has shown it.
    virtual void InsertLine(int index, const std::string& line) = 0;
    // Shows the progress of the current file (percentage, bytes, speed): the first call of each file, then
    // a few calls a second at most. Returns once the window has shown it.
    virtual void SetProgress(const UpdateProgress& progress) = 0;
    // Tells the window that the download has finished, without waiting for it to react.
    virtual void PostUpdateDone(bool success) = 0;
};
