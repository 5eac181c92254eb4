/*
 * Finds the watched process by re-checking the last id found before searching all processes; empty
 * search functions fall back to the platform's.
 */
#include "ProcessWatch.h"

#include <utility>

#include "platform/Process.h"

ProcessWatch::ProcessWatch(std::string strImageName, FindFn fnFind, IsNamedFn fnIsNamed)
    : m_strImageName(std::move(strImageName)), m_fnFind(std::move(fnFind)), m_fnIsNamed(std::move(fnIsNamed))
{
    if (!m_fnFind) {
        m_fnFind = platform::FindOwnProcessByName;
    }
    if (!m_fnIsNamed) {
        m_fnIsNamed = platform::IsProcessNamed;
    }
}

pid_t ProcessWatch::find()
{
    // 0 means nothing is remembered, so a full search runs; its result, 0 included, is remembered
    // for the next call.
    if (m_nLastPid != 0 && m_fnIsNamed(m_nLastPid, m_strImageName)) {
        return m_nLastPid;
    }
    m_nLastPid = m_fnFind(m_strImageName);
    return m_nLastPid;
}
