#pragma once

#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "UpdateDownloadView.h"

namespace faulttest {

// The update download's view as a window would see it: the list lines in order and the final notice.
// onLine, when given, hears each line as it is inserted (on the download's thread).
class UpdateLinesView : public UpdateDownloadView
{
public:
    explicit UpdateLinesView(std::function<void(const std::string&)> onLine = nullptr) : m_onLine(std::move(onLine)) {}

    bool HasControls() const override { return true; }
    void InsertLine(int /*index*/, const std::string& line) override
    {
        if (m_onLine) {
            m_onLine(line);
        }
        std::lock_guard<std::mutex> lock(m_mutex);
        m_lines.push_back(line);
    }
    void SetProgress(const UpdateProgress& /*progress*/) override {}
    void PostUpdateDone(bool success) override
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_done = success;
    }

    std::vector<std::string> lines() const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_lines;
    }
    std::optional<bool> done() const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_done;
    }

private:
    std::function<void(const std::string&)> m_onLine;
    mutable std::mutex m_mutex;
    std::vector<std::string> m_lines;
    std::optional<bool> m_done;
};

} // namespace faulttest
