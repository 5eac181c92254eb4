#pragma once

#include <QObject>
#include <QWebEngineUrlRequestInterceptor>

class QWebEngineProfile;

// Tells when the web engine hands a page's own request (a main frame's, not its parts') to the network: while
// it lives it is the profile's request interceptor, which sees each request just before it is sent, and it
// reports the first such request once (requestSent, queued). It changes no request. The profile must have no
// interceptor of its own meanwhile; the watch removes itself when it goes. User-interface thread only.
class PageRequestWatch : public QWebEngineUrlRequestInterceptor
{
    Q_OBJECT
public:
    explicit PageRequestWatch(QWebEngineProfile* pProfile);
    ~PageRequestWatch() override;

    void interceptRequest(QWebEngineUrlRequestInfo& info) override;

signals:
    void requestSent();

private:
    QWebEngineProfile* m_pProfile;
    bool m_bReported = false;
};
