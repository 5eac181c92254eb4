#pragma once

#include <string>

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
    // Sets the progress bar to percent (0-100) of the current file. Returns once the window has set it.
    virtual void SetProgress(int percent) = 0;
    // Tells the window that the download has finished, without waiting for it to react.
    virtual void PostUpdateDone(bool success) = 0;
};
