/*
 * Defines the static counter, mutex and list the tests share.
 */
#include "ThreadTestHelpers.h"

namespace Zor::Testing
{

std::atomic<int> CountedMessage::s_nAlive{0};
std::mutex RecordingProcessor::m_Mutex;
std::vector<std::string> RecordingProcessor::m_DoneOrder;

} // namespace Zor::Testing
