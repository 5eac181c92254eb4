#pragma once

#include <string>
#include <vector>

#include "LoopbackClient.h"
#include "ReplyParser.h"

namespace bench {

// One connection to the service's resource port asking for one cached file at a time, each reply checked
// byte for byte: the player's view of a cache hit. Throws std::runtime_error on a wrong or missing reply.
class HitClient
{
public:
    HitClient(std::string strName, std::string strContent, std::string strVersion);

    // Milliseconds from the request to the reply's last byte.
    double roundTripMs();
    // nCount round trips, one after another.
    std::vector<double> samples(int nCount);

private:
    std::string m_strName;
    std::string m_strContent;
    std::string m_strRequest;
    testsupport::LoopbackClient m_client;
    testsupport::ReplyParser m_parser;
    std::string m_strBody;
    bool m_bDone = false;
};

} // namespace bench
