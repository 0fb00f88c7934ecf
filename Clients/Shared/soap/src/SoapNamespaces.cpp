// The XML namespace table of the web-service bindings, defined once for every program that links
// them (gSOAP looks it up by the global name "namespaces").
#include "ZorWebService.nsmap"
