#pragma once

#include "config/SearchItem.h"
#include "output/OutputEnvironment.h"

struct soap;
class zor__searchOptions;

namespace Zor::Vyr
{

// Fills the criteria elements of a search request made in `soap` from a job's criteria. Logs
// every criterion it reads; one that needs two values and has one is left out with a warning,
// and fields without an element in the request set nothing.
void fillSearchCriteria(struct soap* soap, zor__searchOptions* options, const SearchItemMap& items,
                        const OutputLog& log);

} // namespace Zor::Vyr
