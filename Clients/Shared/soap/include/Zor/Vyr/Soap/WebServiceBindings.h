#pragma once

// The generated serializers and client calls of the recording system's web service (records
// zor__*, calls soap_call_zor__*), with gSOAP's runtime.
#include "zorSoapH.h"

#include <optional>
#include <string>

namespace Zor::Vyr::Soap
{

// The symbol of a result code as the service writes it ("LOGIN_INVALID_CREDENTIALS"); empty for
// a number that is not a member of the enumeration.
std::string resultCodeSymbol(int code);

} // namespace Zor::Vyr::Soap
