// The fake recording system and its helpers, shared with the SOAP tests.
#include "../soap/SoapTestPeers.cpp"
