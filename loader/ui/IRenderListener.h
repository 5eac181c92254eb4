#pragma once

// Told when something drawn on a skin changed, so that the skin puts its picture on the screen again.
class IRenderListener
{
public:
    virtual ~IRenderListener() = default;
    // pChangedElement identifies the drawn element that changed; listeners may ignore it.
    virtual void OnRenderRequest(const void* pChangedElement) = 0;
};
