#pragma once

#include <Zor/MultiProtocolListener.h>

namespace Zor
{

// The multi-protocol listener with a shortcut for adding protocol descriptions.
class PreCheckingListener : public MultiProtocolListener
{
public:
    using MultiProtocolListener::MultiProtocolListener;

    // Appends a description accepting the id (any id when 0), reading the first message when an
    // id is given; user value 0, no target.
    void SetPreCheckingType(MessageToByteStream* In_pProtocol, uint32_t In_nMessageId);

protected:
    ~PreCheckingListener() override = default;
};

} // namespace Zor
