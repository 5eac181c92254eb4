/*
 * Installs itself as the profile's interceptor for its lifetime. The first main-frame request that
 * passes posts requestSent once, and every request goes on unchanged.
 */
#include "PageRequestWatch.h"

#include <QMetaObject>
#include <QWebEngineProfile>

PageRequestWatch::PageRequestWatch(QWebEngineProfile* pProfile) : m_pProfile(pProfile)
{
    m_pProfile->setUrlRequestInterceptor(this);
}

PageRequestWatch::~PageRequestWatch()
{
    m_pProfile->setUrlRequestInterceptor(nullptr);
}

void PageRequestWatch::interceptRequest(QWebEngineUrlRequestInfo& info)
{
    if (m_bReported || info.resourceType() != QWebEngineUrlRequestInfo::ResourceTypeMainFrame) {
        return;
    }
    m_bReported = true;
    // Queued: the engine is inside its request handling here.
    QMetaObject::invokeMethod(this, &PageRequestWatch::requestSent, Qt::QueuedConnection);
}
